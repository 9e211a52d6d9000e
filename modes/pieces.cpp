// The run driver's pieces' path: the pieces of a mode whose runs share,
// worked on by several threads at once. Each thread reads its piece straight
// into a buffer of its own, works it there into a second one and writes it
// straight out, so that the bytes of a piece stay in the cache of the one
// core that touches them. The reads go in the file's order, one at a time,
// and so do the writes with the insert's feed; the work between them goes on
// on every thread at once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "cipher/kernel.h"
#include "modes/paths.h"
#include "os/os.h"
#include "services/files.h"
#include "services/helper.h"

// Everything is had when it is made, or it is not made at all.
struct Конвейер {
  static constexpr std::size_t НаибольшееЧисло = Черёд::НаибольшееЧисло;
  // Ahead of each piece the block before it; after it the tail and the one
  // byte more that finds the end.
  static constexpr std::size_t Поле = 64;

  // The first touch of one thread's buffers: a page new to the process costs
  // far more than copying it, so each thread has its own pages on its own,
  // all of them at once, before the first piece is read.
  struct Касание {
    std::uint8_t* где = nullptr;
    std::size_t сколько = 0;
    void operator()() const { std::memset(где, 0, сколько); }
  };

  std::size_t кусок = РазмерКуска;  // the bytes of each piece but the last
  Помощник* помощники[НаибольшееЧисло - 1] = {};
  std::uint8_t* память[НаибольшееЧисло] = {};
  Касание касания[НаибольшееЧисло] = {};
  std::size_t число = 0;  // the threads, the calling one included
  Черёд* чтение = nullptr;
  Черёд* запись = nullptr;
  // With the mode's заготовка: the turn of Заготовить, after the read's, so
  // that one piece is made ready while the next is read; and the threads'
  // places, one after another, each of `место` bytes, on the list of key
  // material while they are had.
  Черёд* заготовка = nullptr;
  std::uint8_t* места = nullptr;
  std::size_t место = 0;
  ОхранаКлюча охрана;

  std::uint8_t* Место(std::size_t нить) const {
    return места != nullptr ? места + нить * место : nullptr;
  }

  ~Конвейер() {
    for (Помощник* п : помощники) delete п;
    for (std::uint8_t* п : память) delete[] п;
    delete чтение;
    delete запись;
    delete заготовка;
    if (места != nullptr) {
      СнятьОхрану(охрана, ОС::Стереть);
      operator delete[](места, std::align_val_t{64}, std::nothrow);
    }
  }
};

namespace {

// The smallest piece of a shorter file: its turns still few next to its
// work. A file has its pieces of this size up to РазмерКуска, about
// КусковФайлаНаНить a thread, so that the buffers' pages, touched once each,
// and the last piece, which no other thread shares, are small next to it.
constexpr std::size_t НаименьшийКусок = std::min<std::size_t>(РазмерКуска, std::size_t{64} << 10);
constexpr std::uint64_t КусковФайлаНаНить = 16;
// The share of each of the kernel's threads below which a file is short.
constexpr std::uint64_t НаДолюНити = std::uint64_t{4} << 20;

// What the threads of the pipeline share: under the read turn the place in
// the file and the input block before the next piece, under the write turn
// the output and the insert.
struct Ход {
  Концы& концы;
  Конвейер& к;
  Режим& режим;
  std::uint64_t целых;  // a file's bytes of whole blocks (a stream's come as they come)
  std::size_t хвост;    // the last 1 to 7 bytes, or none; a stream's known at its end
  bool канал;           // read to its end: a short piece is the last
  bool конец = false;   // the stream's last piece is read
  std::uint64_t прочитано = 0;
  std::uint8_t прежний[8] = {};    // the last input block read
  std::uint8_t последние[8] = {};  // the last 1 to 7 bytes, read with the last piece
  std::atomic<bool> стоп{false};   // a read or a write failed: no more pieces

  // The pieces нить, нить + число, … of the file, each read in turn, worked
  // in this thread's buffers, fed to the insert and written in turn.
  void Работать(std::size_t нить) {
    std::uint8_t* вх = к.память[нить] + Конвейер::Поле;
    std::uint8_t* вых = вх + к.кусок + Конвейер::Поле;
    std::uint8_t* место = к.Место(нить);
    for (std::uint64_t номер = нить;; номер += к.число) {
      к.чтение->Ждать(номер);
      const std::uint64_t начало = прочитано;
      const std::size_t байтов = стоп.load() ? 0 : канал ? ИзПотока(вх) : ИзФайла(вх);
      const bool прочтён = байтов > 0 && !стоп.load();
      к.чтение->Передать(номер);
      // No piece after this one: the turns of the others are done with.
      // The pieces read come first in the file, so only their threads take
      // the turn of Заготовить, in the same order.
      if (!прочтён) return;
      if (место != nullptr) {
        к.заготовка->Ждать(номер);
        режим.Заготовить(вх, начало / 8, байтов / 8, место);
        к.заготовка->Передать(номер);
      }
      режим.Ряд(вх, вых, начало / 8, байтов / 8, место);
      к.запись->Ждать(номер);
      if (!стоп.load()) {
        ПодатьИмитовставке(концы, вх, вых, байтов);
        Писать::Прямо(концы.запись, вых, байтов);
        if (концы.запись->сбой) стоп.store(true);
      }
      к.запись->Передать(номер);
    }
  }

  // The next piece of the file at `прочитано`, in its turn: its bytes of
  // whole blocks, 0 when none is left or the read failed. The last piece
  // asks for the tail and one byte more, which the end of the file must
  // refuse: a file that gives fewer bytes than due shrank, one that gives
  // more grew.
  std::size_t ИзФайла(std::uint8_t* вх) {
    const std::size_t байтов =
        static_cast<std::size_t>(std::min<std::uint64_t>(к.кусок, целых - прочитано));
    if (байтов == 0) return 0;
    const bool последний = прочитано + байтов == целых;
    const std::size_t ждём = байтов + (последний ? хвост : 0);
    const std::size_t получено = Читать::Прямо(концы.чтение, вх, ждём + (последний ? 1 : 0));
    if (получено != ждём) {
      Читать::ОтметитьСбой(концы.чтение);
      стоп.store(true);
      return 0;
    }
    return Принять(вх, байтов, последний);
  }

  // The next piece of a stream, as full as it comes: the first that comes
  // short is the last, and its last 1 to 7 bytes are the tail.
  std::size_t ИзПотока(std::uint8_t* вх) {
    if (конец) return 0;
    const std::size_t получено = Читать::Прямо(концы.чтение, вх, к.кусок);
    if (концы.чтение->сбой) {
      стоп.store(true);
      return 0;
    }
    if (получено < к.кусок) {
      конец = true;
      хвост = получено % 8;
    }
    return Принять(вх, получено - хвост, конец);
  }

  // A piece of `байтов` bytes read at `вх`, with the tail after it when it
  // is the last: the block before it goes ahead of it, its own last block is
  // kept for the next.
  std::size_t Принять(std::uint8_t* вх, std::size_t байтов, bool последний) {
    if (последний) std::memcpy(последние, вх + байтов, хвост);
    if (байтов == 0) return 0;
    std::memcpy(вх - 8, прежний, 8);
    std::memcpy(прежний, вх + байтов - 8, 8);
    прочитано += байтов;
    return байтов;
  }
};

// One thread's share of the pipeline, handed to a helper, which then wipes
// what the runs left on its stack.
struct Доля {
  Ход* ход;
  std::size_t нить;
  void operator()() const {
    ход->Работать(нить);
    СтеретьСтек(ОС::Стереть);
  }
};

}  // namespace

std::uint64_t НаименьшийОбщий(std::size_t нитей) {
#ifdef GOST89_PIECE
  static_cast<void>(нитей);
  return 2 * РазмерКуска;
#else
  // The kernels that name their threads are the wide ones (bench/README.md);
  // their threads need 32 pieces among them, and pay from 8 on whatever
  // their number; two from 4 (their turns few and fast).
  constexpr std::uint64_t кусковНаНити = 32, кусковНаибольше = 8, кусковДвум = 4;
  if (НитейЯдра() == 0) return 2 * РазмерКуска;
  if (нитей == 2) return кусковДвум * РазмерКуска;
  return std::min((кусковНаНити + нитей - 1) / нитей, кусковНаибольше) * РазмерКуска;
#endif
}

РазмерыКонвейера ВыбратьКонвейер(std::uint64_t размер) {
  const std::size_t процессоров = ОС::Процессоров();
  std::size_t нитей = std::min<std::size_t>(процессоров, Конвейер::НаибольшееЧисло);
  // A short file, of less than 4 MiB a thread, may take fewer.
  if (const std::size_t ядру = НитейЯдра(); ядру != 0)
    нитей = std::min(нитей, НитейЯдра(размер < ядру * НаДолюНити));
  while (нитей >= 2 && размер < НаименьшийОбщий(нитей)) --нитей;
  if (нитей < 2) return {};
  // With no processor to spare each one works a thread, and the buffers'
  // fresh pages and the cache they take come out of the threads' time:
  // twice the pieces a thread, of half the size at most (bench/README.md).
  const bool запас = нитей < процессоров;
  const std::size_t наибольший = запас ? РазмерКуска : std::max(НаименьшийКусок, РазмерКуска / 2);
  const std::uint64_t кусков = запас ? КусковФайлаНаНить : 2 * КусковФайлаНаНить;
  std::size_t кусок = НаименьшийКусок;
  while (кусок < наибольший && 2 * кусок * нитей * кусков <= размер) кусок *= 2;
  return {нитей, std::min(кусок, наибольший)};
}

Конвейер* НовыйКонвейер(std::size_t заготовка, РазмерыКонвейера размеры) {
  const std::size_t нитей = размеры.нитей;
  auto* к = new (std::nothrow) Конвейер;
  if (к == nullptr) return nullptr;
  к->кусок = размеры.кусок;
  const std::size_t память = Конвейер::Поле + к->кусок + Конвейер::Поле + к->кусок;
  std::size_t буферов = 0;
  while (буферов < нитей && (к->память[буферов] = new (std::nothrow) std::uint8_t[память]))
    ++буферов;
  // The helpers' threads start at once, each on a processor that may first
  // have to be woken, and each then touches its buffers while this thread
  // touches its own and the files are opened.
  к->число = буферов > 1 ? 1 + Помощник::Новые(к->помощники, буферов - 1) : буферов;
  for (std::size_t i = 1; i < к->число; ++i) {
    к->касания[i] = {к->память[i], память};
    к->помощники[i - 1]->Начать(к->касания[i]);
  }
  if (к->число >= 2) Конвейер::Касание{к->память[0], память}();
  if (к->число >= 2) {
    к->чтение = new (std::nothrow) Черёд(к->число);
    к->запись = new (std::nothrow) Черёд(к->число);
  }
  if (к->чтение != nullptr && к->запись != nullptr && заготовка > 0) {
    к->заготовка = new (std::nothrow) Черёд(к->число);
    к->место = (заготовка + 63) / 64 * 64;
    к->места = static_cast<std::uint8_t*>(operator new[](к->число * к->место, std::align_val_t{64},
                                                         std::nothrow));
    if (к->места != nullptr) Охранять(к->охрана, к->места, к->число * к->место);
  }
  if (к->чтение == nullptr || к->запись == nullptr ||
      (заготовка > 0 && (к->заготовка == nullptr || к->места == nullptr))) {
    delete к;
    return nullptr;
  }
  return к;
}

void УдалитьКонвейер(Конвейер* конвейер) {
  delete конвейер;
}

void ПрогнатьКусками(Концы& концы, Конвейер* конвейер, Режим& режим) {
  Ход ход{концы,
          *конвейер,
          режим,
          концы.размер / 8 * 8,
          static_cast<std::size_t>(концы.размер % 8),
          концы.канал};
  Конвейер& к = *конвейер;
  Доля доли[Конвейер::НаибольшееЧисло];
  for (std::size_t i = 1; i < к.число; ++i) {
    доли[i] = {&ход, i};
    к.помощники[i - 1]->Дождаться();
    к.помощники[i - 1]->НачатьПоследнюю(доли[i]);
  }
  ход.Работать(0);
  for (std::size_t i = 1; i < к.число; ++i) к.помощники[i - 1]->Дождаться();
  // The threads are done: the failure of any of their reads or writes ends
  // the run below, with no pipeline left.
  УдалитьКонвейер(конвейер);
  Проверить(концы, 0);
  режим.ПослеРяда(ход.прежний, ход.прочитано / 8);
  if (ход.хвост != 0) ОтдатьХвост(концы, режим, ход.последние, ход.хвост);
}
