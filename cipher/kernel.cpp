// The per-run tables, the choice of kernel, the single-block chains, key
// meshing and the portable runs: several blocks interleaved over the same
// tables, so that their lookups overlap.
#include "cipher/kernel.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "cipher/counter.h"
#include "cipher/kernel_tables.h"

namespace {

// A read-only view of the tables inside the global state. The portable runs and the chains read
// through it, while ПодготовитьЯдро fills and ЗабытьЯдро wipes the same storage through
// ядро::ключевое.
const ядро::Таблицы& таблицы = ядро::ключевое.таблицы;

// ------------------------------------------------------------ portable runs

// 32-З or 32-Р of the blocks N[k] under the key `к`, all steps of one block
// interleaved with those of the others.
template <bool Расш, std::size_t... k>
inline void Цикл32(const КлючЯдра& к, Блок* N, std::index_sequence<k...>) {
  const ядро::Таблицы& т = таблицы;
  // The halves of all the blocks lie in two arrays whose length is that of the index pack, so one
  // fold expression carries out the same step for the whole group.
  Слово a[] = {Младшая(N[k])...};
  Слово b[] = {Старшая(N[k])...};
  // Two steps a pass let a and b swap roles instead of contents: the first step renews b from a,
  // the second a from b. After 32 steps a is N1 and b is N2, and the cycle's closing exchange is
  // made by joining them as (b, a).
  for (int шаг = 0; шаг < 32; шаг += 2) {
    int i = Расш ? ядро::КлючР(шаг) : ядро::КлючЗ(шаг);
    int j = Расш ? ядро::КлючР(шаг + 1) : ядро::КлючЗ(шаг + 1);
    ((b[k] = ядро::Шаг(т, к, i, a[k], b[k])), ...);
    ((a[k] = ядро::Шаг(т, к, j, b[k], a[k])), ...);
  }
  ((N[k] = Соединить(b[k], a[k])), ...);
}

// Цикл32 below has one case for each count up to this one. A larger value without new cases would
// send full groups to its default branch, and the runs would write them out without any cipher
// step.
constexpr std::size_t ЧередуемыхБлоков = 8;  // blocks interleaved by the portable runs

// Up to ЧередуемыхБлоков blocks at once: a full group or the remainder of a run.
template <bool Расш>
void Цикл32(const КлючЯдра& к, Блок* N, std::size_t блоков) {
  // Turns the run-time count into a compile-time index pack, so that the steps are unrolled for
  // exactly that many blocks.
  switch (блоков) {
    case 8:
      return Цикл32<Расш>(к, N, std::make_index_sequence<8>());
    case 7:
      return Цикл32<Расш>(к, N, std::make_index_sequence<7>());
    case 6:
      return Цикл32<Расш>(к, N, std::make_index_sequence<6>());
    case 5:
      return Цикл32<Расш>(к, N, std::make_index_sequence<5>());
    case 4:
      return Цикл32<Расш>(к, N, std::make_index_sequence<4>());
    case 3:
      return Цикл32<Расш>(к, N, std::make_index_sequence<3>());
    case 2:
      return Цикл32<Расш>(к, N, std::make_index_sequence<2>());
    case 1:
      return Цикл32<Расш>(к, N, std::make_index_sequence<1>());
    // Leaves N as it is. The runs below do not get here, since their loops pass 1 to 8 blocks.
    default:
      return;
  }
}

// Reads a whole group before writing any of it, which is what lets вход and выход be the same
// buffer.
template <bool Расш, Порядок П = Порядок::ГОСТ89>
void РядПереносимый(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                    std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    // The last group takes what is left: 19 blocks go as 8, 8 and 3.
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) N[k] = ядро::Прочесть<П>(вход + 8 * (i + k));
    Цикл32<Расш>(к, N, n);
    for (std::size_t k = 0; k < n; ++k) ядро::Записать<П>(выход + 8 * (i + k), N[k]);
  }
}

// The cipher is run forwards over counter values and the result is XORed with the data, so the
// same call both enciphers and deciphers. S1 and S2 stay in the caller's hands and carry a long
// file from one call to the next.
void ГаммаПереносимая(const КлючЯдра& к, Слово& S1, Слово& S2, const std::uint8_t* вход,
                      std::uint8_t* выход, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) {
      // The step comes before the use: the first block's gamma is made from the state after one
      // step, and on return S1 and S2 are the pair used last. Stepping after the use would shift
      // the whole gamma by a block.
      ШагСчётчика(S1, S2);
      N[k] = Соединить(S1, S2);
    }
    Цикл32<false>(к, N, n);
    for (std::size_t k = 0; k < n; ++k)
      ЗаписатьБлок(выход + 8 * (i + k), ПрочестьБлок(вход + 8 * (i + k)) ^ N[k]);
  }
}

// Feedback decryption needs only ciphertext as cipher input, all of it known beforehand, so the
// blocks can be interleaved. Encryption in this mode cannot, as each input there is the output
// just made.
void ОбратнаяСвязьПереносимая(const КлючЯдра& к, Блок& регистр, const std::uint8_t* вход,
                              std::uint8_t* выход, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    // C keeps the group's ciphertext until the final XOR, because N is overwritten by the cycle
    // and, in place, the input by the output.
    Блок N[ЧередуемыхБлоков] = {}, C[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) {
      C[k] = ПрочестьБлок(вход + 8 * (i + k));
      N[k] = k == 0 ? регистр : C[k - 1];
    }
    // Only after the loop above has put the old register into N[0]. The last ciphertext block of
    // this group then becomes the input of the next group's first block, or of the next call's.
    регистр = C[n - 1];
    Цикл32<false>(к, N, n);
    for (std::size_t k = 0; k < n; ++k) ЗаписатьБлок(выход + 8 * (i + k), C[k] ^ N[k]);
  }
}

// The order П touches only the bytes of the data; the counter is a number in both orders. The
// counter blocks must come out as in СчётЭталон, which steps one block at a time.
template <Счёт С, Порядок П>
void СчётПереносимый(const КлючЯдра& к, Блок& счётчик, const std::uint8_t* вход,
                     std::uint8_t* выход, std::size_t блоков) {
  using Ш = ядро::Счётчик<С>;
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {};
    // The k-th value is worked out from the group's starting counter, which is not changed here;
    // it moves on by n at once in the line after.
    for (std::size_t k = 0; k < n; ++k) N[k] = Ш::Блока(счётчик, static_cast<std::uint32_t>(k));
    счётчик = Ш::После(счётчик, n);
    Цикл32<false>(к, N, n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint8_t* в = вход + 8 * (i + k);
      ядро::Записать<П>(выход + 8 * (i + k), ядро::Прочесть<П>(в) ^ N[k]);
    }
  }
}

// CFB (Сцепление false) or CBC decryption with a register of z blocks: the
// ciphertext z blocks back taken aside first (ядро::Назад), then each block
// through its cycle.
template <bool Сцепление, Порядок П>
void НазадПереносимый(const КлючЯдра& к, std::uint8_t* регистр, std::size_t z,
                      const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  // Room for one ciphertext block z places back for each block of a group, kept as file bytes.
  std::uint8_t назад[8 * ЧередуемыхБлоков];
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {}, C[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) C[k] = ядро::Прочесть<П>(вход + 8 * (i + k));
    // Must come before the group's output is written: in place, that output covers ciphertext
    // which later blocks still need.
    ядро::Назад(регистр, z, вход, i, n, назад);
    // Feedback puts the earlier ciphertext through the cycle and XORs the current block; chaining
    // puts the current block through and XORs the earlier one. The same flag therefore also
    // selects the direction of the cycle, 32-З for feedback and 32-Р for chaining.
    for (std::size_t k = 0; k < n; ++k) N[k] = Сцепление ? C[k] : ядро::Прочесть<П>(назад + 8 * k);
    Цикл32<Сцепление>(к, N, n);
    for (std::size_t k = 0; k < n; ++k)
      ядро::Записать<П>(выход + 8 * (i + k),
                        N[k] ^ (Сцепление ? ядро::Прочесть<П>(назад + 8 * k) : C[k]));
  }
}

// ------------------------------------------------------------ reference runs

template <bool Расш, Порядок П = Порядок::ГОСТ89>
void РядЭталон(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
               std::size_t блоков) {
  // Uses only the key elements of the record, neither its table pointers nor the tables.
  // СЗагруженным relies on this from all the reference procedures.
  for (std::size_t i = 0; i < блоков; ++i) {
    const Блок N = ядро::Прочесть<П>(вход + 8 * i);
    ядро::Записать<П>(выход + 8 * i, Расш ? Расшифрование(N, к.ключ) : Зашифрование(N, к.ключ));
  }
}

// The counter stepped block by block, as its mode says.
template <Счёт С, Порядок П>
void СчётЭталон(const КлючЯдра& к, Блок& счётчик, const std::uint8_t* вход, std::uint8_t* выход,
                std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    // With Приращение the block uses the counter as it stands, and the increase follows; with
    // Гамма89 the step comes first. Starting from 0x1234567800000000, two blocks under Приращение
    // use that value and the next, and leave the counter ending in 02.
    Блок N = счётчик;
    if constexpr (С == Счёт::Гамма89) {
      Слово S1 = Младшая(счётчик), S2 = Старшая(счётчик);
      ШагСчётчика(S1, S2);
      N = счётчик = Соединить(S1, S2);
    } else {
      // Unsigned, so it wraps from 2^64 - 1 to 0, and a carry out of the low half goes into the
      // high half.
      ++счётчик;
    }
    ядро::Записать<П>(выход + 8 * i, ядро::Прочесть<П>(вход + 8 * i) ^ Зашифрование(N, к.ключ));
  }
}

// The register of z blocks shifted by one block after each: its first block
// out, the ciphertext block in at its end.
template <bool Сцепление, Порядок П>
void НазадЭталон(const КлючЯдра& к, std::uint8_t* регистр, std::size_t z, const std::uint8_t* вход,
                 std::uint8_t* выход, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    // Both are read before anything is stored, as the shift destroys R in the register and, in
    // place, the output destroys C.
    const Блок C = ядро::Прочесть<П>(вход + 8 * i), R = ядро::Прочесть<П>(регистр);
    // The ranges overlap once z is 3 or more, hence memmove; at z = 1 nothing moves. z must be at
    // least 1. With z = 2 and a register R0, R1, block 0 uses R0, block 1 uses R1 and block 2 uses
    // ciphertext block 0.
    std::memmove(регистр, регистр + 8, 8 * (z - 1));
    ядро::Записать<П>(регистр + 8 * (z - 1), C);
    ядро::Записать<П>(выход + 8 * i,
                      Сцепление ? Расшифрование(C, к.ключ) ^ R : Зашифрование(R, к.ключ) ^ C);
  }
}

void ГаммаЭталон(const КлючЯдра& к, Слово& S1, Слово& S2, const std::uint8_t* вход,
                 std::uint8_t* выход, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    ШагСчётчика(S1, S2);
    ЗаписатьБлок(выход + 8 * i,
                 ПрочестьБлок(вход + 8 * i) ^ Зашифрование(Соединить(S1, S2), к.ключ));
  }
}

void ОбратнаяСвязьЭталон(const КлючЯдра& к, Блок& регистр, const std::uint8_t* вход,
                         std::uint8_t* выход, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    // Kept aside because the output may land on the same bytes, and the register must receive the
    // ciphertext, not the plaintext.
    Блок шифр = ПрочестьБлок(вход + 8 * i);
    ЗаписатьБлок(выход + 8 * i, ИсклИЛИШир(Зашифрование(регистр, к.ключ), шифр));
    регистр = шифр;
  }
}

// ------------------------------------------------------------ key meshing

// RFC 4357, 2.3.2: the constant that each next key is decrypted from, as
// the bytes of a key file.
constexpr std::uint8_t Константа[32] = {
    0x69, 0x00, 0x72, 0x22, 0x64, 0xC9, 0x04, 0x23, 0x8D, 0x3A, 0xDB, 0x96, 0x46, 0xE9, 0x2A, 0xC4,
    0x18, 0xFE, 0xAC, 0x94, 0x00, 0xED, 0x07, 0x12, 0xC0, 0x86, 0xDC, 0xC2, 0xEF, 0x4C, 0xA9, 0x2B};

// The constant's four blocks decrypted and `блок` encrypted, the steps of
// the five interleaved: the chain is one block's, the others fill its gaps.
Блок ПреобразованиеПоТаблицам(const КлючЯдра& к, Слово (&следующий)[8], Блок блок) {
  const ядро::Таблицы& т = таблицы;
  // Places 0 to 3 hold the constant's blocks and go through 32-Р; place 4 holds `блок` and goes
  // through 32-З.
  Слово a[5], b[5];
  for (int k = 0; k < 4; ++k) {
    // The bytes are read least significant first, so the first block starts with N1 = 0x22720069
    // and N2 = 0x2304C964.
    const Блок N = ПрочестьБлок(Константа + 8 * k);
    a[k] = Младшая(N);
    b[k] = Старшая(N);
  }
  a[4] = Младшая(блок);
  b[4] = Старшая(блок);
  for (int шаг = 0; шаг < 32; шаг += 2) {
    // The two directions differ only in the order of the key elements, so the five blocks can
    // share one loop with two pairs of indices.
    const int i = ядро::КлючР(шаг), j = ядро::КлючР(шаг + 1);
    const int iз = ядро::КлючЗ(шаг), jз = ядро::КлючЗ(шаг + 1);
    for (int k = 0; k < 4; ++k) b[k] = ядро::Шаг(т, к, i, a[k], b[k]);
    b[4] = ядро::Шаг(т, к, iз, a[4], b[4]);
    for (int k = 0; k < 4; ++k) a[k] = ядро::Шаг(т, к, j, b[k], a[k]);
    a[4] = ядро::Шаг(т, к, jз, b[4], a[4]);
  }
  // Each block's N1 and N2 (exchanged, as 32-Р ends) are the next key's
  // elements 2k and 2k + 1, put straight in place: no copy of the key is
  // left on the way.
  for (int k = 0; k < 4; ++k) {
    следующий[2 * k] = b[k];
    следующий[2 * k + 1] = a[k];
  }
  // The encrypted block, exchanged like the others. БыстроеЗашифрование under the same record
  // gives the same value.
  return Соединить(b[4], a[4]);
}

// `следующий` must not be the key inside `к`: two elements are stored on each pass, while the
// later passes and the closing encryption still read the old key.
Блок ПреобразованиеЭталон(const КлючЯдра& к, Слово (&следующий)[8], Блок блок) {
  for (int k = 0; k < 4; ++k) {
    const Блок N = Расшифрование(ПрочестьБлок(Константа + 8 * k), к.ключ);
    следующий[2 * k] = Младшая(N);
    следующий[2 * k + 1] = Старшая(N);
  }
  return Зашифрование(блок, к.ключ);
}

// ------------------------------------------------------------ the kernels

Блок ЗашифрованиеПоШагам(const КлючЯдра& к, Блок N) {
  // Fits the shared 32-step chain to the function type that an entry of ядра holds; the three
  // functions below do the same for their own procedures.
  return ядро::Зашифрование32(таблицы, к, N);
}

Блок ИмитовставкаПоШагам(const КлючЯдра& к, Блок N) {
  return ядро::Имитовставка16(таблицы, к, N);
}

Блок ЗашифрованиеЭталон(const КлючЯдра& к, Блок N) {
  return Зашифрование(N, к.ключ);
}

Блок ИмитовставкаЭталон(const КлючЯдра& к, Блок N) {
  return ВыработкаИмитовставки(N, к.ключ);
}

using ядро::Запись;
using ядро::Ядро;

constexpr Порядок ГОСТ89 = Порядок::ГОСТ89, Магма = Порядок::Магма;
constexpr Счёт Гамма89 = Счёт::Гамма89, Приращение = Счёт::Приращение;

// The run-time choice indexes these arrays by the numeric values of Счёт and Порядок, so the rows
// must keep the order of those enumerations. In the arrays without a Счёт, place 0 is encryption
// or feedback and place 1 decryption or chaining. A pair put in the wrong place would still
// compile.
const Запись переносимая = {
    {"portable",
     0,
     0,
     РядПереносимый<false>,
     РядПереносимый<true>,
     ГаммаПереносимая,
     ОбратнаяСвязьПереносимая,
     nullptr,
     {РядПереносимый<false, Магма>, РядПереносимый<true, Магма>},
     {{СчётПереносимый<Гамма89, ГОСТ89>, СчётПереносимый<Гамма89, Магма>},
      {СчётПереносимый<Приращение, ГОСТ89>, СчётПереносимый<Приращение, Магма>}},
     {{НазадПереносимый<false, ГОСТ89>, НазадПереносимый<false, Магма>},
      {НазадПереносимый<true, ГОСТ89>, НазадПереносимый<true, Магма>}}},
    nullptr,
    nullptr};
// The name is matched as text by ВыбратьЯдро and by the benchmark, which leaves this entry out of
// its list.
const Запись эталонная = {{"reference",
                           0,
                           0,
                           РядЭталон<false>,
                           РядЭталон<true>,
                           ГаммаЭталон,
                           ОбратнаяСвязьЭталон,
                           nullptr,
                           {РядЭталон<false, Магма>, РядЭталон<true, Магма>},
                           {{СчётЭталон<Гамма89, ГОСТ89>, СчётЭталон<Гамма89, Магма>},
                            {СчётЭталон<Приращение, ГОСТ89>, СчётЭталон<Приращение, Магма>}},
                           {{НазадЭталон<false, ГОСТ89>, НазадЭталон<false, Магма>},
                            {НазадЭталон<true, ГОСТ89>, НазадЭталон<true, Магма>}}},
                          nullptr,
                          nullptr};

}  // namespace

// The wide kernels of the target, widest first, each the Запись that its own
// file exports. A new kernel is that file, its entry on its target's line
// here and the file on its target's line of CMakeLists.txt: the tests and
// the benchmarks take every kernel from this list.
#if defined(__x86_64__)
#define ШИРОКИЕ_ЯДРА(Я) Я(ЗаписьAVX512) Я(ЗаписьAVX2)
#elif defined(__aarch64__)
#define ШИРОКИЕ_ЯДРА(Я) Я(ЗаписьNEON)
#else
// Empty on other targets: ядра then holds just the portable and the reference entries.
#define ШИРОКИЕ_ЯДРА(Я)
#endif

namespace ядро {
// The `extern` matters: a const object at namespace scope otherwise has internal linkage, and the
// entry exported by another file would not be found.
#define ОБЪЯВЛЕНИЕ(запись) extern const Запись запись;
ШИРОКИЕ_ЯДРА(ОБЪЯВЛЕНИЕ)
}  // namespace ядро

namespace {

// Every kernel, in the order of the choice: the wide ones and the portable
// one with the chains over the per-key tables, then the reference
// procedures.
#define ПО_ТАБЛИЦАМ(запись) \
  {&ядро::запись, ЗашифрованиеПоШагам, ИмитовставкаПоШагам, ПреобразованиеПоТаблицам},
// ПодготовитьЯдро takes the first entry that runs, so the position is the preference. The
// reference must stay last, as эталонное is taken from the end of the array.
constexpr Ядро ядра[] = {
    ШИРОКИЕ_ЯДРА(ПО_ТАБЛИЦАМ)  // widest first
    {&переносимая, ЗашифрованиеПоШагам, ИмитовставкаПоШагам, ПреобразованиеПоТаблицам},
    {&эталонная, ЗашифрованиеЭталон, ИмитовставкаЭталон, ПреобразованиеЭталон},
};
constexpr const Ядро& эталонное = ядра[std::size(ядра) - 1];

// An entry without a test of the processor counts as running everywhere.
bool Идёт(const Запись& запись) {
  return запись.есть == nullptr || запись.есть();
}

// Byte j of a word substituted, in place, rotated by 11.
Слово ЗаменаНаМесте(int j, int байт) {
  // The four bytes of a word land in separate bits, so their entries can be combined into the
  // whole substituted and rotated word. A substituted 0x01 in byte 3 is bit 24, and rotation by 11
  // brings it to bit 3, giving 0x00000008; in byte 0 it gives 0x00000800.
  Слово w = static_cast<Слово>(Замена(j, static_cast<std::uint8_t>(байт))) << (8 * j);
  return (w << 11) | (w >> 21);
}

}  // namespace

// Initialized at compile time, so it is valid even for code that runs in other files' static
// initializers. Until ПодготовитьЯдро, the reference is the kernel in use and needs no tables.
constinit ядро::ДляКлюча ядро::ключевое = {{}, {}, эталонное, false};

namespace {

// A reference, so assigning to it copies an entry of ядра into the global state, where the calls
// below find it.
Ядро& выбранное = ядро::ключевое.ядро;
const КлючЯдра& загруженный = ядро::ключевое.ключ;

// The places of ОхранаКлюча's list, the last put on first.
ОхранаКлюча* охраняемые = nullptr;

}  // namespace

// Takes ТаблицаЗамен and Ключ as they are now. Both must be loaded beforehand, and a later change
// of either has no effect on the fast paths until this is called again.
void ПодготовитьЯдро() {
  ядро::Таблицы& т = ядро::ключевое.таблицы;
  for (int j = 0; j < 4; ++j)
    for (int b = 0; b < 256; ++b) т.замена[j][b] = ЗаменаНаМесте(j, b);
  // The byte table twice over, so that a key byte plus a data byte can index it without being
  // reduced modulo 256. The largest sum is 255 + 255 = 510; 0xF0 + 0x20 = 0x110 finds the same
  // entry as 0x10.
  for (int b = 0; b < 512; ++b) т.первый[b] = т.замена[0][b & 0xFF];
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 32; ++c) {
      // Each node of 16 stands twice in its 32 places. Even rows are kept as stored and odd rows
      // times 16, both modulo 256, so that their sum modulo 256 is what Замена gives, even for
      // entries outside 0 to 15: 0x1B in an odd row becomes 0xB0.
      т.чётные[j][c] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j][c % 16]);
      т.нечётные[j][c] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j + 1][c % 16] * 16);
    }
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 16; ++x) {
      // The same values once more, but with the four nodes end to end: node j starts at 16j, even
      // rows in the first table and odd rows in the second.
      т.полубайты[0][16 * j + x] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j][x]);
      т.полубайты[1][16 * j + x] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j + 1][x] * 16);
    }
  // The portable kernel, last but the reference, runs everywhere.
  for (const Ядро& я : ядра)
    if (Идёт(*я.запись)) {
      выбранное = я;
      break;
    }
  // After the choice of kernel, since preparing a key may call a function of the chosen kernel.
  ПодготовитьКлюч(Ключ, ядро::ключевое.ключ);
  ядро::ключевое.подготовлено = true;
}

// `слова` may be the key of `к` itself, as in ВыбратьЯдро and ПодготовитьКлючМагмы: each element
// is then only copied onto itself. The record belongs to the kernel chosen at this moment, so
// records made before a change of kernel must be prepared again.
void ПодготовитьКлюч(const Слово (&слова)[8], КлючЯдра& к) {
  for (int i = 0; i < 8; ++i) {
    к.ключ[i] = слова[i];
    // Points into the doubled table at the low byte of the key element, so indexing by a data byte
    // already includes the addition of the two low bytes. The pointer leads to the shared tables,
    // not to a copy.
    к.первый[i] = таблицы.первый + (слова[i] & 0xFF);
  }
  if (void (*ключ)(КлючЯдра&) = выбранное.запись->ряды.ключ) ключ(к);
}

const КлючЯдра& ЗагруженныйКлюч() {
  return загруженный;
}

// The list is threaded through the callers' own objects and allocates nothing. `охрана` and the
// memory at `где` must stay in place until СнятьОхрану.
void Охранять(ОхранаКлюча& охрана, void* где, std::size_t размер) {
  охрана = {где, размер, охраняемые};
  охраняемые = &охрана;
}

void СнятьОхрану(ОхранаКлюча& охрана, void (*стереть)(void*, std::size_t)) {
  // `п` is the address of the link that leads to the current item, so the head of the list and an
  // inner item are unlinked alike. If `охрана` is not on the list, nothing is wiped.
  for (ОхранаКлюча** п = &охраняемые; *п != nullptr; п = &(*п)->следующая)
    if (*п == &охрана) {
      стереть(охрана.где, охрана.размер);
      *п = охрана.следующая;
      // Only after its `следующая` has been stored in the link before it; clearing first would cut
      // off the rest of the list.
      охрана = {};
      return;
    }
}

// The guarded places are wiped but stay on the list, so their owners can still call СнятьОхрану.
// The reference is chosen because it works without the wiped tables; a return to a faster kernel
// takes a new ПодготовитьЯдро.
void ЗабытьЯдро(void (*стереть)(void*, std::size_t)) {
  стереть(&ядро::ключевое.таблицы, sizeof ядро::ключевое.таблицы);
  стереть(&ядро::ключевое.ключ, sizeof ядро::ключевое.ключ);
  for (ОхранаКлюча* о = охраняемые; о != nullptr; о = о->следующая) стереть(о->где, о->размер);
  СтеретьСтек(стереть);
  выбранное = эталонное;
  ядро::ключевое.подготовлено = false;
}

// Not inlined, so that its frame lies below the caller's.
[[gnu::noinline]] void СтеретьСтек(void (*стереть)(void*, std::size_t)) {
  // 32 KiB, left uninitialized so that it covers whatever earlier calls from the same depth left
  // on the stack. Handing it to `стереть` does the work, and traces deeper than this are not
  // reached.
  std::uint8_t стек[32 << 10];
  стереть(стек, sizeof стек);
}

const char* ИмяЯдра() {
  return выбранное.запись->ряды.имя;
}

std::size_t НитейЯдра(bool короткий) {
  const ядро::Ряды& ряды = выбранное.запись->ряды;
  // A zero in нитейКороткому means that the kernel has no separate number for short work, and the
  // general one is given.
  return короткий && ряды.нитейКороткому != 0 ? ряды.нитейКороткому : ряды.нитей;
}

std::size_t ЯдерСборки() {
  return std::size(ядра);
}

// `номер` must be below ЯдерСборки(); it is not checked. `нужно` is null for the portable and
// reference kernels.
ОЯдре ЯдроСборки(std::size_t номер) {
  const Запись& з = *ядра[номер].запись;
  return {з.ряды.имя, з.нужно, Идёт(з)};
}

bool ВыбратьЯдро(const char* имя) {
  // False comes back before the preparation, for an unknown name and for a kernel this processor
  // cannot run; in all three cases the choice stays as it was.
  if (!ядро::ключевое.подготовлено) return false;
  for (const Ядро& я : ядра) {
    if (std::strcmp(я.запись->ряды.имя, имя) != 0) continue;
    if (!Идёт(*я.запись)) return false;
    выбранное = я;
    // The loaded key is prepared again from its own elements, to add what the new kernel keeps in
    // a record. Records held elsewhere are not touched.
    ПодготовитьКлюч(ядро::ключевое.ключ.ключ, ядро::ключевое.ключ);
    return true;
  }
  return false;
}

Блок БыстроеЗашифрование(const КлючЯдра& к, Блок N) {
  return выбранное.блок(к, N);
}

Блок БыстраяИмитовставка(const КлючЯдра& к, Блок N) {
  return выбранное.имитовставка(к, N);
}

void БыстроеЗашифрованиеРяда(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                             std::size_t блоков) {
  выбранное.запись->ряды.зашифрование(к, вход, выход, блоков);
}

void БыстроеРасшифрованиеРяда(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                              std::size_t блоков) {
  выбранное.запись->ряды.расшифрование(к, вход, выход, блоков);
}

void БыстроеГаммированиеРяда(const КлючЯдра& к, Слово& S1, Слово& S2, const std::uint8_t* вход,
                             std::uint8_t* выход, std::size_t блоков) {
  выбранное.запись->ряды.гамма(к, S1, S2, вход, выход, блоков);
}

void БыстроеРасшифрованиеСОбратнойСвязьюРяда(const КлючЯдра& к, Блок& регистр,
                                             const std::uint8_t* вход, std::uint8_t* выход,
                                             std::size_t блоков) {
  // An empty run stops here and leaves the register unchanged, so a kernel's function can count on
  // at least one block.
  if (блоков > 0) выбранное.запись->ряды.обратная(к, регистр, вход, выход, блоков);
}

// Gives only the words of the next key. The caller makes them into a record with ПодготовитьКлюч
// before using them.
Блок ПреобразоватьКлюч(const КлючЯдра& к, Слово (&следующий)[8], Блок блок) {
  return выбранное.преобразование(к, следующий, блок);
}

void СловаКлючаМагмы(const std::uint8_t (&ключ)[32], Слово (&слова)[8]) {
  // Each word is read most significant byte first: 01 02 03 04 becomes 0x01020304.
  for (int i = 0; i < 8; ++i)
    слова[i] = static_cast<Слово>(ключ[4 * i]) << 24 | static_cast<Слово>(ключ[4 * i + 1]) << 16 |
               static_cast<Слово>(ключ[4 * i + 2]) << 8 | ключ[4 * i + 3];
}

void ПодготовитьКлючМагмы(const std::uint8_t (&ключ)[32], КлючЯдра& к) {
  // The words are built in the record itself, so no second copy of the key has to be wiped.
  СловаКлючаМагмы(ключ, к.ключ);
  ПодготовитьКлюч(к.ключ, к);
}

void БыстроеЗашифрованиеРяда(const КлючЯдра& к, Порядок порядок, const std::uint8_t* вход,
                             std::uint8_t* выход, std::size_t блоков) {
  const ядро::Ряды& ряды = выбранное.запись->ряды;
  (порядок == Магма ? ряды.магма[0] : ряды.зашифрование)(к, вход, выход, блоков);
}

void БыстроеРасшифрованиеРяда(const КлючЯдра& к, Порядок порядок, const std::uint8_t* вход,
                              std::uint8_t* выход, std::size_t блоков) {
  const ядро::Ряды& ряды = выбранное.запись->ряды;
  (порядок == Магма ? ряды.магма[1] : ряды.расшифрование)(к, вход, выход, блоков);
}

void БыстрыйСчётчикРяда(const КлючЯдра& к, Счёт счёт, Порядок порядок, Блок& счётчик,
                        const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  // Both enumeration values are used directly as indices, without a range check. An empty run is
  // passed on to the kernel.
  выбранное.запись->ряды.счёт[static_cast<int>(счёт)][static_cast<int>(порядок)](к, счётчик, вход,
                                                                                 выход, блоков);
}

void БыстроеРасшифрованиеСОбратнойСвязьюРяда(const КлючЯдра& к, Порядок порядок,
                                             std::uint8_t* регистр, std::size_t z,
                                             const std::uint8_t* вход, std::uint8_t* выход,
                                             std::size_t блоков) {
  // `регистр` holds z blocks of 8 bytes and is updated for the next call; an empty run leaves it
  // alone.
  if (блоков > 0)
    выбранное.запись->ряды.назад[0][static_cast<int>(порядок)](к, регистр, z, вход, выход, блоков);
}

void БыстроеРасшифрованиеСЗацеплениемРяда(const КлючЯдра& к, Порядок порядок, std::uint8_t* регистр,
                                          std::size_t z, const std::uint8_t* вход,
                                          std::uint8_t* выход, std::size_t блоков) {
  if (блоков > 0)
    выбранное.запись->ряды.назад[1][static_cast<int>(порядок)](к, регистр, z, вход, выход, блоков);
}

namespace {

// `работа` with the loaded key's record; before the preparation, when the
// reference kernel is in use, which takes nothing of a record but the key
// elements, with a record of Ключ's (no run is made so: the loaders
// prepare).
template <class Работа>
decltype(auto) СЗагруженным(Работа работа) {
  if (ядро::ключевое.подготовлено) return работа(загруженный);
  // Only the key elements of this temporary are filled in. Its table pointers stay unset, which is
  // harmless just because the reference does not read them.
  КлючЯдра к;
  std::memcpy(к.ключ, Ключ, sizeof к.ключ);
  return работа(к);
}

}  // namespace

Блок БыстроеЗашифрование(Блок N) {
  // The call with a record selects the other overload, so this does not recurse. The lambda runs
  // before the function returns, which makes capture by reference valid.
  return СЗагруженным([&](const КлючЯдра& к) { return БыстроеЗашифрование(к, N); });
}

Блок БыстраяИмитовставка(Блок N) {
  return СЗагруженным([&](const КлючЯдра& к) { return БыстраяИмитовставка(к, N); });
}

void БыстроеЗашифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  СЗагруженным([&](const КлючЯдра& к) { БыстроеЗашифрованиеРяда(к, вход, выход, блоков); });
}

void БыстроеРасшифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  СЗагруженным([&](const КлючЯдра& к) { БыстроеРасшифрованиеРяда(к, вход, выход, блоков); });
}

void БыстроеГаммированиеРяда(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
                             std::size_t блоков) {
  // S1 and S2 are captured by reference, so the advanced counter reaches the caller.
  СЗагруженным([&](const КлючЯдра& к) { БыстроеГаммированиеРяда(к, S1, S2, вход, выход, блоков); });
}

void БыстроеРасшифрованиеСОбратнойСвязьюРяда(Блок& регистр, const std::uint8_t* вход,
                                             std::uint8_t* выход, std::size_t блоков) {
  СЗагруженным([&](const КлючЯдра& к) {
    БыстроеРасшифрованиеСОбратнойСвязьюРяда(к, регистр, вход, выход, блоков);
  });
}
