// A helper thread that takes one piece of work at a time and hands it back:
// the one hand-off of the program. The streams read ahead and write behind
// on one, the parallel modes run their pieces on a few, and the imitation
// insert works its chain on one beside the mode. Beside it the turns that
// keep the pieces of several threads in the file's order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "os/sync.h"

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
  // Returns once the thread has started.
  static Помощник* Новый();
  // Up to `число` helpers into `куда`, with the count had (fewer when the
  // system gives no more). Returns once their threads are made, without
  // waiting for them to start: a thread on a sleeping processor starts long
  // after it is made, and work handed to it meanwhile waits for it. A
  // thread's record and stack are had when it is made; its start allocates
  // nothing. Never throws.
  static std::size_t Новые(Помощник** куда, std::size_t число);
  // Waits for the work handed last, then ends the thread.
  ~Помощник();
  Помощник(const Помощник&) = delete;
  Помощник& operator=(const Помощник&) = delete;

  // Hands over `задача`, whose callable must outlive its run; the work
  // handed before must have been taken back with Дождаться.
  void Начать(Задача задача);
  // Returns once the work handed last is done; at once when there is none.
  void Дождаться();
  // Hands over the helper's last work: its thread ends once that is done,
  // so that its end waits for no sleeping thread to be woken.
  void НачатьПоследнюю(Задача задача);

 private:
  Помощник() = default;
  // The helper with its thread begun, which may not have started yet.
  static Помощник* Создать();
  void ДождатьсяНачала();
  // Hands over `что`, the thread's last work when `последняя`.
  void Поручить(Задача что, bool последняя);
  void Работа();

  ОС::Замок м;
  ОС::Условие сигнал;
  std::thread нить;
  Задача задача{[] {}};
  bool начата = false;  // the thread has begun its work
  bool задано = false;  // handed over and not yet done
  bool ждёт = false;    // handed over and not yet taken back; the caller's own
  bool стоп = false;
};

// Turns in order for the pieces 0, 1, 2, … of several threads, where the
// thread with piece n also has pieces n + число, n + 2 × число, …: the
// holder of piece n waits until the turn of n - 1 has passed. Each thread
// sleeps on a slot of its own until the turn before its own has come, then
// spins for its own: a sleeping thread is slow to be woken
// (bench/README.md), which every turn would add to the writes, while only the
// thread that is next spins, and only as long as one turn lasts. It never
// spins for a holder on its own processor, which would take the time the
// holder needs: it sleeps then, and its waking may find it another
// processor. Whatever the holder of one turn wrote is seen by the holder of
// the next.
class Черёд {
 public:
  static constexpr std::size_t НаибольшееЧисло = 8;

  // For `число` threads, 1 to НаибольшееЧисло; piece 0 has the first turn.
  explicit Черёд(std::size_t число);
  // Returns when the turn of piece `номер` has come.
  void Ждать(std::uint64_t номер);
  // Ends the turn of piece `номер`: the turn of the next one comes.
  void Передать(std::uint64_t номер);

 private:
  struct alignas(64) Слот {
    ОС::Замок м;
    ОС::Условие сигнал;
    // The processor of the holder of this slot's turn, as it took it.
    std::atomic<int> процессор{-1};
  };
  // Ждать, before the turn is noted as held.
  void Дождаться(std::uint64_t номер);
  // Wakes the sleeper of the slot of piece `номер`, if any: after `текущий`
  // has changed, under the slot's mutex, so that no wait misses it.
  void Разбудить(std::uint64_t номер);

  alignas(64) std::atomic<std::uint64_t> текущий{0};  // the piece whose turn it is
  Слот слоты[НаибольшееЧисло];
  std::size_t число;
};
