// The AVX-512 kernel: 16 blocks to a pair of vectors, N1 of each block in a
// 32-bit lane of one and N2 in the same lane of the other, so that the
// addition of the key word and the rotation by 11 are one instruction each.
// The substitution is two `vpermb` lookups in 64-entry tables held in
// registers: the index of a half-byte carries its byte's place in the word
// (place · 16 + half-byte), so one table serves the four bytes at once, and
// no address depends on the key or the data. The two lookups are added byte
// by byte, as the reference adds the rows' entries. Up to eight pairs go at
// once, so that each hides the others' latency. Only called where the
// processor has AVX-512 F, BW and VBMI; built for x86-64 targets only, the
// code that needs them saying so by its target attribute (as in the AVX2
// kernel).
// GCC 12 takes the undefined vectors inside its own AVX-512 intrinsics for
// uninitialised variables once they are inlined (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <utility>

#define ЦЕЛЬ_ЯДРА gnu::target("avx512f,avx512bw,avx512vbmi")
#include "cipher/kernel_batches.h"
#include "cipher/x86.h"

namespace ядро {

namespace {

using В = __m512i;

// 16 blocks, 8 in each of v0 and v1, to their halves: the even 32-bit
// words are N1, the odd ones N2.
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void Развести(В v0, В v1, В& a, В& b) {
  const В чётные = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const В нечётные = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  a = _mm512_permutex2var_epi32(v0, чётные, v1);
  b = _mm512_permutex2var_epi32(v0, нечётные, v1);
}

// Eight blocks of memory as they lie to eight Блок values in 64-bit lanes,
// and back: in the order of Магма each block's bytes reversed, in
// 28147-89's as they are.
template <Порядок П>
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В ВПорядке(В v) {
  if constexpr (П == Порядок::Магма) {
    const В обратно = _mm512_set_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                                       0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
                                       0x08090A0B0C0D0E0F, 0x0001020304050607);
    return _mm512_shuffle_epi8(v, обратно);
  } else {
    return v;
  }
}

// 16 blocks from memory to their halves.
template <Порядок П = Порядок::ГОСТ89>
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void Развести(const std::uint8_t* вход, В& a, В& b) {
  Развести(ВПорядке<П>(_mm512_loadu_si512(вход)), ВПорядке<П>(_mm512_loadu_si512(вход + 64)), a, b);
}

// The halves back to 16 blocks, N1 from `a` and N2 from `b`; with
// `сложить`, xored with its 128 bytes on the way out.
template <bool СоСложением, Порядок П = Порядок::ГОСТ89>
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void Свести(В a, В b, std::uint8_t* выход,
                                                     const std::uint8_t* сложить) {
  const В первые = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const В вторые = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  В v0 = ВПорядке<П>(_mm512_permutex2var_epi32(a, первые, b));
  В v1 = ВПорядке<П>(_mm512_permutex2var_epi32(a, вторые, b));
  if constexpr (СоСложением) {
    v0 = _mm512_xor_si512(v0, _mm512_loadu_si512(сложить));
    v1 = _mm512_xor_si512(v1, _mm512_loadu_si512(сложить + 64));
  }
  _mm512_storeu_si512(выход, v0);
  _mm512_storeu_si512(выход + 64, v1);
}

// The basic step on 16 blocks: b xor the rotation by 11 of the substituted
// a + key word. The index of each half-byte is (half-byte) | place · 16,
// one ternary-logic instruction: (s & 0x0F) | place.
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В Шаг(В a, В b, Слово ключ, В младшие, В старшие) {
  const В полубайт = _mm512_set1_epi32(0x0F0F0F0F);
  const В место = _mm512_set1_epi32(0x30201000);
  constexpr int ИИлиТретье = 0xEA;  // (A & B) | C
  const В s = _mm512_add_epi32(a, _mm512_set1_epi32(static_cast<int>(ключ)));
  const В и1 = _mm512_ternarylogic_epi32(s, полубайт, место, ИИлиТретье);
  const В и2 = _mm512_ternarylogic_epi32(_mm512_srli_epi32(s, 4), полубайт, место, ИИлиТретье);
  const В w =
      _mm512_add_epi8(_mm512_permutexvar_epi8(и1, младшие), _mm512_permutexvar_epi8(и2, старшие));
  return _mm512_xor_si512(b, _mm512_rol_epi32(w, 11));
}

// 16·П blocks, the halves of pair п from `развести(п, a, b)`, through 32-З
// or 32-Р under the key `к` to `выход` in the byte order Пр (which may be
// the input: everything is read before anything is written); with
// `сложить`, xored with it on the way out.
template <bool Расш, bool СоСложением, Порядок Пр = Порядок::ГОСТ89, class Р, std::size_t... п>
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void ПарыСразу(const КлючЯдра& к, Р развести,
                                                        std::uint8_t* выход,
                                                        const std::uint8_t* сложить,
                                                        std::index_sequence<п...>) {
  const Таблицы& т = ключевое.таблицы;
  const В младшие = _mm512_load_si512(т.полубайты[0]);
  const В старшие = _mm512_load_si512(т.полубайты[1]);
  В a[sizeof...(п)], b[sizeof...(п)];
  (развести(п, a[п], b[п]), ...);
  for (int шаг = 0; шаг < 32; шаг += 2) {
    const Слово к1 = к.ключ[Расш ? КлючР(шаг) : КлючЗ(шаг)];
    const Слово к2 = к.ключ[Расш ? КлючР(шаг + 1) : КлючЗ(шаг + 1)];
    ((b[п] = Шаг(a[п], b[п], к1, младшие, старшие)), ...);
    ((a[п] = Шаг(b[п], a[п], к2, младшие, старшие)), ...);
  }
  // N1 and N2 exchanged, as 32-З and 32-Р end.
  (Свести<СоСложением, Пр>(b[п], a[п], выход + 128 * п, СоСложением ? сложить + 128 * п : nullptr),
   ...);
}

// The halves of the pairs of ПарыСразу: from 128 bytes of memory in the
// byte order П a pair.
template <Порядок П = Порядок::ГОСТ89>
struct ИзПамяти {
  const std::uint8_t* вход;
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] void operator()(std::size_t п, В& a, В& b) const {
    Развести<П>(вход + 128 * п, a, b);
  }
};

// The gamma mode's counter steps: S1 grows by C1 modulo 2^32 and S2 by C2
// modulo 2^32 - 1, so that k steps on S2 is ((S2 + k · C2 - 1) mod
// (2^32 - 1)) + 1. For k up to 16, S2 + k · C2 stays below 2^33, and the
// modulo is one subtraction where it passes 2^32 - 1.
constexpr std::uint32_t C1 = 0x01010101, C2 = 0x01010104;
inline Слово ДальшеS2(Слово S2, std::uint32_t шагов) {
  const std::uint64_t t = S2 + std::uint64_t{шагов} * C2;
  return static_cast<Слово>(t > 0xFFFFFFFF ? t - 0xFFFFFFFF : t);
}

// Or the gamma mode's counters of the next 16 steps, N1 the S1 and N2 the
// S2 of each, stepped on as they are made: in 32-bit lanes, S2 + k · C2
// past 2^32 - 1 wraps below S2, and is then its low word + 1.
struct Счётчиками {
  Слово& S1;
  Слово& S2;
  В шаг1, шаг2;  // k · C1 and k · C2 for k = 1 … 16
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] void operator()(std::size_t, В& a, В& b) const {
    const В s2 = _mm512_set1_epi32(static_cast<int>(S2));
    a = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(S1)), шаг1);
    b = _mm512_add_epi32(s2, шаг2);
    b = _mm512_mask_add_epi32(b, _mm512_cmplt_epu32_mask(b, s2), b, _mm512_set1_epi32(1));
    S1 += 16 * C1;
    S2 = ДальшеS2(S2, 16);
  }
};

// Or the counters of CTR's next 16 blocks, N the Блок of the first: in
// 32-bit lanes, N1 + k past 2^32 wraps below N1, and then carries into N2.
struct Приращениями {
  Блок& N;
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] void operator()(std::size_t, В& a, В& b) const {
    const В k = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const В n1 = _mm512_set1_epi32(static_cast<int>(Младшая(N)));
    a = _mm512_add_epi32(n1, k);
    b = _mm512_set1_epi32(static_cast<int>(Старшая(N)));
    b = _mm512_mask_add_epi32(b, _mm512_cmplt_epu32_mask(a, n1), b, _mm512_set1_epi32(1));
    N += 16;
  }
};

// Or CFB decryption's gamma input, the ciphertext one block back: each
// pair's 16 blocks loaded, and moved up a block in the registers, the block
// before them from the 8 loaded before (the register, at first). Nothing is
// read ahead of the input nor copied aside, and the output may overwrite
// the input: every load is made before the first store.
struct СоСдвигом {
  const std::uint8_t* вход;
  В& перед;  // the last 8 blocks loaded: the one before the next is lane 7
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] void operator()(std::size_t п, В& a, В& b) const {
    const В v0 = _mm512_loadu_si512(вход + 128 * п), v1 = _mm512_loadu_si512(вход + 128 * п + 64);
    Развести(_mm512_alignr_epi64(v0, перед, 7), _mm512_alignr_epi64(v1, v0, 7), a, b);
    перед = v1;
  }
};

// The kernel as kernel_batches.h takes it.
struct AVX512 {
  static constexpr std::size_t Блоков = 16;
  static constexpr int ПартийСразу = 8;
  // Four threads keep the writes busy; more only slow them; a short file's
  // three (bench/README.md).
  static constexpr std::size_t Нитей = 4;
  static constexpr std::size_t НитейКороткому = 3;
  static constexpr bool Пласты = false;

  template <bool Расш, int П, bool СоСложением, Порядок Пр = Порядок::ГОСТ89>
  [[ЦЕЛЬ_ЯДРА]] static void Партия(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                                   const std::uint8_t* сложить) {
    ПарыСразу<Расш, СоСложением, Пр>(к, ИзПамяти<Пр>{вход}, выход, сложить,
                                     std::make_index_sequence<П>());
  }

  // The gamma of 16·П blocks added to `вход` into `выход`, its counters made
  // where the batch takes them, with no trip through memory.
  template <int П>
  [[ЦЕЛЬ_ЯДРА]] static void ГаммаПартия(const КлючЯдра& к, Слово& S1, Слово& S2,
                                        const std::uint8_t* вход, std::uint8_t* выход) {
    const В k = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const В шаг1 = _mm512_mullo_epi32(k, _mm512_set1_epi32(static_cast<int>(C1)));
    const В шаг2 = _mm512_mullo_epi32(k, _mm512_set1_epi32(static_cast<int>(C2)));
    ПарыСразу<false, true>(к, Счётчиками{S1, S2, шаг1, шаг2}, выход, вход,
                           std::make_index_sequence<П>());
  }

  // A counter run's 16·П blocks in the byte order Пр, the counters made in
  // the registers as ГаммаПартия makes them.
  template <Счёт С, Порядок Пр, int П>
  [[ЦЕЛЬ_ЯДРА]] static void СчётПартия(const КлючЯдра& к, Блок& счётчик, const std::uint8_t* вход,
                                       std::uint8_t* выход) {
    if constexpr (С == Счёт::Приращение) {
      ПарыСразу<false, true, Пр>(к, Приращениями{счётчик}, выход, вход,
                                 std::make_index_sequence<П>());
    } else {
      const В k = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
      const В шаг1 = _mm512_mullo_epi32(k, _mm512_set1_epi32(static_cast<int>(C1)));
      const В шаг2 = _mm512_mullo_epi32(k, _mm512_set1_epi32(static_cast<int>(C2)));
      Слово S1 = Младшая(счётчик), S2 = Старшая(счётчик);
      ПарыСразу<false, true, Пр>(к, Счётчиками{S1, S2, шаг1, шаг2}, выход, вход,
                                 std::make_index_sequence<П>());
      счётчик = Соединить(S1, S2);
    }
  }

  // CFB decryption of 16·П blocks from `вход` to `выход` (which may be
  // `вход`), the gamma of the first the encryption of `регистр`, which is
  // left as the last ciphertext block.
  template <int П>
  [[ЦЕЛЬ_ЯДРА]] static void ОбратнаяСвязьПартия(const КлючЯдра& к, Блок& регистр,
                                                const std::uint8_t* вход, std::uint8_t* выход) {
    В перед = _mm512_set1_epi64(static_cast<long long>(регистр));
    ПарыСразу<false, true>(к, СоСдвигом{вход, перед}, выход, вход, std::make_index_sequence<П>());
    регистр = static_cast<Блок>(_mm_extract_epi64(_mm512_extracti32x4_epi32(перед, 3), 1));
  }

  // The counters of the next steps, as blocks, eight at a time without a
  // chain from one to the next, by the closed form above (ДальшеS2).
  [[ЦЕЛЬ_ЯДРА]] static void Счётчики(Слово& S1, Слово& S2, std::uint8_t* буфер,
                                     std::size_t блоков) {
    constexpr std::int64_t c1 = C1, c2 = C2, M = 0xFFFFFFFF;
    const В шаг1 = _mm512_setr_epi64(c1, 2 * c1, 3 * c1, 4 * c1, 5 * c1, 6 * c1, 7 * c1, 8 * c1);
    const В шаг2 = _mm512_setr_epi64(c2, 2 * c2, 3 * c2, 4 * c2, 5 * c2, 6 * c2, 7 * c2, 8 * c2);
    const В модуль = _mm512_set1_epi64(M);
    std::size_t k = 0;
    for (; k + 8 <= блоков; k += 8) {
      В s1 = _mm512_add_epi32(_mm512_set1_epi64(S1), шаг1);  // the high halves stay 0
      В s2 = _mm512_add_epi64(_mm512_set1_epi64(S2), шаг2);
      s2 = _mm512_mask_sub_epi64(s2, _mm512_cmpgt_epu64_mask(s2, модуль), s2, модуль);
      _mm512_storeu_si512(буфер + 8 * k, _mm512_or_si512(s1, _mm512_slli_epi64(s2, 32)));
      S1 += 8 * C1;
      S2 = ДальшеS2(S2, 8);
    }
    for (; k < блоков; ++k) {
      ШагСчётчика(S1, S2);
      ЗаписатьБлок(буфер + 8 * k, Соединить(S1, S2));
    }
  }
};

bool ЕстьAVX512() {
  return Возможности().avx512;
}

}  // namespace

extern constinit const Запись ЗаписьAVX512 = {Партиями<AVX512>::Все("avx512"),
                                              "AVX-512 F, BW and VBMI", ЕстьAVX512};

}  // namespace ядро
