#include "modes/common.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "services/console.h"
#include "services/messages.h"

// Helper threads for the parallel modes, living as long as one mode's run:
// each takes part `номер` of the run that the calling thread publishes, and
// the calling thread works part 0 and waits for the rest.
struct Пул {
  // Parts below this stay with the calling thread: the hand-over would cost
  // more than it saves.
  static constexpr std::size_t НаименьшаяЧасть = 8192;

  std::vector<std::thread> нити;
  std::mutex м;
  std::condition_variable задание, сделано;
  const РаботаРяда* работа = nullptr;
  std::size_t блоков = 0, частей = 0, осталось = 0;
  std::uint64_t поколение = 0;
  bool стоп = false;

  // As many helpers as the system gives, up to `помощников`; none, and no
  // pool, when it gives none.
  static Пул* Новый(std::size_t помощников) {
    if (помощников == 0) return nullptr;
    auto* пул = new (std::nothrow) Пул;
    if (пул == nullptr) return nullptr;
    try {
      пул->нити.reserve(помощников);
      for (std::size_t i = 1; i <= помощников; ++i)
        пул->нити.emplace_back([пул, i] { пул->Помощник(i); });
    } catch (...) {
    }
    if (пул->нити.empty()) {
      delete пул;
      return nullptr;
    }
    return пул;
  }
  ~Пул() {
    {
      std::lock_guard замок(м);
      стоп = true;
    }
    задание.notify_all();
    for (std::thread& нить : нити) нить.join();
  }

  std::size_t Начало(std::size_t часть) const { return блоков * часть / частей; }

  void Помощник(std::size_t номер) {
    std::uint64_t видел = 0;
    std::unique_lock замок(м);
    for (;;) {
      задание.wait(замок, [&] { return стоп || поколение != видел; });
      if (стоп) return;
      видел = поколение;
      if (номер >= частей) continue;
      замок.unlock();
      (*работа)(Начало(номер), Начало(номер + 1) - Начало(номер));
      замок.lock();
      if (--осталось == 0) сделано.notify_one();
    }
  }

  void Выполнить(std::size_t n, const РаботаРяда& что) {
    std::size_t части = std::min(нити.size() + 1, std::max<std::size_t>(1, n / НаименьшаяЧасть));
    if (части == 1) {
      что(0, n);
      return;
    }
    {
      std::lock_guard замок(м);
      работа = &что;
      блоков = n;
      частей = части;
      осталось = части - 1;
      ++поколение;
    }
    задание.notify_all();
    что(0, Начало(1));
    std::unique_lock замок(м);
    сделано.wait(замок, [&] { return осталось == 0; });
  }
};

namespace {

// The threads that share a run: one per processor the process may use, at
// most four in all; more gain little once the system calls and copies of the
// streams dominate.
std::size_t Помощников() {
  unsigned нитей = ОС::Процессоров();
  return нитей <= 1 ? 0 : std::min<std::size_t>(нитей, 4) - 1;
}

void ОстановитьПомощников(Потоки& п) {
  delete п.пул;
  п.пул = nullptr;
  if (п.имит != nullptr) п.имит->Остановить();
}

}  // namespace

std::uint64_t РазмерВхода(const char16_t* вхФайл) {
  std::int64_t размер = Файл::Размер(вхФайл);
  if (размер == -1) Вывод::Отказ(сообщение::НетФайла);
  return размер < 0 ? 0 : static_cast<std::uint64_t>(размер);
}

Потоки ОткрытьПотоки(const char16_t* вхФайл, const char16_t* выхФайл, std::uint64_t размер,
                     ИмитовставкаРядом* имит, bool параллельно) {
  Потоки п;
  п.размер = размер;
  п.имит = имит;
  п.чп = Читать::Открыть(вхФайл);
  if (п.чп == nullptr) Вывод::Отказ(сообщение::НеОткрытьДляЧтения);
  // Helpers only where a run can be large enough to share.
  constexpr std::size_t наименьшийРяд = 2 * Пул::НаименьшаяЧасть;
  if (параллельно && размер / 8 >= наименьшийРяд && п.чп->ёмкость / 8 >= наименьшийРяд)
    п.пул = Пул::Новый(Помощников());
  п.пп = Писать::Открыть(выхФайл, размер);
  if (п.пп == nullptr) {
    delete п.пул;
    п.пул = nullptr;
    Вывод::Цепь(сообщение::НеОткрытьДляПисьма);
    Читать::Закрыть(п.чп);
    ОС::Выход(1);
  }
  return п;
}

void Прервать(Потоки& п, const char16_t* сообщение) {
  ОстановитьПомощников(п);
  if (п.пп != nullptr) Писать::Отменить(п.пп);
  if (п.чп != nullptr) Читать::Закрыть(п.чп);
  Вывод::Отказ(сообщение);
}

void Проверить(Потоки& п, std::uint64_t осталось) {
  if (п.чп->сбой || (осталось > 0 && Читать::Конец(п.чп))) Прервать(п, сообщение::НеПрочитать);
  if (п.пп->сбой) Прервать(п, сообщение::НеЗаписать);
}

std::size_t ВзятьРяд(Потоки& п, std::uint64_t осталось, const std::uint8_t*& вх,
                     std::uint8_t*& вых) {
  Проверить(п, 8 * осталось);
  std::size_t доступно, свободно;
  вх = Читать::Окно(п.чп, доступно);
  вых = Писать::Место(п.пп, свободно);
  std::size_t блоков = (доступно < свободно ? доступно : свободно) / 8;
  if (блоков > НаибольшийРяд) блоков = НаибольшийРяд;
  return блоков < осталось ? блоков : static_cast<std::size_t>(осталось);
}

void ОтдатьРяд(Потоки& п, std::size_t блоков) {
  if (п.имит != nullptr) {
    std::size_t n;
    const std::uint8_t* текст = п.имит->СВхода() ? Читать::Окно(п.чп, n) : Писать::Место(п.пп, n);
    п.имит->Добавить(текст, 8 * блоков);
  }
  Читать::Взять(п.чп, 8 * блоков);
  Писать::Записано(п.пп, 8 * блоков);
}

void Параллельно(Потоки& п, std::size_t блоков, const РаботаРяда& работа) {
  if (блоков < 2 * Пул::НаименьшаяЧасть || п.пул == nullptr) {
    работа(0, блоков);
    return;
  }
  п.пул->Выполнить(блоков, работа);
}

Блок ВзятьБлок(Потоки& п) {
  std::uint8_t байты[8];
  Читать::Ячейки(п.чп, байты, 8);
  п.взятый = ПрочестьБлок(байты);
  return п.взятый;
}

void ОтдатьБлок(Потоки& п, Блок N) {
  std::uint8_t байты[8];
  ЗаписатьБлок(байты, N);
  Писать::Ячейки(п.пп, байты, 8);
  if (п.имит != nullptr) {
    std::uint8_t текст[8];
    ЗаписатьБлок(текст, п.имит->СВхода() ? п.взятый : N);
    п.имит->Добавить(текст, 8);
  }
}

void ПоследнийКусок(Потоки& п, std::size_t r, Блок гамма) {
  Проверить(п, r);
  std::uint8_t вход[8], выход[8];
  Читать::Ячейки(п.чп, вход, r);
  for (std::size_t k = 0; k < r; ++k)
    выход[k] = вход[k] ^ static_cast<std::uint8_t>(гамма >> (8 * k));
  Писать::Ячейки(п.пп, выход, r);
  if (п.имит != nullptr) п.имит->Добавить(п.имит->СВхода() ? вход : выход, r);
}

void ЗакрытьПотоки(Потоки& п) {
  if (п.чп->сбой || п.чп->фпозиция != п.размер || !Читать::Конец(п.чп))
    Прервать(п, сообщение::НеПрочитать);
  if (!Писать::Закрыть(п.пп)) Прервать(п, сообщение::НеЗаписать);
  Читать::Закрыть(п.чп);
  delete п.пул;
  п.пул = nullptr;
}
