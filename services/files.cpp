#include "services/files.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// One read or write at a time on a thread of its own, into or from the
// stream's second buffer. The stream starts it and later takes its result.
// Without a thread (the system gave none) each call is made as it starts.
struct Фон {
  explicit Фон(std::size_t размер) : запас(new std::uint8_t[размер]) {
    try {
      нить = std::thread([this] { Работа(); });
    } catch (const std::system_error&) {
    }
  }
  ~Фон() {
    Дождаться();
    if (нить.joinable()) {
      {
        std::lock_guard замок(м);
        стоп = true;
      }
      сигнал.notify_all();
      нить.join();
    }
    delete[] запас;
  }
  Фон(const Фон&) = delete;
  Фон& operator=(const Фон&) = delete;

  // Reads up to `размер` bytes into `запас`, or writes `размер` bytes of it.
  void Начать(ОС::Ссылка с, bool читать, std::size_t размер) {
    ждёт = true;
    if (!нить.joinable()) {
      итогЧтения = 0;
      успех = читать ? ОС::ЧитатьФ(с, запас, размер, итогЧтения) : ОС::ПисатьФ(с, запас, размер);
      return;
    }
    {
      std::lock_guard замок(м);
      ссылка = с;
      чтение = читать;
      n = размер;
      задано = true;
    }
    сигнал.notify_all();
  }

  // The result of what was started (true when nothing was): whether the
  // call succeeded, and the bytes read.
  bool Дождаться(std::size_t& прочитано) {
    прочитано = 0;
    if (!ждёт) return true;
    ждёт = false;
    std::unique_lock замок(м);
    сигнал.wait(замок, [&] { return !задано && !идёт; });
    прочитано = итогЧтения;
    return успех;
  }
  bool Дождаться() {
    std::size_t прочитано;
    return Дождаться(прочитано);
  }

  std::uint8_t* запас;
  bool ждёт = false;  // started and not yet taken; the stream's own

 private:
  void Работа() {
    std::unique_lock замок(м);
    for (;;) {
      сигнал.wait(замок, [&] { return стоп || задано; });
      if (!задано) return;
      задано = false;
      идёт = true;
      замок.unlock();
      std::size_t прочитано = 0;
      bool годен =
          чтение ? ОС::ЧитатьФ(ссылка, запас, n, прочитано) : ОС::ПисатьФ(ссылка, запас, n);
      замок.lock();
      идёт = false;
      успех = годен;
      итогЧтения = прочитано;
      сигнал.notify_all();
    }
  }

  std::mutex м;
  std::condition_variable сигнал;
  std::thread нить;
  ОС::Ссылка ссылка = 0;
  bool чтение = false, задано = false, идёт = false, стоп = false, успех = true;
  std::size_t n = 0, итогЧтения = 0;
};

namespace Файл {

std::int64_t Размер(const char16_t* имя) {
  ОС::ПоискФ поиск;
  if (!ОС::ПервыйПоискФ(имя, поиск)) return -1;
  std::int64_t размер = поиск.размер;
  ОС::ОкончитьПоискФ(поиск);
  return размер;
}

}  // namespace Файл

namespace Читать {

ОписаниеПотока* Открыть(const char16_t* имя) {
  ОС::Ссылка ссылка;
  if (!ОС::ФДляЧтения(имя, ссылка)) return nullptr;
  auto* поток = new ОписаниеПотока;
  поток->память = new std::uint8_t[РазмерБуфера];
  поток->фссылка = ссылка;
  поток->фпозиция = 0;
  поток->сбой = false;
  поток->фон = nullptr;
  Наполнить(поток);
  return поток;
}

void Наполнить(ОписаниеПотока* поток) {
  std::size_t прочитано = 0;
  if (поток->фон != nullptr && поток->фон->ждёт) {
    bool годен = поток->фон->Дождаться(прочитано);
    if (поток->сбой || !годен) {
      поток->сбой = true;
      прочитано = 0;
    } else {
      std::swap(поток->память, поток->фон->запас);
    }
  } else if (поток->сбой || !ОС::ЧитатьФ(поток->фссылка, поток->память, РазмерБуфера, прочитано)) {
    поток->сбой = true;
    прочитано = 0;
  }
  поток->занято = прочитано;
  поток->выбрано = 0;
  // A full buffer: the file may go on, so its next part is read meanwhile.
  if (!поток->сбой && прочитано == РазмерБуфера) {
    if (поток->фон == nullptr) поток->фон = new Фон(РазмерБуфера);
    поток->фон->Начать(поток->фссылка, true, РазмерБуфера);
  }
}

void Ячейки(ОписаниеПотока* поток, void* куда, std::size_t размер) {
  auto* байты = static_cast<std::uint8_t*>(куда);
  for (std::size_t p = 0; p < размер; ++p) {
    if (Конец(поток)) {
      байты[p] = 0;
      continue;
    }
    байты[p] = поток->память[поток->выбрано];
    Взять(поток, 1);
  }
}

bool Конец(const ОписаниеПотока* поток) {
  return поток->занято == 0;
}

void Закрыть(ОписаниеПотока*& поток) {
  delete поток->фон;
  ОС::ЗакрытьФ(поток->фссылка);
  delete[] поток->память;
  delete поток;
  поток = nullptr;
}

const std::uint8_t* Окно(const ОписаниеПотока* поток, std::size_t& доступно) {
  доступно = поток->занято - поток->выбрано;
  return поток->память + поток->выбрано;
}

void Взять(ОписаниеПотока* поток, std::size_t n) {
  поток->выбрано += n;
  поток->фпозиция += n;
  // Refill the moment the buffer runs out, so that Конец turns true as soon
  // as the last byte of the file has been handed out.
  if (поток->выбрано >= поток->занято) Наполнить(поток);
}

}  // namespace Читать

namespace Писать {

ОписаниеПотока* Открыть(const char16_t* имя) {
  ОС::Ссылка ссылка;
  if (!ОС::ФДляЗаписи(имя, ссылка)) return nullptr;
  auto* поток = new ОписаниеПотока;
  поток->память = new std::uint8_t[РазмерБуфера];
  поток->занято = 0;
  поток->фссылка = ссылка;
  поток->фпозиция = 0;
  поток->видЗнаков = 1;
  поток->сбой = false;
  поток->фон = nullptr;
  return поток;
}

namespace {

// Takes the result of the write behind, if one was started.
void Собрать(ОписаниеПотока* поток) {
  if (поток->фон != nullptr && !поток->фон->Дождаться()) поток->сбой = true;
}

// A full buffer goes to the thread, and the other one takes its place.
void СброситьФоном(ОписаниеПотока* поток) {
  Собрать(поток);
  if (!поток->сбой) {
    if (поток->фон == nullptr) поток->фон = new Фон(РазмерБуфера);
    std::swap(поток->память, поток->фон->запас);
    поток->фон->Начать(поток->фссылка, false, поток->занято);
  }
  поток->занято = 0;
}

void Освободить(ОписаниеПотока*& поток) {
  delete поток->фон;
  delete[] поток->память;
  delete поток;
  поток = nullptr;
}

}  // namespace

void Ячейки(ОписаниеПотока* поток, const void* откуда, std::size_t размер) {
  const auto* байты = static_cast<const std::uint8_t*>(откуда);
  while (размер > 0) {
    std::size_t свободно;
    std::uint8_t* куда = Место(поток, свободно);
    std::size_t n = размер < свободно ? размер : свободно;
    std::memcpy(куда, байты, n);
    Записано(поток, n);
    байты += n;
    размер -= n;
  }
}

void Сбросить(ОписаниеПотока* поток) {
  Собрать(поток);
  if (!поток->сбой && поток->занято > 0 &&
      !ОС::ПисатьФ(поток->фссылка, поток->память, поток->занято))
    поток->сбой = true;
  поток->занято = 0;
}

bool Закрыть(ОписаниеПотока*& поток) {
  Сбросить(поток);
  bool годен = !поток->сбой;
  if (!годен) ОС::ОбрезатьФ(поток->фссылка);
  if (!ОС::ЗакрытьЗапись(поток->фссылка) && годен) годен = false;
  Освободить(поток);
  return годен;
}

void Отменить(ОписаниеПотока*& поток) {
  Собрать(поток);
  ОС::ОбрезатьФ(поток->фссылка);
  ОС::ЗакрытьФ(поток->фссылка);
  Освободить(поток);
}

std::uint8_t* Место(ОписаниеПотока* поток, std::size_t& свободно) {
  // A full buffer goes out only when more bytes arrive for it.
  if (поток->занято >= РазмерБуфера) СброситьФоном(поток);
  свободно = РазмерБуфера - поток->занято;
  return поток->память + поток->занято;
}

void Записано(ОписаниеПотока* поток, std::size_t n) {
  поток->занято += n;
  поток->фпозиция += n;
}

}  // namespace Писать
