// The file transformations: simple replacement, gamma, gamma with feedback,
// and the imitation insert of a file. Each either returns with its output
// complete and closed or ends the process with its message.
#pragma once

#include <cstdint>

#include "cipher/cipher.h"

void ПростаяЗаменаЗ(const char16_t* вхФайл, const char16_t* выхФайл);
void ПростаяЗаменаР(const char16_t* вхФайл, const char16_t* выхФайл);
void Гаммирование(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S);
void ГаммированиеСОбратнойСвязью(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                                 bool расшифрование);
Блок Имитовставка(const char16_t* имя);

// The counter step of the gamma mode: S1 advances by 0x01010101 modulo 2^32,
// S2 by 0x01010104 modulo 2^32 - 1 in end-around-carry form.
void ШагСчётчика(Слово& S1, Слово& S2);
