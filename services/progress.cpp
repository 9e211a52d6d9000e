#include "services/progress.h"

#include <atomic>
#include <new>

#include "os/os.h"
#include "os/sync.h"
#include "services/helper.h"

namespace Прогресс {

namespace {

// Appends ASCII while it has room.
struct Сборка {
  char* куда;
  std::size_t длина = 0;
  void Знак(char з) {
    if (длина < ОС::НаибольшаяСтрока) куда[длина++] = з;
  }
  void Текст(const char* т) {
    while (*т != 0) Знак(*т++);
  }
  // At least `ширина` digits, zeros ahead.
  void Число(std::uint64_t ч, int ширина = 1) {
    char цифры[20];
    int n = 0;
    do цифры[n++] = static_cast<char>('0' + ч % 10);
    while ((ч /= 10) != 0);
    while (n < ширина) цифры[n++] = '0';
    while (n > 0) Знак(цифры[--n]);
  }
  // A count of bytes in binary units: "512 B", "1.5 GiB" (tenths cut, not
  // rounded, so that a unit never shows 1024.0).
  void Байты(std::uint64_t ч) {
    static const char* const единицы[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (ч < 1024) {
      Число(ч);
      Текст(" B");
      return;
    }
    int степень = 0;
    while (степень + 1 < 6 && ч >> (10 * (степень + 2)) != 0) ++степень;
    const std::uint64_t единица = std::uint64_t{1} << (10 * (степень + 1));
    Число(ч / единица);
    Знак('.');
    Число(ч % единица * 10 / единица);
    Знак(' ');
    Текст(единицы[степень]);
  }
  // Seconds as M:SS or H:MM:SS.
  void Время(std::uint64_t секунд) {
    if (секунд >= 3600) {
      Число(секунд / 3600);
      Знак(':');
      Число(секунд / 60 % 60, 2);
    } else {
      Число(секунд / 60);
    }
    Знак(':');
    Число(секунд % 60, 2);
  }
};

// The fields a line has; each narrower form leaves one more out.
struct Поля {
  bool скорость, всего, осталось;
};

std::size_t Собрать(char* куда, std::uint64_t сделано, std::uint64_t всего,
                    std::uint64_t миллисекунд, Поля поля) {
  Сборка с{куда};
  const bool известно = всего != Неизвестно && всего > 0 && сделано <= всего;
  // Per second over the whole run; none before its first millisecond.
  const double скорость =
      миллисекунд > 0 ? static_cast<double>(сделано) * 1000 / static_cast<double>(миллисекунд) : 0;
  if (известно) {
    const auto доля =
        static_cast<unsigned>(static_cast<double>(сделано) * 100 / static_cast<double>(всего));
    if (доля < 100) с.Знак(' ');
    if (доля < 10) с.Знак(' ');
    с.Число(доля);
    с.Текст("%  ");
  }
  с.Байты(сделано);
  if (известно && поля.всего) {
    с.Текст(" / ");
    с.Байты(всего);
  }
  if (поля.скорость) {
    с.Текст("  ");
    с.Байты(скорость < 1.8e19 ? static_cast<std::uint64_t>(скорость) : UINT64_MAX);
    с.Текст("/s");
  }
  if (известно && поля.осталось) {
    с.Текст("  ");
    // Rounded up, so that it reads 0:00 only at the very end; unknown
    // before the first byte, and past 99999 hours.
    const double осталось = скорость > 0 ? static_cast<double>(всего - сделано) / скорость : -1;
    if (осталось >= 0 && осталось < 99999.0 * 3600) {
      auto секунд = static_cast<std::uint64_t>(осталось);
      if (static_cast<double>(секунд) < осталось) ++секунд;
      с.Время(секунд);
    } else {
      с.Текст("--:--");
    }
    с.Текст(" left");
  }
  return с.длина;
}

}  // namespace

std::size_t Строка(char* куда, std::uint64_t сделано, std::uint64_t всего,
                   std::uint64_t миллисекунд, std::size_t ширина) {
  if (ширина < НаименьшаяСтрока) return 0;
  // Of the fields, the speed goes first, then the total, then the time left.
  static const Поля формы[] = {
      {true, true, true}, {false, true, true}, {false, false, true}, {false, false, false}};
  for (const Поля& поля : формы)
    if (const std::size_t n = Собрать(куда, сделано, всего, миллисекунд, поля); n <= ширина)
      return n;
  return 0;
}

// The count is the stream's to add to and the thread's to read; the rest
// is set before the thread starts, but for стоп, under the lock.
struct Показ {
  std::atomic<std::uint64_t> сделано{0};
  std::uint64_t всего = 0;
  std::uint64_t начало = 0;  // ОС::Миллисекунды at the start
  ОС::Замок м;
  ОС::Условие сигнал;
  bool стоп = false;
  Помощник* нить = nullptr;

  // The thread's work: sleeps a second, then draws the line every tenth of
  // a second until it is stopped.
  void Работа() {
    constexpr std::uint64_t первый = 1000, между = 100;
    std::uint64_t следующий = начало + первый;
    const ОС::Взятый взятый(м);
    for (;;) {
      std::uint64_t сейчас = ОС::Миллисекунды();
      for (; !стоп && сейчас < следующий; сейчас = ОС::Миллисекунды())
        сигнал.Ждать(м, static_cast<unsigned>(следующий - сейчас));
      if (стоп) return;
      char строка[ОС::НаибольшаяСтрока];
      const std::size_t длина = Строка(строка, сделано.load(std::memory_order_relaxed), всего,
                                       сейчас - начало, ОС::ШиринаСтроки());
      ОС::ПоказатьСтроку(строка, длина);
      следующий = сейчас + между;
    }
  }

  struct Вызов {
    Показ* показ;
    void operator()() const { показ->Работа(); }
  };
  const Вызов вызов{this};
};

Показ* Начать(std::uint64_t всего) {
  if (!ОС::ОшибкиНаТерминале()) return nullptr;
  auto* показ = new (std::nothrow) Показ;
  if (показ == nullptr) return nullptr;
  показ->нить = Помощник::Новый();
  if (показ->нить == nullptr) {
    delete показ;
    return nullptr;
  }
  показ->всего = всего;
  показ->начало = ОС::Миллисекунды();
  ОС::ОткрытьСтроку();
  показ->нить->Начать(показ->вызов);
  return показ;
}

void Добавить(Показ* показ, std::uint64_t n) {
  if (показ != nullptr) показ->сделано.fetch_add(n, std::memory_order_relaxed);
}

void Окончить(Показ*& показ) {
  if (показ == nullptr) return;
  {
    const ОС::Взятый взятый(показ->м);
    показ->стоп = true;
    показ->сигнал.Разбудить();
  }
  показ->нить->Дождаться();
  ОС::СтеретьСтроку();
  delete показ->нить;
  delete показ;
  показ = nullptr;
}

}  // namespace Прогресс
