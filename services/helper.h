// A helper thread that takes one piece of work at a time and hands it back:
// the one hand-off of the program. The streams read ahead and write behind
// on one, the parallel modes share a run among a few, and the imitation
// insert works its chain on one beside the mode.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// A callable работа(), held by reference: no allocation. The callable must
// outlive every call.
class Задача {
 public:
  template <typename Функция>
  Задача(const Функция& функция)  // NOLINT: made from any callable
  : объект(&функция), вызов([](const void* о) { (*static_cast<const Функция*>(о))(); }) {}
  void operator()() const { вызов(объект); }

 private:
  const void* объект;
  void (*вызов)(const void*);
};

class Помощник {
 public:
  // Null when the system gives no thread (or no memory for one). Never throws.
  static Помощник* Новый();
  // Waits for the work handed last, then ends the thread.
  ~Помощник();
  Помощник(const Помощник&) = delete;
  Помощник& operator=(const Помощник&) = delete;

  // Hands over `задача`, whose callable must outlive its run; the work
  // handed before must have been taken back with Дождаться.
  void Начать(Задача задача);
  // Returns once the work handed last is done; at once when there is none.
  void Дождаться();

 private:
  Помощник() = default;
  void Работа();

  std::mutex м;
  std::condition_variable сигнал;
  std::thread нить;
  Задача задача{[] {}};
  bool задано = false;  // handed over and not yet done
  bool ждёт = false;    // handed over and not yet taken back; the caller's own
  bool стоп = false;
};
