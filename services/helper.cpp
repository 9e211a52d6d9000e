#include "services/helper.h"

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

Черёд::Черёд(std::size_t число_) : число(число_) {
  for (std::size_t i = 0; i < число; ++i) слоты[i].черёд.store(i == 0 ? 0 : UINT32_MAX);
}

void Черёд::Ждать(std::uint64_t номер) {
  std::atomic<std::uint32_t>& слово = слоты[номер % число].черёд;
  const auto свой = static_cast<std::uint32_t>(номер);
  for (std::uint32_t было = слово.load(std::memory_order_acquire); было != свой;
       было = слово.load(std::memory_order_acquire))
    слово.wait(было, std::memory_order_acquire);
}

void Черёд::Передать(std::uint64_t номер) {
  std::atomic<std::uint32_t>& слово = слоты[(номер + 1) % число].черёд;
  слово.store(static_cast<std::uint32_t>(номер + 1), std::memory_order_release);
  слово.notify_one();
}
