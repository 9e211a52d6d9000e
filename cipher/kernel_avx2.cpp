// The AVX2 kernel: 32 blocks byte-sliced, up to four such batches with
// their steps interleaved, so that each hides the others' latency. Plane j
// of a batch holds byte j of a half of every block, so the rows of the
// table, 16 entries each, are looked up in registers with `vpshufb`, and
// no address depends on the key or the data. Only called where the
// processor has AVX2. The code that needs it says so by its target
// attribute, rather than the whole file being built for AVX2: the inline
// functions of the headers that this file also emits stay plain x86-64, so
// the linker may keep any copy of them. Built for x86-64 targets only; the
// processor is asked at run time. Where the processor has AVX-512 the
// kernel of kernel_avx512.cpp goes before this one.
#include <immintrin.h>

#include <utility>

#define ЦЕЛЬ_ЯДРА gnu::target("avx2")
#include "cipher/kernel_batches.h"
#include "cipher/x86.h"

namespace ядро {

namespace {

using В = __m256i;

[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В Загрузить(const void* p) {
  return _mm256_loadu_si256(static_cast<const В*>(p));
}
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В Вектор(const std::uint8_t (&v)[32]) {
  return _mm256_load_si256(reinterpret_cast<const В*>(v));
}
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void Сохранить(void* p, В v) {
  _mm256_storeu_si256(static_cast<В*>(p), v);
}

// An 8 x 8 transpose of 16-bit elements in each 128-bit half; its own
// inverse.
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void Транспонировать(В (&r)[8]) {
  В t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
  В t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
  В t4 = _mm256_unpacklo_epi16(r[4], r[5]), t5 = _mm256_unpackhi_epi16(r[4], r[5]);
  В t6 = _mm256_unpacklo_epi16(r[6], r[7]), t7 = _mm256_unpackhi_epi16(r[6], r[7]);
  В u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  В u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  В u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
  В u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
  r[0] = _mm256_unpacklo_epi64(u0, u4), r[1] = _mm256_unpackhi_epi64(u0, u4);
  r[2] = _mm256_unpacklo_epi64(u1, u5), r[3] = _mm256_unpackhi_epi64(u1, u5);
  r[4] = _mm256_unpacklo_epi64(u2, u6), r[5] = _mm256_unpackhi_epi64(u2, u6);
  r[6] = _mm256_unpacklo_epi64(u3, u7), r[7] = _mm256_unpackhi_epi64(u3, u7);
}

// (w << 3) & 0xF8 and (w >> 5) & 7 in every byte: the parts of a byte that
// the rotation by 11 moves into the next byte and the one after.
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В Левая(В w) {
  return _mm256_and_si256(_mm256_slli_epi16(w, 3), _mm256_set1_epi8(static_cast<char>(0xF8)));
}
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В Правая(В w) {
  return _mm256_and_si256(_mm256_srli_epi16(w, 5), _mm256_set1_epi8(7));
}

[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline В ЗаменаПласта(const Таблицы& т, int j, В s) {
  const В м = _mm256_set1_epi8(0x0F);
  В младшие = _mm256_and_si256(s, м);
  В старшие = _mm256_and_si256(_mm256_srli_epi16(s, 4), м);
  return _mm256_add_epi8(_mm256_shuffle_epi8(Вектор(т.чётные[j]), младшие),
                         _mm256_shuffle_epi8(Вектор(т.нечётные[j]), старшие));
}

// The kernel as kernel_batches.h takes it.
struct AVX2 {
  static constexpr std::size_t Блоков = 32;
  static constexpr int ПартийСразу = 4;
  // Four threads keep the writes busy, a short file's too; more only slow
  // them (bench/README.md).
  static constexpr std::size_t Нитей = 4;
  static constexpr std::size_t НитейКороткому = 4;
  static constexpr bool Пласты = true;
  using В = ядро::В;

  // 256 bytes (32 blocks) to the eight planes: within each half of a vector
  // the bytes of two blocks are paired by position, then the pairs are
  // transposed. Plane j < 4 is byte j of N1, plane 4 + j byte j of N2; every
  // byte is kept xor 0x80, for the signed compares of the carries. In the
  // order of Магма byte j of the Блок is the block's byte 7 - j: the
  // pairing takes them so, at no cost.
  template <Порядок П = Порядок::ГОСТ89>
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] static void ВПласты(const std::uint8_t* вход, В (&a)[4],
                                                        В (&b)[4]) {
    const В пары = П == Порядок::Магма
                       ? _mm256_setr_epi8(7, 15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8, 7,
                                          15, 6, 14, 5, 13, 4, 12, 3, 11, 2, 10, 1, 9, 0, 8)
                       : _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0,
                                          8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const В смещение = _mm256_set1_epi8(static_cast<char>(0x80));
    В r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_shuffle_epi8(Загрузить(вход + 32 * i), пары);
    Транспонировать(r);
    for (int j = 0; j < 4; ++j) {
      a[j] = _mm256_xor_si256(r[j], смещение);
      b[j] = _mm256_xor_si256(r[4 + j], смещение);
    }
  }

  // The planes back to blocks, N1 and N2 exchanged as 32-З and 32-Р end;
  // with `сложить`, xored with its 256 bytes on the way out. In the order of
  // Магма the blocks' bytes are taken the other way round.
  template <bool СоСложением, Порядок П = Порядок::ГОСТ89>
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] static void ИзПластов(const В (&a)[4], const В (&b)[4],
                                                          std::uint8_t* выход,
                                                          const std::uint8_t* сложить) {
    const В блоки = П == Порядок::Магма
                        ? _mm256_setr_epi8(14, 12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1, 14,
                                           12, 10, 8, 6, 4, 2, 0, 15, 13, 11, 9, 7, 5, 3, 1)
                        : _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0,
                                           2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const В смещение = _mm256_set1_epi8(static_cast<char>(0x80));
    В r[8];
    for (int j = 0; j < 4; ++j) {
      r[j] = _mm256_xor_si256(b[j], смещение);
      r[4 + j] = _mm256_xor_si256(a[j], смещение);
    }
    Транспонировать(r);
    for (int i = 0; i < 8; ++i) {
      В v = _mm256_shuffle_epi8(r[i], блоки);
      if constexpr (СоСложением) v = _mm256_xor_si256(v, Загрузить(сложить + 32 * i));
      Сохранить(выход + 32 * i, v);
    }
  }

  // The basic step on 32 blocks: N2 ^= rotation by 11 of the substituted
  // N1 + key word. The addition goes byte by byte: byte j of biased N1 above
  // the threshold carries, at the threshold it passes the incoming carry on;
  // a carry is a byte of all ones, so subtracting it adds one.
  [[gnu::always_inline, ЦЕЛЬ_ЯДРА]] static void Шаг(const В (&a)[4], В (&b)[4],
                                                    const std::uint8_t (&к)[7][32],
                                                    const Таблицы& т) {
    В s0 = _mm256_add_epi8(a[0], Вектор(к[0]));
    В перенос = _mm256_cmpgt_epi8(a[0], Вектор(к[4]));
    В s1 = _mm256_sub_epi8(_mm256_add_epi8(a[1], Вектор(к[1])), перенос);
    перенос = _mm256_blendv_epi8(_mm256_cmpgt_epi8(a[1], Вектор(к[5])), перенос,
                                 _mm256_cmpeq_epi8(a[1], Вектор(к[5])));
    В s2 = _mm256_sub_epi8(_mm256_add_epi8(a[2], Вектор(к[2])), перенос);
    перенос = _mm256_blendv_epi8(_mm256_cmpgt_epi8(a[2], Вектор(к[6])), перенос,
                                 _mm256_cmpeq_epi8(a[2], Вектор(к[6])));
    В s3 = _mm256_sub_epi8(_mm256_add_epi8(a[3], Вектор(к[3])), перенос);
    В w0 = ЗаменаПласта(т, 0, s0), w1 = ЗаменаПласта(т, 1, s1), w2 = ЗаменаПласта(т, 2, s2),
      w3 = ЗаменаПласта(т, 3, s3);
    // Byte j of the rotated word: bits 0-4 of byte j - 1 above bits 5-7 of
    // byte j - 2.
    b[0] = _mm256_xor_si256(b[0], _mm256_or_si256(Левая(w3), Правая(w2)));
    b[1] = _mm256_xor_si256(b[1], _mm256_or_si256(Левая(w0), Правая(w3)));
    b[2] = _mm256_xor_si256(b[2], _mm256_or_si256(Левая(w1), Правая(w0)));
    b[3] = _mm256_xor_si256(b[3], _mm256_or_si256(Левая(w2), Правая(w1)));
  }

  template <bool Расш, int П, bool СоСложением, Порядок Пр = Порядок::ГОСТ89>
  [[ЦЕЛЬ_ЯДРА]] static void Партия(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                                   const std::uint8_t* сложить) {
    ПартииСразу<AVX2, Расш, СоСложением, Пр>(к, вход, выход, сложить,
                                             std::make_index_sequence<П>());
  }

  // The counters of the next steps, as blocks. Four at a time, without a
  // chain from one to the next: k steps on from (S1, S2), S1 has grown by k
  // times 0x01010101 modulo 2^32, and S2, which counts modulo 2^32 - 1 with
  // the end-around carry, is ((S2 + k * 0x01010104 - 1) mod (2^32 - 1)) + 1.
  [[ЦЕЛЬ_ЯДРА]] static void Счётчики(Слово& S1, Слово& S2, std::uint8_t* буфер,
                                     std::size_t блоков) {
    constexpr std::int64_t C1 = 0x01010101, C2 = 0x01010104, M = 0xFFFFFFFF;
    const В шаг1 = _mm256_setr_epi64x(C1, 2 * C1, 3 * C1, 4 * C1);
    const В шаг2 = _mm256_setr_epi64x(C2, 2 * C2, 3 * C2, 4 * C2);
    const В модуль = _mm256_set1_epi64x(M);
    std::size_t k = 0;
    for (; k + 4 <= блоков; k += 4) {
      В s1 = _mm256_add_epi32(_mm256_set1_epi64x(S1), шаг1);  // the high halves stay 0
      В s2 = _mm256_add_epi64(_mm256_set1_epi64x(S2), шаг2);
      s2 = _mm256_sub_epi64(s2, _mm256_and_si256(_mm256_cmpgt_epi64(s2, модуль), модуль));
      Сохранить(буфер + 8 * k, _mm256_or_si256(s1, _mm256_slli_epi64(s2, 32)));
      S1 += 4 * C1;
      std::uint64_t t = S2 + std::uint64_t{4 * C2};
      S2 = static_cast<Слово>(t > M ? t - M : t);
    }
    for (; k < блоков; ++k) {
      ШагСчётчика(S1, S2);
      ЗаписатьБлок(буфер + 8 * k, Соединить(S1, S2));
    }
  }
  // CTR's counter blocks, N the Блок of the first, in the byte order Пр:
  // four at a time in 64-bit lanes, stored as wide as the batch loads them
  // (narrower stores, read back wider at once, would stall the loads).
  template <Счёт С, Порядок Пр>
  requires(С == Счёт::Приращение)
      [[ЦЕЛЬ_ЯДРА]] static void СчётчикиБлоками(Блок& N, std::uint8_t* буфер, std::size_t блоков) {
    const В k = _mm256_setr_epi64x(0, 1, 2, 3);
    const В обратно = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                       5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const std::size_t четвёрками = блоков - блоков % 4;
    for (std::size_t i = 0; i < четвёрками; i += 4, N += 4) {
      В v = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(N)), k);
      if constexpr (Пр == Порядок::Магма) v = _mm256_shuffle_epi8(v, обратно);
      Сохранить(буфер + 8 * i, v);
    }
    for (std::size_t i = четвёрками; i < блоков; ++i) Записать<Пр>(буфер + 8 * i, N++);
  }
};

bool ЕстьAVX2() {
  return Возможности().avx2;
}

}  // namespace

extern constinit const Запись ЗаписьAVX2 = {Партиями<AVX2>::Все("avx2"), "AVX2", ЕстьAVX2};

}  // namespace ядро
