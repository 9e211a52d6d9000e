// GOST 28147-89: the Block, the key and the substitution table, the word
// operations, the basic step and the three base cycles. The plain procedures
// here are the reference that every faster path must match bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

// 64 bits: N1 is the low half, N2 the high half. A file block maps onto it
// little-endian, its first byte being the least significant byte of N1.
using Блок = std::uint64_t;
using Слово = std::uint32_t;

// The 256-bit key as eight key elements; zero until the key file is loaded.
extern Слово Ключ[8];
// Eight nodes of 16 entries; row j serves bits 4j to 4j+3 of a word. Entries
// are taken as stored, even outside 0 to 15.
extern std::int8_t ТаблицаЗамен[8][16];

inline Слово Младшая(Блок N) {
  return static_cast<Слово>(N);
}
inline Слово Старшая(Блок N) {
  return static_cast<Слово>(N >> 32);
}
inline Блок Соединить(Слово N1, Слово N2) {
  return (static_cast<Блок>(N2) << 32) | N1;
}

// File bytes to a Block and back, least significant byte first.
inline Блок ПрочестьБлок(const std::uint8_t* б) {
  Блок N = 0;
  for (int k = 7; k >= 0; --k) N = (N << 8) | б[k];
  return N;
}
inline void ЗаписатьБлок(std::uint8_t* б, Блок N) {
  for (int k = 0; k < 8; ++k) б[k] = static_cast<std::uint8_t>(N >> (8 * k));
}

// The same in the byte order of GOST R 34.12-2015 ("Магма"): the block's
// eight bytes most significant first, so that N2 is its first four bytes
// and N1 the last four, each most significant first.
inline Блок ПрочестьБлокМагмы(const std::uint8_t* б) {
  Блок N = 0;
  for (int k = 0; k < 8; ++k) N = (N << 8) | б[k];
  return N;
}
inline void ЗаписатьБлокМагмы(std::uint8_t* б, Блок N) {
  for (int k = 0; k < 8; ++k) б[k] = static_cast<std::uint8_t>(N >> (56 - 8 * k));
}

Слово БеззнСлжПоМод32(Слово первое, Слово второе);
Слово ИсклИЛИ(Слово первое, Слово второе);
Блок ИсклИЛИШир(Блок первое, Блок второе);

// Substitutes byte `позиция` (0 to 3) of a word: (even-row entry + 16 x odd-row
// entry) mod 256, the entries not masked.
std::uint8_t Замена(int позиция, std::uint8_t байт);

// One basic step with key word X; the halves are always exchanged.
Блок ОсновнойШаг(Блок N, Слово X);

Блок Зашифрование(Блок N);           // 32-З
Блок Расшифрование(Блок N);          // 32-Р
Блок ВыработкаИмитовставки(Блок N);  // 16-З

// The same cycles under the key elements `ключ` in place of Ключ: the keys
// that key meshing makes from it.
Блок Зашифрование(Блок N, const Слово (&ключ)[8]);
Блок Расшифрование(Блок N, const Слово (&ключ)[8]);
Блок ВыработкаИмитовставки(Блок N, const Слово (&ключ)[8]);

// A run of whole blocks through 32-З or 32-Р, from file bytes to file bytes;
// `вход` and `выход` may be the same. The reference runs: the modes call the
// fast paths of kernel.h, whose "reference" kernel is these, and the tests
// hold every faster run to them.
void ЗашифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);
void РасшифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);
