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
  слоты[0].есть = true;
}

void Черёд::Ждать(std::uint64_t номер) {
  Слот& слот = слоты[номер % число];
  std::unique_lock замок(слот.м);
  слот.сигнал.wait(замок, [&] { return слот.есть && слот.черёд == номер; });
}

void Черёд::Передать(std::uint64_t номер) {
  Слот& слот = слоты[(номер + 1) % число];
  {
    std::lock_guard замок(слот.м);
    слот.черёд = номер + 1;
    слот.есть = true;
  }
  слот.сигнал.notify_one();
}
