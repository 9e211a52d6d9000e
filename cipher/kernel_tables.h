// Inside the fast paths: the per-table record, the scalar basic step built
// on it and a key's record, and the entry that each kernel file exports to
// the list of kernel.cpp. Not for the modes: they call kernel.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cipher/cipher.h"
#include "cipher/counter.h"
#include "cipher/kernel.h"

namespace ядро {

// What the fast paths derive from the table, for every key.
struct Таблицы {
  // Byte j of the sum substituted, put in place and rotated by 11: the word
  // of the basic step is the xor of the four lookups.
  alignas(64) Слово замена[4][256];
  // Row 0 of замена twice over: the row of КлючЯдра::первый[i] starts at
  // entry ключ[i] & 0xFF, so that its entry b is that of (b + ключ[i]) & 0xFF.
  alignas(64) Слово первый[512];

  // The byte-sliced kernel. Each vector is 32 bytes, the same 16 in both
  // halves where `vpshufb` reads them: the even rows, the odd rows times 16.
  alignas(32) std::uint8_t чётные[4][32];
  alignas(32) std::uint8_t нечётные[4][32];

  // The AVX-512 kernel's rows for `vpermb`, indexed by a byte's place in the
  // word times 16 plus its half-byte: [0] the even rows, [1] the odd rows
  // times 16 (modulo 256, as the reference adds them).
  alignas(64) std::uint8_t полубайты[2][64];
};

// The order of key words in the 32 steps of 32-З and 32-Р.
constexpr int КлючЗ(int шаг) {
  return шаг < 24 ? шаг % 8 : 7 - шаг % 8;
}
constexpr int КлючР(int шаг) {
  return шаг < 8 ? шаг : 7 - шаг % 8;
}

// N2 xor the word of the basic step with key element i of `к`: the next N1.
// The lookup of byte 0 needs no addition and goes first; the other three
// follow the sum. The words looked up have disjoint bits, so adding two of
// them is their xor, and keeps the compiler from folding the four into one
// chain of xors (their order here also steers it: y last).
inline Слово Шаг(const Таблицы& т, const КлючЯдра& к, int i, Слово N1, Слово N2) {
  // 64-bit indices spare the compiler's zero extensions on the chain.
  std::uint64_t S = static_cast<Слово>(N1 + к.ключ[i]);
  Слово x = N2 ^ к.первый[i][N1 & 0xFF];
  x ^= т.замена[1][(S >> 8) & 0xFF];
  Слово y = т.замена[2][(S >> 16) & 0xFF] + т.замена[3][S >> 24];
  return x ^ y;
}

// The chains, one block, each step waiting for the one before: 32-З and
// 16-З, unrolled so that every key word and table sits at a fixed offset.
// A step costs the latency of the addition, a byte taken out, a load and
// two xors, the load the most of it.
template <int Шагов, std::size_t... п>
inline Блок ШагиПодряд(const Таблицы& т, const КлючЯдра& к, Блок N, std::index_sequence<п...>) {
  Слово a = Младшая(N), b = Старшая(N);
  constexpr auto ключ = [](int шаг) { return Шагов == 32 ? КлючЗ(шаг) : шаг % 8; };
  ((b = Шаг(т, к, ключ(2 * п), a, b), a = Шаг(т, к, ключ(2 * п + 1), b, a)), ...);
  return Шагов == 32 ? Соединить(b, a) : Соединить(a, b);
}

inline Блок Зашифрование32(const Таблицы& т, const КлючЯдра& к, Блок N) {
  return ШагиПодряд<32>(т, к, N, std::make_index_sequence<16>());
}

inline Блок Имитовставка16(const Таблицы& т, const КлючЯдра& к, Блок N) {
  return ШагиПодряд<16>(т, к, N, std::make_index_sequence<8>());
}

// The runs of a multi-block kernel, those of kernel.h, under a key's record.
struct Ряды {
  const char* имя;
  // The threads that keep a file's writes busy when a mode's pieces go
  // through these runs (more only slow the reads and writes); 0: one per
  // processor.
  std::size_t нитей;
  // The same for a short file, of less than 4 MiB for each of `нитей`
  // (modes/pieces.cpp): fewer threads keep its writes as busy, and their
  // starts, fresh pages and ends cost less. 0: `нитей`.
  std::size_t нитейКороткому;
  void (*зашифрование)(const КлючЯдра&, const std::uint8_t*, std::uint8_t*, std::size_t);
  void (*расшифрование)(const КлючЯдра&, const std::uint8_t*, std::uint8_t*, std::size_t);
  void (*гамма)(const КлючЯдра&, Слово&, Слово&, const std::uint8_t*, std::uint8_t*, std::size_t);
  void (*обратная)(const КлючЯдра&, Блок&, const std::uint8_t*, std::uint8_t*, std::size_t);
  // What the runs take of a key's record beyond its elements and the rows
  // of its first bytes, made from its elements; null: nothing.
  void (*ключ)(КлючЯдра&);
  // Simple replacement in the order of Магма, [0] 32-З and [1] 32-Р.
  void (*магма[2])(const КлючЯдра&, const std::uint8_t*, std::uint8_t*, std::size_t);
  // The counter runs, [Счёт][Порядок].
  void (*счёт[2][2])(const КлючЯдра&, Блок&, const std::uint8_t*, std::uint8_t*, std::size_t);
  // The decryptions with a register of z blocks, [0] CFB and [1] CBC,
  // [Порядок].
  void (*назад[2][2])(const КлючЯдра&, std::uint8_t*, std::size_t, const std::uint8_t*,
                      std::uint8_t*, std::size_t);
};

// A block read and written in the byte order П.
template <Порядок П>
inline Блок Прочесть(const std::uint8_t* б) {
  return П == Порядок::Магма ? ПрочестьБлокМагмы(б) : ПрочестьБлок(б);
}
template <Порядок П>
inline void Записать(std::uint8_t* б, Блок N) {
  if constexpr (П == Порядок::Магма)
    ЗаписатьБлокМагмы(б, N);
  else
    ЗаписатьБлок(б, N);
}

// The counters of Счёт as the runs take them, N the Блок of the counter
// block as kernel.h's `счётчик` holds it: Блока(N, k) the counter block of
// block k of a run (k from 0, up to 250), После(N, n) what `счётчик` is
// left at after n blocks.
template <Счёт С>
struct Счётчик;

template <>
struct Счётчик<Счёт::Гамма89> {
  static Блок После(Блок N, std::uint64_t n) {
    Слово S1 = Младшая(N), S2 = Старшая(N);
    ШагиСчётчика(S1, S2, n);
    return Соединить(S1, S2);
  }
  // k + 1 steps: S2 + (k + 1) · 0x01010104 stays below 2^33, so its modulo
  // 2^32 - 1 is one subtraction, 0 being kept as 0xFFFFFFFF.
  static Блок Блока(Блок N, std::uint32_t k) {
    const std::uint64_t t = Старшая(N) + std::uint64_t{k + 1} * 0x01010104u;
    return Соединить(Младшая(N) + (k + 1) * 0x01010101u,
                     static_cast<Слово>(t > 0xFFFFFFFFu ? t - 0xFFFFFFFFu : t));
  }
};

template <>
struct Счётчик<Счёт::Приращение> {
  static Блок После(Блок N, std::uint64_t n) { return N + n; }
  static Блок Блока(Блок N, std::uint32_t k) { return N + k; }
};

// The ciphertext z blocks back of blocks `от` to `от + n - 1` of `вход` into
// `назад`, from `регистр` (the z blocks before `от`) and `вход`; `регистр`
// is moved on to the z blocks before `от + n`. Reads `вход` only, so it
// goes before the run writes an output in its place.
inline void Назад(std::uint8_t* регистр, std::size_t z, const std::uint8_t* вход, std::size_t от,
                  std::size_t n, std::uint8_t* назад) {
  const std::size_t изРегистра = n < z ? n : z;
  std::memcpy(назад, регистр, 8 * изРегистра);
  if (n > z) std::memcpy(назад + 8 * z, вход + 8 * от, 8 * (n - z));
  if (n >= z) {
    std::memcpy(регистр, вход + 8 * (от + n - z), 8 * z);
  } else {
    std::memmove(регистр, регистр + 8 * n, 8 * (z - n));
    std::memcpy(регистр + 8 * (z - n), вход + 8 * от, 8 * n);
  }
}

// A kernel file's entry in the list of kernel.cpp: the kernel's runs, with
// its name, and what of the processor they need.
struct Запись {
  Ряды ряды;
  // What the processor needs, as a log names it ("AVX2"), and whether this
  // one has it; both null where every processor of the target has it.
  const char* нужно;
  bool (*есть)();
};

// A kernel as the runs take it: the runs of its entry, its chains, and its
// key meshing (ПреобразоватьКлюч).
struct Ядро {
  const Запись* запись;
  Блок (*блок)(const КлючЯдра&, Блок);
  Блок (*имитовставка)(const КлючЯдра&, Блок);
  Блок (*преобразование)(const КлючЯдра&, Слово (&)[8], Блок);
};

// Everything the fast paths derive from the key and the table for a run, in
// one record: wiped when the run ends. Until it is prepared, and after it is
// wiped, the runs go through the reference procedures, which derive nothing.
struct ДляКлюча {
  Таблицы таблицы;
  КлючЯдра ключ;  // the loaded key's
  Ядро ядро;      // the kernel the runs use
  bool подготовлено;
};

extern ДляКлюча ключевое;

}  // namespace ядро
