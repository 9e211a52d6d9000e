// The NEON kernel of arm64: the plan of the AVX2 kernel (kernel_avx2.cpp)
// on 128-bit vectors. 16 blocks byte-sliced per batch, two such batches
// with their steps interleaved: their planes and the table rows fill the 32
// vector registers. Plane j of a batch holds byte j of a half of every
// block, so the rows of the table, 16 entries each, are looked up in
// registers with `vqtbl1q_u8` (TBL), and no address depends on the key or
// the data. Every arm64 processor has NEON, so this kernel always runs
// there.
#include <arm_neon.h>

#include <utility>

#define ЦЕЛЬ_ЯДРА  // every arm64 processor has NEON
#include "cipher/kernel_batches.h"

namespace ядро {

namespace {

using В = uint8x16_t;

// A row or a key vector of the tables: its first 16 bytes (the 32 hold the
// same 16 twice, for AVX2's two halves).
[[gnu::always_inline]] inline В Вектор(const std::uint8_t (&v)[32]) {
  return vld1q_u8(v);
}

// Signed a > b in every byte: all ones or zero.
[[gnu::always_inline]] inline В Больше(В a, В b) {
  return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b));
}

// (even-row entry + 16 x odd-row entry) mod 256 in every byte, the entries
// as stored (the odd row is kept times 16, modulo 256).
[[gnu::always_inline]] inline В ЗаменаПласта(const Таблицы& т, int j, В s) {
  return vaddq_u8(vqtbl1q_u8(Вектор(т.чётные[j]), vandq_u8(s, vdupq_n_u8(0x0F))),
                  vqtbl1q_u8(Вектор(т.нечётные[j]), vshrq_n_u8(s, 4)));
}

// Byte j of the word rotated by 11, from bytes j - 1 and j - 2: bits 0-4 of
// the first above bits 5-7 of the second.
[[gnu::always_inline]] inline В Повёрнутый(В первый, В второй) {
  return vsliq_n_u8(vshrq_n_u8(второй, 5), первый, 3);
}

// The kernel as kernel_batches.h takes it.
struct NEON {
  static constexpr std::size_t Блоков = 16;
  static constexpr int ПартийСразу = 2;
  static constexpr std::size_t Нитей = 0;  // its speed is not measured
  static constexpr std::size_t НитейКороткому = 0;
  static constexpr bool Пласты = true;
  using В = ядро::В;

  // 128 bytes (16 blocks) to the eight planes. `vld4q_u8` deals 64 bytes out
  // by their position modulo 4, so its vector k holds bytes k and 4 + k of
  // eight blocks in turn; `vuzp` parts the one from the other. Plane j < 4
  // is byte j of N1, plane 4 + j byte j of N2; every byte is kept xor 0x80,
  // for the signed compares of the carries. In 28147-89's order bytes k and
  // 4 + k of a block are byte k of N1 and of N2; in the order of Магма byte
  // 3 - k of N2 and of N1.
  template <Порядок П = Порядок::ГОСТ89>
  [[gnu::always_inline]] static void ВПласты(const std::uint8_t* вход, В (&a)[4], В (&b)[4]) {
    constexpr bool магма = П == Порядок::Магма;
    const В смещение = vdupq_n_u8(0x80);
    uint8x16x4_t п = vld4q_u8(вход), в = vld4q_u8(вход + 64);
    for (int k = 0; k < 4; ++k) {
      const В первые = veorq_u8(vuzp1q_u8(п.val[k], в.val[k]), смещение);
      const В вторые = veorq_u8(vuzp2q_u8(п.val[k], в.val[k]), смещение);
      (магма ? b[3 - k] : a[k]) = первые;
      (магма ? a[3 - k] : b[k]) = вторые;
    }
  }

  // The planes back to blocks, N1 and N2 exchanged as 32-З and 32-Р end;
  // with `сложить`, xored with its 128 bytes on the way out (dealt out by
  // `vld4q_u8` as the blocks are, so the xor goes byte by byte).
  template <bool СоСложением, Порядок П = Порядок::ГОСТ89>
  [[gnu::always_inline]] static void ИзПластов(const В (&a)[4], const В (&b)[4],
                                               std::uint8_t* выход, const std::uint8_t* сложить) {
    constexpr bool магма = П == Порядок::Магма;
    const В смещение = vdupq_n_u8(0x80);
    uint8x16x4_t п, в;
    for (int k = 0; k < 4; ++k) {
      // Bytes k and 4 + k of each block out (N1 is b, N2 is a).
      В первые = veorq_u8(магма ? a[3 - k] : b[k], смещение);
      В вторые = veorq_u8(магма ? b[3 - k] : a[k], смещение);
      п.val[k] = vzip1q_u8(первые, вторые);
      в.val[k] = vzip2q_u8(первые, вторые);
    }
    if constexpr (СоСложением) {
      uint8x16x4_t сп = vld4q_u8(сложить), св = vld4q_u8(сложить + 64);
      for (int j = 0; j < 4; ++j) {
        п.val[j] = veorq_u8(п.val[j], сп.val[j]);
        в.val[j] = veorq_u8(в.val[j], св.val[j]);
      }
    }
    vst4q_u8(выход, п);
    vst4q_u8(выход + 64, в);
  }

  // The basic step on 16 blocks: N2 ^= rotation by 11 of the substituted
  // N1 + key word. The addition goes byte by byte: byte j of biased N1 above
  // the threshold carries, at the threshold it passes the incoming carry on;
  // a carry is a byte of all ones, so subtracting it adds one.
  [[gnu::always_inline]] static void Шаг(const В (&a)[4], В (&b)[4], const std::uint8_t (&к)[7][32],
                                         const Таблицы& т) {
    В s0 = vaddq_u8(a[0], Вектор(к[0]));
    В перенос = Больше(a[0], Вектор(к[4]));
    В s1 = vsubq_u8(vaddq_u8(a[1], Вектор(к[1])), перенос);
    перенос = vbslq_u8(vceqq_u8(a[1], Вектор(к[5])), перенос, Больше(a[1], Вектор(к[5])));
    В s2 = vsubq_u8(vaddq_u8(a[2], Вектор(к[2])), перенос);
    перенос = vbslq_u8(vceqq_u8(a[2], Вектор(к[6])), перенос, Больше(a[2], Вектор(к[6])));
    В s3 = vsubq_u8(vaddq_u8(a[3], Вектор(к[3])), перенос);
    В w0 = ЗаменаПласта(т, 0, s0), w1 = ЗаменаПласта(т, 1, s1), w2 = ЗаменаПласта(т, 2, s2),
      w3 = ЗаменаПласта(т, 3, s3);
    b[0] = veorq_u8(b[0], Повёрнутый(w3, w2));
    b[1] = veorq_u8(b[1], Повёрнутый(w0, w3));
    b[2] = veorq_u8(b[2], Повёрнутый(w1, w0));
    b[3] = veorq_u8(b[3], Повёрнутый(w2, w1));
  }

  template <bool Расш, int П, bool СоСложением, Порядок Пр = Порядок::ГОСТ89>
  static void Партия(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                     const std::uint8_t* сложить) {
    ПартииСразу<NEON, Расш, СоСложением, Пр>(к, вход, выход, сложить,
                                             std::make_index_sequence<П>());
  }

  // The counters of the next steps, as blocks. One step costs a few
  // instructions beside the 32 steps of the cipher, so they go one by one.
  static void Счётчики(Слово& S1, Слово& S2, std::uint8_t* буфер, std::size_t блоков) {
    for (std::size_t k = 0; k < блоков; ++k) {
      ШагСчётчика(S1, S2);
      ЗаписатьБлок(буфер + 8 * k, Соединить(S1, S2));
    }
  }
};

}  // namespace

extern constinit const Запись ЗаписьNEON = {Партиями<NEON>::Все("neon"), nullptr, nullptr};

}  // namespace ядро
