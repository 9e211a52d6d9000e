// Magma, the block cipher of GOST R 34.12-2015: the rounds of 28147-89
// under the fixed table id-tc26-gost-28147-param-Z, in the standard's own
// byte order. A block is written most significant byte first, and its value
// is the 28147-89 Блок of the same number (N1 its low half, N2 its high
// half); the key is written the same way, its first four bytes being the
// first round key. So Magma is 32-З over a block read big-endian under key
// words read big-endian: the fast paths of kernel.h in Порядок::Магма.
#pragma once

#include <cstdint>

#include "cipher/cipher.h"

// The standard's table, π0 to π7 as rows 0 to 7: the bytes of
// tables/tc26_z.bin.
extern const std::int8_t ТаблицаМагмы[8][16];

// The 8 bytes of a block in the other order: a block of one order read in
// the other.
inline Блок ОбратныйПорядок(Блок N) {
  return __builtin_bswap64(N);
}

// The loaded key as the standard reads its file: each element of Ключ, read
// least significant byte first by the loader, with its bytes reversed, and
// the fast paths prepared again for it.
void ПеревестиКлючВМагму();

// The standard's table in ТаблицаЗамен, the fast paths prepared for it: the
// run with /М and no table file.
void ВзятьТаблицуМагмы();
