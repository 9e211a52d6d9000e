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

// The counter step of the gamma mode: S1 advances by 0x01010101 modulo 2^32,
// S2 by 0x01010104 modulo 2^32 - 1 in end-around-carry form.
void ШагСчётчика(Слово& S1, Слово& S2);
// `n` counter steps at once.
void ШагиСчётчика(Слово& S1, Слово& S2, std::uint64_t n);
