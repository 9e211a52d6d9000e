#include "services/helper.h"

#include <chrono>
#include <new>
#include <system_error>

Помощник* Помощник::Новый() {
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

Помощник::~Помощник() {
  Дождаться();
  if (нить.joinable()) {
    {
      std::lock_guard замок(м);
      стоп = true;
    }
    сигнал.notify_all();
    нить.join();
  }
}

void Помощник::Начать(Задача что) {
  ждёт = true;
  {
    std::lock_guard замок(м);
    задача = что;
    задано = true;
  }
  сигнал.notify_all();
}

void Помощник::Дождаться() {
  if (!ждёт) return;
  ждёт = false;
  std::unique_lock замок(м);
  сигнал.wait(замок, [&] { return !задано; });
}

void Помощник::Работа() {
  std::unique_lock замок(м);
  for (;;) {
    сигнал.wait(замок, [&] { return стоп || задано; });
    if (!задано) return;
    const Задача что = задача;
    замок.unlock();
    что();
    замок.lock();
    задано = false;
    сигнал.notify_all();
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
  const auto настал = [&](std::uint64_t n) { return текущий.load(std::memory_order_acquire) >= n; };
  if (настал(номер)) return;
  Слот& слот = слоты[номер % число];
  if (номер > 0 && !настал(номер - 1)) {
    std::unique_lock замок(слот.м);
    слот.сигнал.wait(замок, [&] { return настал(номер - 1); });
  }
  const auto до = std::chrono::steady_clock::now() + НаибольшееВращение;
  for (unsigned i = 1; !настал(номер); ++i) {
    Переждать();
    if (i % 256 == 0 && std::chrono::steady_clock::now() > до) {
      std::unique_lock замок(слот.м);
      слот.сигнал.wait(замок, [&] { return настал(номер); });
      return;
    }
  }
}

void Черёд::Разбудить(std::uint64_t номер) {
  Слот& слот = слоты[номер % число];
  { std::lock_guard замок(слот.м); }
  слот.сигнал.notify_one();
}

void Черёд::Передать(std::uint64_t номер) {
  текущий.store(номер + 1, std::memory_order_release);
  // The next one, should it sleep after all, and the one after it, which may
  // now spin.
  Разбудить(номер + 1);
  if (число > 2) Разбудить(номер + 2);
}
