// The file transformations: simple replacement, gamma and gamma with
// feedback. Each either returns with its output complete and closed or ends
// the process with its message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"

class ИмитовставкаРядом;

// Each mode feeds `имит`, when given, the plaintext it passes.
void ПростаяЗаменаЗ(const char16_t* вхФайл, const char16_t* выхФайл,
                    ИмитовставкаРядом* имит = nullptr);
void ПростаяЗаменаР(const char16_t* вхФайл, const char16_t* выхФайл,
                    ИмитовставкаРядом* имит = nullptr);
void Гаммирование(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                  ИмитовставкаРядом* имит = nullptr);
void ГаммированиеСОбратнойСвязью(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                                 bool расшифрование, ИмитовставкаРядом* имит = nullptr);
