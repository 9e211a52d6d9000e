#include "modes/common.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "cipher/kernel.h"
#include "modes/imitation.h"
#include "services/console.h"
#include "services/files.h"
#include "services/helper.h"
#include "services/messages.h"

namespace {

// The pieces of a mode whose runs share, worked on by several threads at
// once: each thread reads its piece straight into a buffer of its own,
// works it there into a second one and writes it straight out, so that the
// bytes of a piece stay in the cache of the one core that touches them. The
// reads go in the file's order, one at a time, and so do the writes with the
// insert's feed; the work between them goes on on every thread at once.
// Everything is had when it is made, or it is not made at all.
struct Конвейер {
  static constexpr std::size_t Кусок = РазмерКуска;
  static constexpr std::size_t НаибольшееЧисло = Черёд::НаибольшееЧисло;
  // Ahead of each piece the block before it; after it the tail and the one
  // byte more that finds the end.
  static constexpr std::size_t Поле = 64;
  static constexpr std::size_t Память = Поле + Кусок + Поле + Кусок;

  Помощник* помощники[НаибольшееЧисло - 1] = {};
  std::uint8_t* память[НаибольшееЧисло] = {};
  std::size_t число = 0;  // the threads, the calling one included
  Черёд* чтение = nullptr;
  Черёд* запись = nullptr;

  // As many threads as the system gives, up to `нитей`, each with its
  // buffers, and the two turns; no pipeline at all when fewer than two
  // threads or either turn cannot be had.
  static Конвейер* Новый(std::size_t нитей) {
    auto* к = new (std::nothrow) Конвейер;
    if (к == nullptr) return nullptr;
    нитей = std::min(нитей, НаибольшееЧисло);
    while (к->число < нитей && (к->память[к->число] = new (std::nothrow) std::uint8_t[Память]) &&
           (к->число == 0 || (к->помощники[к->число - 1] = Помощник::Новый()) != nullptr))
      ++к->число;
    if (к->число >= 2) {
      к->чтение = new (std::nothrow) Черёд(к->число);
      к->запись = new (std::nothrow) Черёд(к->число);
    }
    if (к->чтение == nullptr || к->запись == nullptr) {
      delete к;
      return nullptr;
    }
    return к;
  }
  ~Конвейер() {
    for (Помощник* п : помощники) delete п;
    for (std::uint8_t* п : память) delete[] п;
    delete чтение;
    delete запись;
  }
};

// The threads that work a mode's pieces: one per processor the process may
// use, up to the pipeline's most and to what the kernel needs to keep the
// writes busy.
std::size_t Нитей() {
  std::size_t нитей = std::min<std::size_t>(ОС::Процессоров(), Конвейер::НаибольшееЧисло);
  const std::size_t ядру = НитейЯдра();
  return ядру != 0 ? std::min(нитей, ядру) : нитей;
}

struct Потоки {
  Читать::ОписаниеПотока* чтение = nullptr;
  Писать::ОписаниеПотока* запись = nullptr;
  std::uint64_t размер = 0;           // bytes the input must deliver
  ИмитовставкаРядом* имит = nullptr;  // fed the plaintext as it passes
  Конвейер* конвейер = nullptr;       // the threads of a mode's pieces
  Блок взятый = 0;                    // the block ВзятьБлок read last
};

// Obtains the threads of a mode whose runs share, opens the input, then
// creates the output: everything the run needs is had before the output is
// emptied. Ends the process on failure.
Потоки ОткрытьПотоки(const Прогон& прогон, std::uint64_t размер, bool делится) {
  Потоки потоки;
  потоки.размер = размер;
  потоки.имит = прогон.имит;
  // Threads only where the file has pieces enough to share.
  if (делится && размер >= 2 * Конвейер::Кусок) потоки.конвейер = Конвейер::Новый(Нитей());
  // The pieces are read straight; only the last 1 to 7 bytes are buffered.
  const bool прямо = потоки.конвейер != nullptr;
  потоки.чтение = Читать::Открыть(прогон.вход, прямо);
  if (потоки.чтение == nullptr) {
    delete потоки.конвейер;
    Вывод::Отказ(сообщение::НеОткрытьДляЧтения);
  }
  потоки.запись = Писать::Открыть(прогон.вывод, прямо ? размер % 8 : размер);
  if (потоки.запись == nullptr) {
    delete потоки.конвейер;
    потоки.конвейер = nullptr;
    Вывод::Цепь(сообщение::НеОткрытьДляПисьма);
    Читать::Закрыть(потоки.чтение);
    ОС::Выход(1);
  }
  return потоки;
}

// Stops the helpers, cuts the output back, closes both files, prints the
// message, status 1.
[[noreturn]] void Прервать(Потоки& потоки, const char16_t* сообщение) {
  delete потоки.конвейер;
  потоки.конвейер = nullptr;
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
  delete потоки.конвейер;
  потоки.конвейер = nullptr;
}

// What the threads of the pipeline share: under the read turn the place in
// the file and the input block before the next piece, under the write turn
// the output and the insert.
struct Ход {
  Потоки& потоки;
  Режим& режим;
  std::uint64_t целых;  // bytes of whole blocks
  std::size_t хвост;    // the last 1 to 7 bytes, or none
  std::uint64_t прочитано = 0;
  std::uint8_t прежний[8] = {};    // the last input block read
  std::uint8_t последние[8] = {};  // the last 1 to 7 bytes, read with the last piece
  std::atomic<bool> стоп{false};   // a read or a write failed: no more pieces

  // The pieces нить, нить + число, … of the file, each read in turn, worked
  // in this thread's buffers, fed to the insert and written in turn.
  void Работать(std::size_t нить) {
    Конвейер& к = *потоки.конвейер;
    std::uint8_t* вх = к.память[нить] + Конвейер::Поле;
    std::uint8_t* вых = вх + Конвейер::Кусок + Конвейер::Поле;
    for (std::uint64_t номер = нить;; номер += к.число) {
      к.чтение->Ждать(номер);
      const std::uint64_t начало = прочитано;
      const std::size_t байтов =
          static_cast<std::size_t>(std::min<std::uint64_t>(Конвейер::Кусок, целых - начало));
      const bool есть = байтов > 0 && !стоп.load();
      if (есть) Прочесть(вх, байтов, начало + байтов == целых);
      const bool прочтён = есть && !стоп.load();
      к.чтение->Передать(номер);
      // No piece after this one: the turns of the others are done with.
      if (!прочтён) return;
      режим.Ряд(вх, вых, начало / 8, байтов / 8);
      к.запись->Ждать(номер);
      if (!стоп.load()) {
        if (потоки.имит != nullptr) потоки.имит->Добавить(потоки.имит->СВхода() ? вх : вых, байтов);
        Писать::Прямо(потоки.запись, вых, байтов);
        if (потоки.запись->сбой) стоп.store(true);
      }
      к.запись->Передать(номер);
    }
  }

  // The piece of `байтов` bytes at `прочитано`, in its turn, with the block
  // before it ahead of it. The last piece asks for the tail and one byte
  // more, which the end of the file must refuse: a file that gives fewer
  // bytes than due shrank, one that gives more grew.
  void Прочесть(std::uint8_t* вх, std::size_t байтов, bool последний) {
    std::memcpy(вх - 8, прежний, 8);
    const std::size_t ждём = байтов + (последний ? хвост : 0);
    const std::size_t получено = Читать::Прямо(потоки.чтение, вх, ждём + (последний ? 1 : 0));
    if (получено != ждём) {
      Читать::ОтметитьСбой(потоки.чтение);
      стоп.store(true);
      return;
    }
    std::memcpy(прежний, вх + байтов - 8, 8);
    if (последний) std::memcpy(последние, вх + байтов, хвост);
    прочитано += байтов;
  }
};

// One thread's share of the pipeline, handed to a helper.
struct Доля {
  Ход* ход;
  std::size_t нить;
  void operator()() const { ход->Работать(нить); }
};

// The whole input through the pipeline: the pieces on every thread, then
// the last 1 to 7 bytes on this one.
void ПрогнатьКусками(Потоки& потоки, Режим& режим) {
  Ход ход{потоки, режим, потоки.размер / 8 * 8, static_cast<std::size_t>(потоки.размер % 8)};
  Конвейер& к = *потоки.конвейер;
  Доля доли[Конвейер::НаибольшееЧисло];
  for (std::size_t i = 1; i < к.число; ++i) {
    доли[i] = {&ход, i};
    к.помощники[i - 1]->Начать(доли[i]);
  }
  ход.Работать(0);
  for (std::size_t i = 1; i < к.число; ++i) к.помощники[i - 1]->Дождаться();
  if (потоки.чтение->сбой) Прервать(потоки, сообщение::НеПрочитать);
  if (потоки.запись->сбой) Прервать(потоки, сообщение::НеЗаписать);
  режим.ПослеРяда(ход.прежний, ход.целых / 8);
  if (ход.хвост == 0) return;
  const Блок гамма = режим.ГаммаХвоста();
  std::uint8_t выход[8];
  for (std::size_t k = 0; k < ход.хвост; ++k)
    выход[k] = ход.последние[k] ^ static_cast<std::uint8_t>(гамма >> (8 * k));
  Писать::Ячейки(потоки.запись, выход, ход.хвост);
  if (потоки.имит != nullptr)
    потоки.имит->Добавить(потоки.имит->СВхода() ? ход.последние : выход, ход.хвост);
}

}  // namespace

std::uint64_t РазмерВхода(const char16_t* вхФайл) {
  std::int64_t размер = Файл::Размер(вхФайл);
  if (размер == -1) Вывод::Отказ(сообщение::НетФайла);
  return размер < 0 ? 0 : static_cast<std::uint64_t>(размер);
}

void Прогнать(const Прогон& прогон, std::uint64_t размер, Режим& режим) {
  Потоки потоки = ОткрытьПотоки(прогон, размер, режим.делится);
  if (потоки.конвейер != nullptr) {
    ПрогнатьКусками(потоки, режим);
    ЗакрытьПотоки(потоки);
    return;
  }
  for (std::uint64_t осталось = размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(потоки, осталось, вх, вых);
    if (блоков == 0) {
      ОтдатьБлок(потоки, режим.Один(ВзятьБлок(потоки)));
      --осталось;
      continue;
    }
    режим.Ряд(вх, вых, 0, блоков);
    режим.ПослеРяда(вх + 8 * (блоков - 1), блоков);
    ОтдатьРяд(потоки, блоков);
    осталось -= блоков;
  }
  if (std::size_t r = размер % 8; r != 0) ПоследнийКусок(потоки, r, режим.ГаммаХвоста());
  ЗакрытьПотоки(потоки);
}
