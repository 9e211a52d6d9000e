// The imitation insert: 16-З chained over the file's zero-padded 8-byte
// pieces, starting from 0.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/kernel.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"

namespace {

Блок Цепь(Блок S, const std::uint8_t* вх, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i)
    S = БыстраяИмитовставка(ПрочестьБлок(вх + 8 * i) ^ S);  // the chain: no call per block
  return S;
}

}  // namespace

// A ring of pieces: the mode fills piece `отдано` % кусков while the thread
// works through pieces `взято` to `отдано` - 1. Everything is obtained when
// the insert is made; without it the mode's thread works the chain itself.
struct ИмитовставкаРядом::Состояние {
  static constexpr std::size_t НаибольшийКусок = std::size_t{1} << 20;
  static constexpr std::size_t НаименьшийКусок = std::size_t{1} << 16;
  static constexpr std::size_t Кусков = 4;

  std::uint8_t* память[Кусков] = {};
  std::size_t кусок = 0;   // the size of every piece, a multiple of 8
  std::size_t кусков = 0;  // how many were obtained, at least 2
  std::size_t занято[Кусков] = {};
  std::size_t заполнено = 0;  // of the piece being filled
  std::uint64_t отдано = 0, взято = 0;
  bool конец = false, стоп = false;
  Блок S = 0;  // the thread's until it is joined
  std::mutex м;
  std::condition_variable сигнал;
  std::thread нить;

  // Null when the pieces or the thread cannot be had.
  static Состояние* Новое() {
    auto* с = new (std::nothrow) Состояние;
    if (с == nullptr) return nullptr;
    с->память[0] = Память::Буфер(НаибольшийКусок, НаименьшийКусок, с->кусок);
    с->кусков = с->память[0] != nullptr ? 1 : 0;
    while (с->кусков > 0 && с->кусков < Кусков &&
           (с->память[с->кусков] = new (std::nothrow) std::uint8_t[с->кусок]) != nullptr)
      ++с->кусков;
    if (с->кусков >= 2) {
      try {
        с->нить = std::thread([с] { с->Работа(); });
      } catch (...) {
      }
    }
    if (!с->нить.joinable()) {
      delete с;
      return nullptr;
    }
    return с;
  }

  ~Состояние() {
    for (std::uint8_t* кусок : память) delete[] кусок;
  }

  void Работа() {
    std::unique_lock замок(м);
    for (;;) {
      сигнал.wait(замок, [&] { return стоп || конец || взято < отдано; });
      if (стоп || взято == отдано) return;
      std::size_t k = взято % кусков;
      замок.unlock();
      S = Цепь(S, память[k], занято[k] / 8);
      замок.lock();
      ++взято;
      сигнал.notify_all();
    }
  }

  // Hands the piece being filled to the thread.
  void Отдать() {
    std::size_t k = отдано % кусков;
    занято[k] = заполнено;
    заполнено = 0;
    {
      std::lock_guard замок(м);
      ++отдано;
    }
    сигнал.notify_all();
  }

  // Room in the piece `отдано` % кусков, waiting while the thread holds it.
  std::uint8_t* Место() {
    if (заполнено == 0) {
      std::unique_lock замок(м);
      сигнал.wait(замок, [&] { return отдано - взято < кусков; });
    }
    return память[отдано % кусков] + заполнено;
  }

  // The thread's end: after the last piece (конец) or at once (стоп).
  void Окончить(bool сразу) {
    {
      std::lock_guard замок(м);
      (сразу ? стоп : конец) = true;
    }
    сигнал.notify_all();
    нить.join();
  }
};

ИмитовставкаРядом::ИмитовставкаРядом(bool сВхода) : сВхода(сВхода), с(Состояние::Новое()) {}

ИмитовставкаРядом::~ИмитовставкаРядом() {
  Остановить();
  delete с;
}

void ИмитовставкаРядом::Добавить(const std::uint8_t* байты, std::size_t n) {
  длина += n;
  if (с == nullptr) {  // no thread: the chain goes on here
    S = Цепь(S, байты, n / 8);
    if (std::size_t хвост = n % 8; хвост != 0) {  // the last piece, zero-padded
      std::uint8_t блок[8] = {};
      std::memcpy(блок, байты + n / 8 * 8, хвост);
      S = Цепь(S, блок, 1);
    }
    return;
  }
  while (n > 0) {
    std::uint8_t* куда = с->Место();
    std::size_t часть = std::min(n, с->кусок - с->заполнено);
    std::memcpy(куда, байты, часть);
    std::size_t занято = часть;
    if (std::size_t хвост = часть % 8; хвост != 0) {  // the last piece, zero-padded
      std::memset(куда + часть, 0, 8 - хвост);
      занято += 8 - хвост;
    }
    с->заполнено += занято;
    байты += часть;
    n -= часть;
    if (с->заполнено == с->кусок) с->Отдать();
  }
}

Блок ИмитовставкаРядом::Итог() {
  if (с == nullptr) return S;
  if (!с->нить.joinable()) return с->S;  // taken before
  if (с->заполнено > 0) с->Отдать();
  с->Окончить(false);
  return с->S;
}

void ИмитовставкаРядом::Остановить() {
  if (с != nullptr && с->нить.joinable()) с->Окончить(true);
}

Блок Имитовставка(const char16_t* имя) {
  Читать::ОписаниеПотока* поток = Читать::Открыть(имя);
  if (поток == nullptr) Вывод::Отказ(сообщение::НеОткрытьФайл);
  Блок S = 0;
  while (!Читать::Конец(поток)) {
    std::size_t доступно;
    const std::uint8_t* вх = Читать::Окно(поток, доступно);
    if (доступно < 8) {  // the last piece, or one that straddles two refills
      std::uint8_t пам[8];
      Читать::Ячейки(поток, пам, 8);
      S = БыстраяИмитовставка(ИсклИЛИШир(ПрочестьБлок(пам), S));
      continue;
    }
    std::size_t блоков = доступно / 8;
    S = Цепь(S, вх, блоков);
    Читать::Взять(поток, 8 * блоков);
  }
  bool сбой = поток->сбой;
  Читать::Закрыть(поток);
  if (сбой) Вывод::Отказ(сообщение::НеПрочитать);
  return S;
}
