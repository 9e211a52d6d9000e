// The lock and the condition of the hand-offs between threads, of the
// platform's own kind. On Windows the system's SRWLOCK and
// CONDITION_VARIABLE: one word each, which nothing has to allocate
// (winpthreads allocates each std::mutex and std::condition_variable when it
// is first used, and nothing may be allocated once the output is open).
// Elsewhere std::mutex and std::condition_variable, which ThreadSanitizer
// understands.
#pragma once

#if !defined(_WIN32)
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

namespace ОС {

#if defined(_WIN32)

// Defined by the Windows layer (os/windows.cpp).
class Замок {
 public:
  void Взять() noexcept;
  void Отдать() noexcept;

 private:
  friend class Условие;
  void* слово = nullptr;  // an SRWLOCK, free while 0
};

class Условие {
 public:
  // Gives the lock up while it sleeps and holds it again when it wakes,
  // which it may do without a call of Разбудить.
  void Ждать(Замок& замок) noexcept;
  // The same, for at most `миллисекунд`.
  void Ждать(Замок& замок, unsigned миллисекунд) noexcept;
  void Разбудить() noexcept;  // one sleeper
  void РазбудитьВсех() noexcept;

 private:
  void* слово = nullptr;  // a CONDITION_VARIABLE, 0 when made
};

#else

class Замок {
 public:
  void Взять() { м.lock(); }
  void Отдать() { м.unlock(); }

 private:
  friend class Условие;
  std::mutex м;
};

class Условие {
 public:
  void Ждать(Замок& замок) {
    std::unique_lock<std::mutex> взятый(замок.м, std::adopt_lock);
    с.wait(взятый);
    взятый.release();
  }
  void Ждать(Замок& замок, unsigned миллисекунд) {
    std::unique_lock<std::mutex> взятый(замок.м, std::adopt_lock);
    с.wait_for(взятый, std::chrono::milliseconds(миллисекунд));
    взятый.release();
  }
  void Разбудить() { с.notify_one(); }
  void РазбудитьВсех() { с.notify_all(); }

 private:
  std::condition_variable с;
};

#endif

// Holds a lock for as long as it lives.
class Взятый {
 public:
  explicit Взятый(Замок& замок) : з(замок) { з.Взять(); }
  ~Взятый() { з.Отдать(); }
  Взятый(const Взятый&) = delete;
  Взятый& operator=(const Взятый&) = delete;

 private:
  Замок& з;
};

// Sleeps on `условие` until `настало()` holds; `замок` is held on entry and
// on return.
template <typename Предикат>
void ЖдатьПока(Условие& условие, Замок& замок, Предикат настало) {
  while (!настало()) условие.Ждать(замок);
}

}  // namespace ОС
