#include "services/helper.h"

#include <chrono>
#include <new>
#include <system_error>

#include "os/os.h"

Помощник* Помощник::Создать() {
  auto* помощник = new (std::nothrow) Помощник;
  if (помощник == nullptr) return nullptr;
  try {
    помощник->нить = std::thread([помощник] { помощник->Работа(); });
  } catch (...) {  // no thread, or no memory for one
    delete помощник;
    return nullptr;
  }
  return помощник;
}

void Помощник::ДождатьсяНачала() {
  ОС::Взятый замок(м);
  ОС::ЖдатьПока(сигнал, м, [&] { return начата; });
}

Помощник* Помощник::Новый() {
  Помощник* помощник = Создать();
  if (помощник != nullptr) помощник->ДождатьсяНачала();
  return помощник;
}

std::size_t Помощник::Новые(Помощник** куда, std::size_t число) {
  std::size_t создано = 0;
  while (создано < число && (куда[создано] = Создать()) != nullptr) ++создано;
  return создано;
}

Помощник::~Помощник() {
  Дождаться();
  if (нить.joinable()) {
    {
      ОС::Взятый замок(м);
      стоп = true;
    }
    сигнал.РазбудитьВсех();
    нить.join();
  }
}

void Помощник::Поручить(Задача что, bool последняя) {
  ждёт = true;
  {
    ОС::Взятый замок(м);
    задача = что;
    задано = true;
    if (последняя) стоп = true;
  }
  сигнал.РазбудитьВсех();
}

void Помощник::Начать(Задача что) {
  Поручить(что, false);
}

void Помощник::НачатьПоследнюю(Задача что) {
  Поручить(что, true);
}

void Помощник::Дождаться() {
  if (!ждёт) return;
  ждёт = false;
  ОС::Взятый замок(м);
  ОС::ЖдатьПока(сигнал, м, [&] { return !задано; });
}

void Помощник::Работа() {
  ОС::Взятый замок(м);
  начата = true;
  сигнал.РазбудитьВсех();
  for (;;) {
    ОС::ЖдатьПока(сигнал, м, [&] { return стоп || задано; });
    if (!задано) return;
    const Задача что = задача;
    м.Отдать();
    что();
    м.Взять();
    задано = false;
    сигнал.РазбудитьВсех();
  }
}

Черёд::Черёд(std::size_t число_) : число(число_) {}

namespace {

// A pause of the processor inside a spin.
inline void Переждать() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The longest spin before the thread sleeps after all: several writes of a
// piece, when a write is slow (a disk that cannot keep up).
constexpr auto НаибольшееВращение = std::chrono::milliseconds(2);

}  // namespace

void Черёд::Ждать(std::uint64_t номер) {
  Дождаться(номер);
  слоты[номер % число].процессор.store(ОС::Процессор(), std::memory_order_relaxed);
}

void Черёд::Дождаться(std::uint64_t номер) {
  const auto настал = [&](std::uint64_t n) { return текущий.load(std::memory_order_acquire) >= n; };
  if (настал(номер)) return;
  Слот& слот = слоты[номер % число];
  if (номер > 0 && !настал(номер - 1)) {
    ОС::Взятый замок(слот.м);
    ОС::ЖдатьПока(слот.сигнал, слот.м, [&] { return настал(номер - 1); });
  }
  const auto до = std::chrono::steady_clock::now() + НаибольшееВращение;
  const int свой = ОС::Процессор();
  const std::atomic<int>& держит = слоты[(номер + число - 1) % число].процессор;
  for (unsigned i = 1; !настал(номер); ++i) {
    if (свой >= 0 && держит.load(std::memory_order_relaxed) == свой) {
      ОС::Взятый замок(слот.м);
      ОС::ЖдатьПока(слот.сигнал, слот.м, [&] { return настал(номер); });
      return;
    }
    Переждать();
    if (i % 256 != 0) continue;
    // The holder of the turn may wait for this very processor (more threads
    // than processors free): it is given the processor now and then.
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() > до) {
      ОС::Взятый замок(слот.м);
      ОС::ЖдатьПока(слот.сигнал, слот.м, [&] { return настал(номер); });
      return;
    }
  }
}

void Черёд::Разбудить(std::uint64_t номер) {
  Слот& слот = слоты[номер % число];
  { ОС::Взятый замок(слот.м); }
  слот.сигнал.Разбудить();
}

void Черёд::Передать(std::uint64_t номер) {
  текущий.store(номер + 1, std::memory_order_release);
  // The next one, should it sleep after all, and the one after it, which may
  // now spin.
  Разбудить(номер + 1);
  if (число > 2) Разбудить(номер + 2);
}
