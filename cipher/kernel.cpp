// The per-run tables, the choice of kernel, the single-block chains and the
// portable runs: several blocks interleaved over the same tables, so that
// their lookups overlap.
#include "cipher/kernel.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "cipher/counter.h"
#include "cipher/kernel_tables.h"

namespace {

const ядро::Таблицы& таблицы = ядро::ключевое.таблицы;

// ------------------------------------------------------------ portable runs

// 32-З or 32-Р of the blocks N[k], all steps of one block interleaved with
// those of the others.
template <bool Расш, std::size_t... k>
inline void Цикл32(Блок* N, std::index_sequence<k...>) {
  const ядро::Таблицы& т = таблицы;
  Слово a[] = {Младшая(N[k])...};
  Слово b[] = {Старшая(N[k])...};
  for (int шаг = 0; шаг < 32; шаг += 2) {
    int i = Расш ? ядро::КлючР(шаг) : ядро::КлючЗ(шаг);
    int j = Расш ? ядро::КлючР(шаг + 1) : ядро::КлючЗ(шаг + 1);
    ((b[k] = ядро::Шаг(т, i, a[k], b[k])), ...);
    ((a[k] = ядро::Шаг(т, j, b[k], a[k])), ...);
  }
  ((N[k] = Соединить(b[k], a[k])), ...);
}

constexpr std::size_t ЧередуемыхБлоков = 8;  // blocks interleaved by the portable runs

// Up to ЧередуемыхБлоков blocks at once: a full group or the remainder of a run.
template <bool Расш>
void Цикл32(Блок* N, std::size_t блоков) {
  switch (блоков) {
    case 8:
      return Цикл32<Расш>(N, std::make_index_sequence<8>());
    case 7:
      return Цикл32<Расш>(N, std::make_index_sequence<7>());
    case 6:
      return Цикл32<Расш>(N, std::make_index_sequence<6>());
    case 5:
      return Цикл32<Расш>(N, std::make_index_sequence<5>());
    case 4:
      return Цикл32<Расш>(N, std::make_index_sequence<4>());
    case 3:
      return Цикл32<Расш>(N, std::make_index_sequence<3>());
    case 2:
      return Цикл32<Расш>(N, std::make_index_sequence<2>());
    case 1:
      return Цикл32<Расш>(N, std::make_index_sequence<1>());
    default:
      return;
  }
}

template <bool Расш>
void РядПереносимый(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) N[k] = ПрочестьБлок(вход + 8 * (i + k));
    Цикл32<Расш>(N, n);
    for (std::size_t k = 0; k < n; ++k) ЗаписатьБлок(выход + 8 * (i + k), N[k]);
  }
}

void ГаммаПереносимая(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
                      std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) {
      ШагСчётчика(S1, S2);
      N[k] = Соединить(S1, S2);
    }
    Цикл32<false>(N, n);
    for (std::size_t k = 0; k < n; ++k)
      ЗаписатьБлок(выход + 8 * (i + k), ПрочестьБлок(вход + 8 * (i + k)) ^ N[k]);
  }
}

void ОбратнаяСвязьПереносимая(Блок& регистр, const std::uint8_t* вход, std::uint8_t* выход,
                              std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; i += ЧередуемыхБлоков) {
    std::size_t n = блоков - i < ЧередуемыхБлоков ? блоков - i : ЧередуемыхБлоков;
    Блок N[ЧередуемыхБлоков] = {}, C[ЧередуемыхБлоков] = {};
    for (std::size_t k = 0; k < n; ++k) {
      C[k] = ПрочестьБлок(вход + 8 * (i + k));
      N[k] = k == 0 ? регистр : C[k - 1];
    }
    регистр = C[n - 1];
    Цикл32<false>(N, n);
    for (std::size_t k = 0; k < n; ++k) ЗаписатьБлок(выход + 8 * (i + k), C[k] ^ N[k]);
  }
}

// ------------------------------------------------------------ reference runs

void ГаммаЭталон(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
                 std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    ШагСчётчика(S1, S2);
    ЗаписатьБлок(выход + 8 * i, ПрочестьБлок(вход + 8 * i) ^ Зашифрование(Соединить(S1, S2)));
  }
}

void ОбратнаяСвязьЭталон(Блок& регистр, const std::uint8_t* вход, std::uint8_t* выход,
                         std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    Блок шифр = ПрочестьБлок(вход + 8 * i);
    ЗаписатьБлок(выход + 8 * i, ИсклИЛИШир(Зашифрование(регистр), шифр));
    регистр = шифр;
  }
}

// ------------------------------------------------------------ the kernels

Блок ЗашифрованиеПоШагам(Блок N) {
  return ядро::Зашифрование32(таблицы, N);
}

Блок ИмитовставкаПоШагам(Блок N) {
  return ядро::Имитовставка16(таблицы, N);
}

using ядро::Запись;
using ядро::Ядро;

const Запись переносимая = {{"portable", 0, РядПереносимый<false>, РядПереносимый<true>,
                             ГаммаПереносимая, ОбратнаяСвязьПереносимая},
                            nullptr,
                            nullptr};
const Запись эталонная = {
    {"reference", 0, ЗашифрованиеРяда, РасшифрованиеРяда, ГаммаЭталон, ОбратнаяСвязьЭталон},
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
#define ШИРОКИЕ_ЯДРА(Я)
#endif

namespace ядро {
#define ОБЪЯВЛЕНИЕ(запись) extern const Запись запись;
ШИРОКИЕ_ЯДРА(ОБЪЯВЛЕНИЕ)
}  // namespace ядро

namespace {

// Every kernel, in the order of the choice: the wide ones and the portable
// one with the chains over the per-key tables, then the reference
// procedures.
#define ПО_ТАБЛИЦАМ(запись) {&ядро::запись, ЗашифрованиеПоШагам, ИмитовставкаПоШагам},
constexpr Ядро ядра[] = {
    ШИРОКИЕ_ЯДРА(ПО_ТАБЛИЦАМ)  // widest first
    {&переносимая, ЗашифрованиеПоШагам, ИмитовставкаПоШагам},
    {&эталонная, Зашифрование, ВыработкаИмитовставки},
};
constexpr const Ядро& эталонное = ядра[std::size(ядра) - 1];

bool Идёт(const Запись& запись) {
  return запись.есть == nullptr || запись.есть();
}

// Byte j of a word substituted, in place, rotated by 11.
Слово ЗаменаНаМесте(int j, int байт) {
  Слово w = static_cast<Слово>(Замена(j, static_cast<std::uint8_t>(байт))) << (8 * j);
  return (w << 11) | (w >> 21);
}

void Разложить(std::uint8_t (&вектор)[32], std::uint8_t байт) {
  std::memset(вектор, байт, sizeof вектор);
}

}  // namespace

constinit ядро::ДляКлюча ядро::ключевое = {{}, эталонное, false};

namespace {

Ядро& выбранное = ядро::ключевое.ядро;

}  // namespace

void ПодготовитьЯдро() {
  ядро::Таблицы& т = ядро::ключевое.таблицы;
  for (int j = 0; j < 4; ++j)
    for (int b = 0; b < 256; ++b) т.замена[j][b] = ЗаменаНаМесте(j, b);
  for (int i = 0; i < 8; ++i) {
    т.ключ[i] = Ключ[i];
    for (int b = 0; b < 256; ++b) т.первый[i][b] = т.замена[0][(b + Ключ[i]) & 0xFF];
  }
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 32; ++c) {
      т.чётные[j][c] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j][c % 16]);
      т.нечётные[j][c] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j + 1][c % 16] * 16);
    }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) {
      auto k = static_cast<std::uint8_t>(Ключ[i] >> (8 * j));
      Разложить(т.сложение[i][j], static_cast<std::uint8_t>(k ^ 0x80));
      if (j < 3) Разложить(т.сложение[i][4 + j], static_cast<std::uint8_t>(127 - k));
    }
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 16; ++x) {
      т.полубайты[0][16 * j + x] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j][x]);
      т.полубайты[1][16 * j + x] = static_cast<std::uint8_t>(ТаблицаЗамен[2 * j + 1][x] * 16);
    }
  // The portable kernel, last but the reference, runs everywhere.
  for (const Ядро& я : ядра)
    if (Идёт(*я.запись)) {
      выбранное = я;
      break;
    }
  ядро::ключевое.подготовлено = true;
}

void ЗабытьЯдро(void (*стереть)(void*, std::size_t)) {
  стереть(&ядро::ключевое.таблицы, sizeof ядро::ключевое.таблицы);
  выбранное = эталонное;
  ядро::ключевое.подготовлено = false;
}

const char* ИмяЯдра() {
  return выбранное.запись->ряды.имя;
}

std::size_t НитейЯдра() {
  return выбранное.запись->ряды.нитей;
}

std::size_t ЯдерСборки() {
  return std::size(ядра);
}

ОЯдре ЯдроСборки(std::size_t номер) {
  const Запись& з = *ядра[номер].запись;
  return {з.ряды.имя, з.нужно, Идёт(з)};
}

bool ВыбратьЯдро(const char* имя) {
  if (!ядро::ключевое.подготовлено) return false;
  for (const Ядро& я : ядра) {
    if (std::strcmp(я.запись->ряды.имя, имя) != 0) continue;
    if (!Идёт(*я.запись)) return false;
    выбранное = я;
    return true;
  }
  return false;
}

Блок БыстроеЗашифрование(Блок N) {
  return выбранное.блок(N);
}

Блок БыстраяИмитовставка(Блок N) {
  return выбранное.имитовставка(N);
}

void БыстроеЗашифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  выбранное.запись->ряды.зашифрование(вход, выход, блоков);
}

void БыстроеРасшифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  выбранное.запись->ряды.расшифрование(вход, выход, блоков);
}

void БыстроеГаммированиеРяда(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
                             std::size_t блоков) {
  выбранное.запись->ряды.гамма(S1, S2, вход, выход, блоков);
}

void БыстроеРасшифрованиеСОбратнойСвязьюРяда(Блок& регистр, const std::uint8_t* вход,
                                             std::uint8_t* выход, std::size_t блоков) {
  if (блоков > 0) выбранное.запись->ряды.обратная(регистр, вход, выход, блоков);
}
