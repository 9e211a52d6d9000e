// What the insert beside a mode needs of Magma (/М): the MAC of GOST R
// 34.13-2015 (s = 64) as a chain over the plaintext's blocks, each read as
// the standard writes it, and its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/kernel.h"

// S = E(S xor P) over `блоков` blocks at `вх`: the chain of every whole
// block and of the last, zero-padded, one.
Блок ЦепьМагмы(const КлючЯдра& к, Блок S, const std::uint8_t* вх, std::size_t блоков);

// The MAC of a plaintext of `длина` bytes over which the chain gave `S`. The
// chain took the last block too: its own step is undone (E(D(S) xor K)),
// with K1 for a whole last block, else K2 and the pad's 1 bit after the
// bytes, as for the empty plaintext (S = 0, nothing to undo).
Блок ИтогМагмы(const КлючЯдра& к, Блок S, std::uint64_t длина);
