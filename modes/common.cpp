#include "modes/common.h"

#include <algorithm>
#include <new>

#include "modes/imitation.h"
#include "services/console.h"
#include "services/files.h"
#include "services/helper.h"
#include "services/messages.h"

namespace {

// Helper threads for the parallel modes, living as long as one mode's run:
// helper i works part i of a run, the calling thread part 0.
struct Пул {
  // Parts below this stay with the calling thread: the hand-over would cost
  // more than it saves.
  static constexpr std::size_t НаименьшаяЧасть = 8192;
  static constexpr std::size_t НаибольшееЧисло = 3;

  Помощник* помощники[НаибольшееЧисло] = {};
  std::size_t число = 0;

  // As many helpers as the system gives, up to `помощников`; none, and no
  // pool, when it gives none.
  static Пул* Новый(std::size_t помощников) {
    auto* пул = new (std::nothrow) Пул;
    if (пул == nullptr) return nullptr;
    while (пул->число < std::min(помощников, НаибольшееЧисло) &&
           (пул->помощники[пул->число] = Помощник::Новый()) != nullptr)
      ++пул->число;
    if (пул->число == 0) {
      delete пул;
      return nullptr;
    }
    return пул;
  }
  ~Пул() {
    for (std::size_t i = 0; i < число; ++i) delete помощники[i];
  }

  // One part of a run, handed to a helper.
  struct Часть {
    Режим* режим;
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t начало, число;
    void operator()() const { режим->Ряд(вх, вых, начало, число); }
  };

  void Выполнить(Режим& режим, const std::uint8_t* вх, std::uint8_t* вых, std::size_t n) {
    const std::size_t частей = std::min(число + 1, std::max<std::size_t>(1, n / НаименьшаяЧасть));
    auto начало = [&](std::size_t часть) { return n * часть / частей; };
    Часть части[НаибольшееЧисло];
    for (std::size_t i = 1; i < частей; ++i) {
      части[i - 1] = {&режим, вх, вых, начало(i), начало(i + 1) - начало(i)};
      помощники[i - 1]->Начать(части[i - 1]);
    }
    режим.Ряд(вх, вых, 0, начало(1));
    for (std::size_t i = 1; i < частей; ++i) помощники[i - 1]->Дождаться();
  }
};

// The threads that share a run: one per processor the process may use, at
// most four in all; more gain little once the system calls and copies of the
// streams dominate.
std::size_t Помощников() {
  unsigned нитей = ОС::Процессоров();
  return нитей <= 1 ? 0 : std::min<std::size_t>(нитей, 4) - 1;
}

struct Потоки {
  Читать::ОписаниеПотока* чтение = nullptr;
  Писать::ОписаниеПотока* запись = nullptr;
  std::uint64_t размер = 0;           // bytes the input must deliver
  ИмитовставкаРядом* имит = nullptr;  // fed the plaintext as it passes
  Пул* пул = nullptr;                 // the helpers that share a run
  Блок взятый = 0;                    // the block ВзятьБлок read last
};

// Opens the input, obtains the helpers of a mode that shares its runs, then
// creates the output: everything the run needs is had before the output is
// emptied. Ends the process on failure.
Потоки ОткрытьПотоки(const char16_t* вхФайл, const char16_t* выхФайл, std::uint64_t размер,
                     ИмитовставкаРядом* имит, bool делится) {
  Потоки потоки;
  потоки.размер = размер;
  потоки.имит = имит;
  потоки.чтение = Читать::Открыть(вхФайл);
  if (потоки.чтение == nullptr) Вывод::Отказ(сообщение::НеОткрытьДляЧтения);
  // Helpers only where a run can be large enough to share.
  constexpr std::size_t наименьшийРяд = 2 * Пул::НаименьшаяЧасть;
  if (делится && размер / 8 >= наименьшийРяд && потоки.чтение->ёмкость / 8 >= наименьшийРяд)
    потоки.пул = Пул::Новый(Помощников());
  потоки.запись = Писать::Открыть(выхФайл, размер);
  if (потоки.запись == nullptr) {
    delete потоки.пул;
    потоки.пул = nullptr;
    Вывод::Цепь(сообщение::НеОткрытьДляПисьма);
    Читать::Закрыть(потоки.чтение);
    ОС::Выход(1);
  }
  return потоки;
}

// Stops the helpers, cuts the output back, closes both files, prints the
// message, status 1.
[[noreturn]] void Прервать(Потоки& потоки, const char16_t* сообщение) {
  delete потоки.пул;
  потоки.пул = nullptr;
  if (потоки.имит != nullptr) потоки.имит->Остановить();
  if (потоки.запись != nullptr) Писать::Отменить(потоки.запись);
  if (потоки.чтение != nullptr) Читать::Закрыть(потоки.чтение);
  Вывод::Отказ(сообщение);
}

// Ends the process when a read or a write has failed, or when the input ran
// out while `осталось` bytes were still due.
void Проверить(Потоки& потоки, std::uint64_t осталось) {
  if (потоки.чтение->сбой || (осталось > 0 && Читать::Конец(потоки.чтение)))
    Прервать(потоки, сообщение::НеПрочитать);
  if (потоки.запись->сбой) Прервать(потоки, сообщение::НеЗаписать);
}

// The next run: after checking that nothing has failed and that the input
// still has bytes for the `осталось` blocks due, up to that many whole blocks
// (never more than a buffer) that can be read in place from the input
// buffer and written in place to the output buffer; 0 when a block straddles
// two refills of the input. The two places never overlap.
std::size_t ВзятьРяд(Потоки& потоки, std::uint64_t осталось, const std::uint8_t*& вх,
                     std::uint8_t*& вых) {
  constexpr std::size_t наибольший = Читать::РазмерБуфера / 8;
  Проверить(потоки, 8 * осталось);
  std::size_t доступно, свободно;
  вх = Читать::Окно(потоки.чтение, доступно);
  вых = Писать::Место(потоки.запись, свободно);
  std::size_t блоков = std::min({доступно / 8, свободно / 8, наибольший});
  return блоков < осталось ? блоков : static_cast<std::size_t>(осталось);
}

void ОтдатьРяд(Потоки& потоки, std::size_t блоков) {
  if (потоки.имит != nullptr) {
    std::size_t n;
    const std::uint8_t* текст =
        потоки.имит->СВхода() ? Читать::Окно(потоки.чтение, n) : Писать::Место(потоки.запись, n);
    потоки.имит->Добавить(текст, 8 * блоков);
  }
  Читать::Взять(потоки.чтение, 8 * блоков);
  Писать::Записано(потоки.запись, 8 * блоков);
}

// One block through the streams, for the straddling case.
Блок ВзятьБлок(Потоки& потоки) {
  std::uint8_t байты[8];
  Читать::Ячейки(потоки.чтение, байты, 8);
  потоки.взятый = ПрочестьБлок(байты);
  return потоки.взятый;
}

void ОтдатьБлок(Потоки& потоки, Блок N) {
  std::uint8_t байты[8];
  ЗаписатьБлок(байты, N);
  Писать::Ячейки(потоки.запись, байты, 8);
  if (потоки.имит != nullptr) {
    std::uint8_t текст[8];
    ЗаписатьБлок(текст, потоки.имит->СВхода() ? потоки.взятый : N);
    потоки.имит->Добавить(текст, 8);
  }
}

// The last 1 to 7 bytes: each is combined with the same byte of the gamma.
void ПоследнийКусок(Потоки& потоки, std::size_t r, Блок гамма) {
  Проверить(потоки, r);
  std::uint8_t вход[8], выход[8];
  Читать::Ячейки(потоки.чтение, вход, r);
  for (std::size_t k = 0; k < r; ++k)
    выход[k] = вход[k] ^ static_cast<std::uint8_t>(гамма >> (8 * k));
  Писать::Ячейки(потоки.запись, выход, r);
  if (потоки.имит != nullptr) потоки.имит->Добавить(потоки.имит->СВхода() ? вход : выход, r);
}

// Checks that the whole input was read, that the input ends there (a file
// that delivers more than its size grew, or reported a size it does not
// have) and that everything was written; closes the output and then the
// input; ends the process on any failure.
void ЗакрытьПотоки(Потоки& потоки) {
  if (потоки.чтение->сбой || потоки.чтение->фпозиция != потоки.размер ||
      !Читать::Конец(потоки.чтение))
    Прервать(потоки, сообщение::НеПрочитать);
  if (!Писать::Закрыть(потоки.запись)) Прервать(потоки, сообщение::НеЗаписать);
  Читать::Закрыть(потоки.чтение);
  delete потоки.пул;
  потоки.пул = nullptr;
}

}  // namespace

std::uint64_t РазмерВхода(const char16_t* вхФайл) {
  std::int64_t размер = Файл::Размер(вхФайл);
  if (размер == -1) Вывод::Отказ(сообщение::НетФайла);
  return размер < 0 ? 0 : static_cast<std::uint64_t>(размер);
}

void Прогнать(const char16_t* вхФайл, const char16_t* выхФайл, std::uint64_t размер,
              ИмитовставкаРядом* имит, Режим& режим) {
  Потоки потоки = ОткрытьПотоки(вхФайл, выхФайл, размер, имит, режим.делится);
  for (std::uint64_t осталось = размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(потоки, осталось, вх, вых);
    if (блоков == 0) {
      ОтдатьБлок(потоки, режим.Один(ВзятьБлок(потоки)));
      --осталось;
      continue;
    }
    // A short run, or one without helpers, stays on this thread.
    if (режим.делится && потоки.пул != nullptr && блоков >= 2 * Пул::НаименьшаяЧасть)
      потоки.пул->Выполнить(режим, вх, вых, блоков);
    else
      режим.Ряд(вх, вых, 0, блоков);
    режим.ПослеРяда(вх, вых, блоков);
    ОтдатьРяд(потоки, блоков);
    осталось -= блоков;
  }
  if (std::size_t r = размер % 8; r != 0) ПоследнийКусок(потоки, r, режим.ГаммаХвоста());
  ЗакрытьПотоки(потоки);
}
