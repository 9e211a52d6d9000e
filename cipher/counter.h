// The counter of the gamma mode, the one written in the program: S1 advances
// by 0x01010101 modulo 2^32, S2 by 0x01010104 modulo 2^32 - 1 in
// end-around-carry form (so after a step S2 lies in 1 to 2^32 - 1, its 0
// being 0xFFFFFFFF). Inline, so that it goes into the kernels' loops.
#pragma once

#include <cstdint>

#include "cipher/cipher.h"

// One step.
inline void ШагСчётчика(Слово& S1, Слово& S2) {
  S1 += 0x01010101u;
  // From 0xFEFEFEFC up the addition carries out of 32 bits: the carry comes
  // back in at the bottom.
  S2 += S2 >= 0xFEFEFEFCu ? 0x01010105u : 0x01010104u;
}

// `n` steps at once.
inline void ШагиСчётчика(Слово& S1, Слово& S2, std::uint64_t n) {
  if (n == 0) return;
  S1 = static_cast<Слово>(S1 + n * 0x01010101u);
  constexpr std::uint64_t М = 0xFFFFFFFFu;
  std::uint64_t сумма = (S2 + (n % М) * 0x01010104u) % М;
  S2 = сумма == 0 ? 0xFFFFFFFFu : static_cast<Слово>(сумма);
}
