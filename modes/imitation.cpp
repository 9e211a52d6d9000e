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

// A ring of pieces: the mode fills piece `отдано` % Кусков while the thread
// works through pieces `взято` to `отдано` - 1.
struct ИмитовставкаРядом::Состояние {
  static constexpr std::size_t Кусок = std::size_t{1} << 20;  // a multiple of 8
  static constexpr std::size_t Кусков = 4;

  std::vector<std::uint8_t> память[Кусков];
  std::size_t занято[Кусков] = {};
  std::size_t заполнено = 0;  // of the piece being filled
  std::uint64_t отдано = 0, взято = 0;
  bool конец = false, стоп = false, безНити = false;
  Блок S = 0;  // the thread's until it is joined
  std::mutex м;
  std::condition_variable сигнал;
  std::thread нить;

  void Работа() {
    std::unique_lock замок(м);
    for (;;) {
      сигнал.wait(замок, [&] { return стоп || конец || взято < отдано; });
      if (стоп || взято == отдано) return;
      std::size_t k = взято % Кусков;
      замок.unlock();
      S = Цепь(S, память[k].data(), занято[k] / 8);
      замок.lock();
      ++взято;
      сигнал.notify_all();
    }
  }

  // Hands the piece being filled to the thread, started with the first one;
  // without a thread (the system gave none) the piece is worked at once.
  void Отдать() {
    std::size_t k = отдано % Кусков;
    занято[k] = заполнено;
    заполнено = 0;
    if (безНити) {
      S = Цепь(S, память[k].data(), занято[k] / 8);
      ++отдано;
      ++взято;
      return;
    }
    {
      std::lock_guard замок(м);
      ++отдано;
    }
    сигнал.notify_all();
    if (!нить.joinable()) {
      try {
        нить = std::thread([this] { Работа(); });
      } catch (const std::system_error&) {
        безНити = true;
        S = Цепь(S, память[k].data(), занято[k] / 8);
        ++взято;
      }
    }
  }

  // Room in the piece `отдано` % Кусков, waiting while the thread holds it.
  std::uint8_t* Место() {
    std::size_t k = отдано % Кусков;
    if (заполнено == 0) {
      std::unique_lock замок(м);
      сигнал.wait(замок, [&] { return отдано - взято < Кусков; });
    }
    if (память[k].empty()) память[k].resize(Кусок);
    return память[k].data() + заполнено;
  }
};

ИмитовставкаРядом::ИмитовставкаРядом(bool сВхода) : сВхода(сВхода), с(new Состояние) {}

ИмитовставкаРядом::~ИмитовставкаРядом() {
  Остановить();
  delete с;
}

void ИмитовставкаРядом::Добавить(const std::uint8_t* байты, std::size_t n) {
  длина += n;
  while (n > 0) {
    std::uint8_t* куда = с->Место();
    std::size_t часть = std::min(n, Состояние::Кусок - с->заполнено);
    std::memcpy(куда, байты, часть);
    std::size_t занято = часть;
    if (std::size_t хвост = часть % 8; хвост != 0) {  // the last piece, zero-padded
      std::memset(куда + часть, 0, 8 - хвост);
      занято += 8 - хвост;
    }
    с->заполнено += занято;
    байты += часть;
    n -= часть;
    if (с->заполнено == Состояние::Кусок) с->Отдать();
  }
}

Блок ИмитовставкаРядом::Итог() {
  if (!с->нить.joinable()) {  // the rest of it, when no thread works on it
    std::size_t k = с->отдано % Состояние::Кусков;
    с->S = Цепь(с->S, с->память[k].data(), с->заполнено / 8);
    с->заполнено = 0;
    return с->S;
  }
  if (с->заполнено > 0) с->Отдать();
  {
    std::lock_guard замок(с->м);
    с->конец = true;
  }
  с->сигнал.notify_all();
  с->нить.join();
  return с->S;
}

void ИмитовставкаРядом::Остановить() {
  if (!с->нить.joinable()) return;
  {
    std::lock_guard замок(с->м);
    с->стоп = true;
  }
  с->сигнал.notify_all();
  с->нить.join();
}

Блок Имитовставка(const char16_t* имя, ИмитовставкаРядом* рядом) {
  Читать::ОписаниеПотока* поток = Читать::Открыть(имя);
  // On a failure the thread beside ends before the process does.
  if (поток == nullptr) {
    if (рядом != nullptr) рядом->Остановить();
    Вывод::Отказ(сообщение::НеОткрытьФайл);
  }
  if (рядом != nullptr && !поток->сбой) {
    std::int64_t размер = Файл::Размер(имя);
    if (размер >= 0 && static_cast<std::uint64_t>(размер) == рядом->Длина()) {
      Читать::Закрыть(поток);
      return рядом->Итог();
    }
  }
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
  if (рядом != nullptr) рядом->Остановить();
  if (сбой) Вывод::Отказ(сообщение::НеПрочитать);
  return S;
}
