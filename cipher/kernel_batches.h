// The runs of a wide kernel (kernel_avx512.cpp, kernel_avx2.cpp,
// kernel_neon.cpp), written once over the kernel's batch. The kernel `К`
// gives:
//   К::Блоков   the blocks of one batch;
//   К::ПартийСразу   how many batches go at once, their steps interleaved;
//   К::Нитей    the threads that keep a file's writes busy (Ряды::нитей);
//   К::НитейКороткому   those that keep a short file's busy
//               (Ряды::нитейКороткому);
//   К::Пласты   whether it is byte-sliced: its runs take the key's bytes
//               of КлючЯдра::сложение;
//   К::Партия<Расш, П, СоСложением, Порядок>(к, вход, выход, сложить)
//               П·Блоков blocks (1 <= П <= ПартийСразу) in the byte order
//               Порядок (ГОСТ89 if not given) through 32-З or 32-Р under
//               the key `к` from `вход` to `выход`, which may be `вход`;
//               with `сложить`, xored with it on the way out;
//   К::Счётчики(S1, S2, буфер, блоков)
//               the next counters of the gamma mode, as blocks.
// The byte-sliced kernels (AVX2, NEON) make their batches with ПартииСразу.
// Only kernel files include this: each instantiates it with its own type,
// and defines ЦЕЛЬ_ЯДРА first, the attribute that its vector code needs
// (gnu::target), empty where every processor of the target has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "cipher/kernel_tables.h"

namespace ядро {

namespace {

// П batches of a byte-sliced kernel through 32-З or 32-Р under the key `к`
// with their steps interleaved, so that each hides the others' latency:
// П·Блоков blocks from
// `вход` to `выход` (which may be `вход`: everything is read before
// anything is written); with `сложить`, xored with it on the way out. The
// kernel gives its vector К::В and, on the eight planes of a batch (byte j
// of N1 in a[j], of N2 in b[j]):
//   К::ВПласты<Порядок>(вход, a, b)
//                                 a batch's blocks to its planes;
//   К::Шаг(a, b, к, т)            the basic step, b from a and the key
//                                 word's vectors к of т.сложение;
//   К::ИзПластов<СоСложением, Порядок>(a, b, выход, сложить)
//                                 the planes back to blocks, N1 and N2
//                                 exchanged as 32-З and 32-Р end.
// In the unnamed namespace: each kernel file has its own, with its ЦЕЛЬ_ЯДРА.
template <class К, bool Расш, bool СоСложением, Порядок Пр, std::size_t... п>
[[gnu::always_inline, ЦЕЛЬ_ЯДРА]] inline void ПартииСразу(const КлючЯдра& к,
                                                          const std::uint8_t* вход,
                                                          std::uint8_t* выход,
                                                          const std::uint8_t* сложить,
                                                          std::index_sequence<п...>) {
  constexpr std::size_t байт = 8 * К::Блоков;  // of a batch
  const Таблицы& т = ключевое.таблицы;
  typename К::В a[sizeof...(п)][4], b[sizeof...(п)][4];
  (К::template ВПласты<Пр>(вход + байт * п, a[п], b[п]), ...);
  for (int шаг = 0; шаг < 32; шаг += 2) {
    const auto& к1 = к.сложение[Расш ? КлючР(шаг) : КлючЗ(шаг)];
    const auto& к2 = к.сложение[Расш ? КлючР(шаг + 1) : КлючЗ(шаг + 1)];
    (К::Шаг(a[п], b[п], к1, т), ...);
    (К::Шаг(b[п], a[п], к2, т), ...);
  }
  (К::template ИзПластов<СоСложением, Пр>(a[п], b[п], выход + байт * п,
                                          СоСложением ? сложить + байт * п : nullptr),
   ...);
}

// 32 bytes of `байт`.
inline void Разложить(std::uint8_t (&вектор)[32], std::uint8_t байт) {
  const std::uint64_t восемь = байт * std::uint64_t{0x0101010101010101};
  for (int k = 0; k < 4; ++k) std::memcpy(вектор + 8 * k, &восемь, 8);
}

// The byte-sliced kernels' part of a key's record: the bytes of each key
// element for their addition (КлючЯдра::сложение).
inline void СложениеКлюча(КлючЯдра& к) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) {
      auto b = static_cast<std::uint8_t>(к.ключ[i] >> (8 * j));
      Разложить(к.сложение[i][j], static_cast<std::uint8_t>(b ^ 0x80));
      if (j < 3) Разложить(к.сложение[i][4 + j], static_cast<std::uint8_t>(127 - b));
    }
}

// The counter blocks of Счёт С for the next `блоков` blocks into `буфер`, in
// the byte order Пр, each from `счётчик` without a chain from one to the
// next; `счётчик` is moved on past them.
template <Счёт С, Порядок Пр>
[[ЦЕЛЬ_ЯДРА]] inline void СчётчикиПо(Блок& счётчик, std::uint8_t* буфер, std::size_t блоков) {
  for (std::size_t k = 0; k < блоков; ++k)
    Записать<Пр>(буфер + 8 * k, Счётчик<С>::Блока(счётчик, static_cast<std::uint32_t>(k)));
  счётчик = Счётчик<С>::После(счётчик, блоков);
}

}  // namespace

template <class К>
struct Партиями {
  static constexpr std::size_t Группа = К::Блоков * К::ПартийСразу;  // blocks at once

  // A run as groups of ПартийСразу batches, then one group of fewer: calls
  // `группа(i, П)` with the first block and the number of batches (a
  // constant) of each. Returns where the remainder, under one batch, begins.
  template <class Г>
  static std::size_t ПоГруппам(std::size_t блоков, Г группа) {
    std::size_t i = 0;
    for (; блоков - i >= Группа; i += Группа)
      группа(i, std::integral_constant<int, К::ПартийСразу>());
    const std::size_t партий = (блоков - i) / К::Блоков;
    Меньше(i, партий, группа, std::make_integer_sequence<int, К::ПартийСразу - 1>());
    return i + партий * К::Блоков;
  }

  // The group of 1 + п batches for the п that is one less than `партий`.
  template <class Г, int... п>
  static void Меньше(std::size_t i, std::size_t партий, Г& группа,
                     std::integer_sequence<int, п...>) {
    ((партий == п + 1 ? группа(i, std::integral_constant<int, п + 1>()) : void()), ...);
  }

  template <bool Расш, Порядок Пр = Порядок::ГОСТ89>
  static void Ряд(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                  std::size_t блоков) {
    std::size_t i = ПоГруппам(блоков, [&](std::size_t от, auto П) {
      К::template Партия<Расш, decltype(П)::value, false, Пр>(к, вход + 8 * от, выход + 8 * от,
                                                              nullptr);
    });
    if (std::size_t n = блоков - i; n > 0) {
      alignas(32) std::uint8_t буфер[8 * К::Блоков] = {};
      std::memcpy(буфер, вход + 8 * i, 8 * n);
      К::template Партия<Расш, 1, false, Пр>(к, буфер, буфер, nullptr);
      std::memcpy(выход + 8 * i, буфер, 8 * n);
    }
  }

  // The last blocks of a run, under one batch: the gamma of n blocks, from
  // `заполнить(гамма, n)`, enciphered in one batch and added to the input.
  template <Порядок Пр = Порядок::ГОСТ89, class З>
  static void Хвост(const КлючЯдра& к, std::uint8_t* гамма, const std::uint8_t* вход,
                    std::uint8_t* выход, std::size_t n, З заполнить) {
    std::memset(гамма, 0, 8 * К::Блоков);
    заполнить(гамма, n);
    К::template Партия<false, 1, false, Пр>(к, гамма, гамма, nullptr);
    for (std::size_t j = 0; j < 8 * n; ++j) выход[j] = вход[j] ^ гамма[j];
  }

  static void Гамма(const КлючЯдра& к, Слово& S1, Слово& S2, const std::uint8_t* вход,
                    std::uint8_t* выход, std::size_t блоков) {
    alignas(32) std::uint8_t гамма[8 * Группа];
    std::size_t i = ПоГруппам(блоков, [&](std::size_t от, auto П) {
      if constexpr (requires { К::template ГаммаПартия<1>(к, S1, S2, вход, выход); }) {
        К::template ГаммаПартия<decltype(П)::value>(к, S1, S2, вход + 8 * от, выход + 8 * от);
      } else {
        К::Счётчики(S1, S2, гамма, К::Блоков * П);
        К::template Партия<false, decltype(П)::value, true>(к, гамма, выход + 8 * от,
                                                            вход + 8 * от);
      }
    });
    if (i < блоков)
      Хвост(к, гамма, вход + 8 * i, выход + 8 * i, блоков - i,
            [&](std::uint8_t* g, std::size_t n) { К::Счётчики(S1, S2, g, n); });
  }

  // The gamma of block i is the encryption of ciphertext block i - 1: the
  // batch takes the register and the ciphertext shifted by one block. A
  // kernel that shifts it in its registers (К::ОбратнаяСвязьПартия) takes
  // the input as it is. Otherwise it is copied aside, so that the output
  // may overwrite the input; out of place, every group after the first
  // takes it one block back where it is, since the copy's stores, just made
  // and read back wider, would stall the loads.
  static void ОбратнаяСвязь(const КлючЯдра& к, Блок& регистр, const std::uint8_t* вход,
                            std::uint8_t* выход, std::size_t блоков) {
    alignas(32) std::uint8_t гамма[8 * Группа];
    auto Сдвинуть = [&](std::uint8_t* g, std::size_t от, std::size_t n) {
      ЗаписатьБлок(g, регистр);
      std::memcpy(g + 8, вход + 8 * от, 8 * (n - 1));
      регистр = ПрочестьБлок(вход + 8 * (от + n - 1));
    };
    std::size_t i;
    if constexpr (requires { К::template ОбратнаяСвязьПартия<1>(к, регистр, вход, выход); }) {
      i = ПоГруппам(блоков, [&](std::size_t от, auto П) {
        К::template ОбратнаяСвязьПартия<decltype(П)::value>(к, регистр, вход + 8 * от,
                                                            выход + 8 * от);
      });
    } else {
      const bool рядом = выход != вход;
      i = ПоГруппам(блоков, [&](std::size_t от, auto П) {
        const std::uint8_t* сдвинутый = гамма;
        if (рядом && от > 0)
          сдвинутый = вход + 8 * (от - 1);
        else
          Сдвинуть(гамма, от, К::Блоков * П);
        К::template Партия<false, decltype(П)::value, true>(к, сдвинутый, выход + 8 * от,
                                                            вход + 8 * от);
      });
      if (рядом && i > 0) регистр = ПрочестьБлок(вход + 8 * (i - 1));
    }
    if (i < блоков)
      Хвост(к, гамма, вход + 8 * i, выход + 8 * i, блоков - i,
            [&](std::uint8_t* g, std::size_t n) { Сдвинуть(g, i, n); });
  }

  // A counter run of Счёт С in the byte order Пр. A kernel that makes the
  // counters in its registers (К::СчётПартия) takes them there; otherwise
  // they are made as blocks in a buffer, the batch's input, by the kernel's
  // К::СчётчикиБлоками<С, Пр>(счётчик, буфер, блоков) where it has one. 28147-89's gamma
  // in its own order is the gamma run above.
  template <Счёт С, Порядок Пр>
  static void СчётРяда(const КлючЯдра& к, Блок& счётчик, const std::uint8_t* вход,
                       std::uint8_t* выход, std::size_t блоков) {
    if constexpr (С == Счёт::Гамма89 && Пр == Порядок::ГОСТ89) {
      Слово S1 = Младшая(счётчик), S2 = Старшая(счётчик);
      Гамма(к, S1, S2, вход, выход, блоков);
      счётчик = Соединить(S1, S2);
    } else {
      alignas(32) std::uint8_t гамма[8 * Группа];
      std::size_t i = ПоГруппам(блоков, [&](std::size_t от, auto П) {
        constexpr int п = decltype(П)::value;
        if constexpr (requires { К::template СчётПартия<С, Пр, п>(к, счётчик, вход, выход); }) {
          К::template СчётПартия<С, Пр, п>(к, счётчик, вход + 8 * от, выход + 8 * от);
        } else if constexpr (requires { К::template СчётчикиБлоками<С, Пр>(счётчик, гамма, 1); }) {
          К::template СчётчикиБлоками<С, Пр>(счётчик, гамма, К::Блоков * п);
          К::template Партия<false, п, true, Пр>(к, гамма, выход + 8 * от, вход + 8 * от);
        } else {
          СчётчикиПо<С, Пр>(счётчик, гамма, К::Блоков * п);
          К::template Партия<false, п, true, Пр>(к, гамма, выход + 8 * от, вход + 8 * от);
        }
      });
      if (i < блоков)
        Хвост<Пр>(к, гамма, вход + 8 * i, выход + 8 * i, блоков - i,
                  [&](std::uint8_t* g, std::size_t n) { СчётчикиПо<С, Пр>(счётчик, g, n); });
    }
  }

  // CFB (Сцепление false) or CBC decryption with a register of z blocks in
  // the byte order Пр: a batch of 32-З on the ciphertext z blocks back,
  // added to the ciphertext, or of 32-Р on the ciphertext, added to it z
  // blocks back. Out of place, every group from block z on takes the
  // ciphertext z blocks back where it is; otherwise it is copied aside
  // first (ядро::Назад), so that the output may overwrite the input.
  template <bool Сцепление, Порядок Пр>
  static void Назад(const КлючЯдра& к, std::uint8_t* регистр, std::size_t z,
                    const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
    alignas(32) std::uint8_t назад[8 * Группа];
    const bool рядом = выход != вход;
    std::size_t i = ПоГруппам(блоков, [&](std::size_t от, auto П) {
      constexpr int п = decltype(П)::value;
      const std::uint8_t* сдвинутый = назад;
      if (рядом && от >= z)
        сдвинутый = вход + 8 * (от - z);
      else
        ядро::Назад(регистр, z, вход, от, К::Блоков * п, назад);
      if constexpr (Сцепление)
        К::template Партия<true, п, true, Пр>(к, вход + 8 * от, выход + 8 * от, сдвинутый);
      else
        К::template Партия<false, п, true, Пр>(к, сдвинутый, выход + 8 * от, вход + 8 * от);
    });
    // The groups taken where they are left the register behind.
    if (рядом && i >= z) std::memcpy(регистр, вход + 8 * (i - z), 8 * z);
    if (std::size_t n = блоков - i; n > 0) {
      alignas(32) std::uint8_t буфер[8 * К::Блоков] = {};
      ядро::Назад(регистр, z, вход, i, n, назад);
      std::memcpy(буфер, Сцепление ? вход + 8 * i : назад, 8 * n);
      К::template Партия<Сцепление, 1, false, Пр>(к, буфер, буфер, nullptr);
      for (std::size_t j = 0; j < 8 * n; ++j)
        выход[8 * i + j] = буфер[j] ^ (Сцепление ? назад[j] : вход[8 * i + j]);
    }
  }

  static constexpr Ряды Все(const char* имя) {
    constexpr Порядок ГОСТ89 = Порядок::ГОСТ89, Магма = Порядок::Магма;
    constexpr Счёт Гамма89 = Счёт::Гамма89, Приращение = Счёт::Приращение;
    return {
        имя,
        К::Нитей,
        К::НитейКороткому,
        Ряд<false>,
        Ряд<true>,
        Гамма,
        ОбратнаяСвязь,
        К::Пласты ? СложениеКлюча : nullptr,
        {Ряд<false, Магма>, Ряд<true, Магма>},
        {{СчётРяда<Гамма89, ГОСТ89>, СчётРяда<Гамма89, Магма>},
         {СчётРяда<Приращение, ГОСТ89>, СчётРяда<Приращение, Магма>}},
        {{Назад<false, ГОСТ89>, Назад<false, Магма>}, {Назад<true, ГОСТ89>, Назад<true, Магма>}}};
  }
};

}  // namespace ядро
