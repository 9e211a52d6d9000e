#include "services/files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "services/helper.h"

// One read or write at a time on a helper thread, into or from the stream's
// second buffer. The stream starts it and later takes its result. Made by
// Новый only, with its buffer and its thread, or not at all.
struct Фон {
  static Фон* Новый(std::size_t размер) {
    auto* фон = new (std::nothrow) Фон;
    if (фон == nullptr) return nullptr;
    фон->запас = new (std::nothrow) std::uint8_t[размер];
    if (фон->запас != nullptr) фон->помощник = Помощник::Новый();
    if (фон->помощник == nullptr) {  // no thread: no read-ahead, no write-behind
      delete фон;
      return nullptr;
    }
    return фон;
  }
  ~Фон() {
    delete помощник;  // after the call under way
    delete[] запас;
  }
  Фон(const Фон&) = delete;
  Фон& operator=(const Фон&) = delete;

  // Reads up to `размер` bytes into `запас`, or writes `размер` bytes of it.
  void Начать(ОС::Ссылка с, bool читать, std::size_t размер) {
    ссылка = с;
    чтение = читать;
    n = размер;
    ждёт = true;
    помощник->Начать(вызов);
  }

  // The result of what was started (true when nothing was): whether the
  // call succeeded, and the bytes read.
  bool Дождаться(std::size_t& прочитано) {
    прочитано = 0;
    if (!ждёт) return true;
    ждёт = false;
    помощник->Дождаться();
    прочитано = итогЧтения;
    return успех;
  }
  bool Дождаться() {
    std::size_t прочитано;
    return Дождаться(прочитано);
  }

  std::uint8_t* запас = nullptr;
  bool ждёт = false;  // started and not yet taken

 private:
  Фон() = default;

  // The call itself, on the helper.
  struct Вызов {
    Фон* фон;
    void operator()() const {
      фон->итогЧтения = 0;
      фон->успех = фон->чтение ? ОС::ЧитатьФ(фон->ссылка, фон->запас, фон->n, фон->итогЧтения)
                               : ОС::ПисатьФ(фон->ссылка, фон->запас, фон->n);
    }
  };
  const Вызов вызов{this};

  Помощник* помощник = nullptr;
  // Set before the call is handed over and read after it is taken back.
  ОС::Ссылка ссылка = 0;
  bool чтение = false, успех = true;
  std::size_t n = 0, итогЧтения = 0;
};

namespace {

// The last resort of each kind of stream: a record and a small buffer that
// need no allocation, for one stream at a time.
template <typename Поток>
struct Резерв {
  Поток поток;
  alignas(64) std::uint8_t буфер[РазмерЗапаса];
  bool занят = false;
};
Резерв<Читать::ОписаниеПотока> резервЧтения;
Резерв<Писать::ОписаниеПотока> резервЗаписи;

// A record with the largest buffer the system gives, or the reserve; null
// when neither is to be had. With `наибольший` 0, a record without a buffer.
// A buffer smaller than two reserves is had whole or not at all.
template <typename Поток>
Поток* НовыйПоток(Резерв<Поток>& резерв, std::size_t наибольший) {
  auto* поток = new (std::nothrow) Поток;
  if (поток != nullptr && наибольший == 0) {
    поток->память = nullptr;
    поток->ёмкость = 0;
    return поток;
  }
  if (поток != nullptr) {
    поток->память =
        Память::Буфер(наибольший, std::min(наибольший, 2 * РазмерЗапаса), поток->ёмкость);
    if (поток->память != nullptr) return поток;
    delete поток;
  }
  if (резерв.занят) return nullptr;
  резерв.занят = true;
  резерв.поток.память = резерв.буфер;
  резерв.поток.ёмкость = sizeof резерв.буфер;
  return &резерв.поток;
}

template <typename Поток>
void ОсвободитьПоток(Резерв<Поток>& резерв, Поток*& поток) {
  delete поток->фон;
  if (поток == &резерв.поток) {
    резерв.занят = false;
  } else {
    delete[] поток->память;
    delete поток;
  }
  поток = nullptr;
}

}  // namespace

namespace Память {

std::uint8_t* Буфер(std::size_t наибольший, std::size_t наименьший, std::size_t& размер) {
  for (размер = наибольший; размер >= наименьший && размер > 0; размер /= 2)
    if (auto* буфер = new (std::nothrow) std::uint8_t[размер]) return буфер;
  размер = 0;
  return nullptr;
}

std::size_t Вмещающий(std::uint64_t байтов, std::size_t наибольший) {
  std::size_t размер = 8;
  while (размер < наибольший && размер < байтов) размер *= 2;
  return размер;
}

}  // namespace Память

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

ОписаниеПотока* Открыть(const char16_t* имя, bool прямо, std::uint64_t ожидается, Буферы буферы,
                        bool потоки) {
  ОС::Ссылка ссылка;
  bool канал = false;
  if (!ОС::ФДляЧтения(имя, ссылка, потоки ? &канал : nullptr)) return nullptr;
  if (канал) {
    ожидается = UINT64_MAX;
    буферы = {};
  }
  // The byte after the last one expected is asked for too: it finds the end.
  const std::uint64_t байтов = ожидается < UINT64_MAX ? ожидается + 1 : ожидается;
  ОписаниеПотока* поток =
      НовыйПоток(резервЧтения, прямо ? 0 : Память::Вмещающий(байтов, буферы.наибольший));
  if (поток == nullptr) {
    ОС::ЗакрытьФ(ссылка);
    return nullptr;
  }
  поток->фссылка = ссылка;
  поток->фпозиция = 0;
  поток->сбой = false;
  поток->фон = nullptr;
  поток->канал = канал;
  поток->кончился = false;
  if (прямо) {
    поток->занято = поток->выбрано = 0;
    return поток;
  }
  Наполнить(поток);
  // A full first buffer: the file may go on, so it is read ahead from now.
  if (буферы.фон && !поток->сбой && поток->занято == поток->ёмкость) {
    поток->фон = Фон::Новый(поток->ёмкость);
    if (поток->фон != nullptr) поток->фон->Начать(поток->фссылка, true, поток->ёмкость);
  }
  return поток;
}

void Наполнить(ОписаниеПотока* поток) {
  std::size_t прочитано = 0;
  if (поток->кончился) {
    // A stream read to its end gives nothing more (a FIFO's next writer).
  } else if (поток->фон != nullptr && поток->фон->ждёт) {
    bool годен = поток->фон->Дождаться(прочитано);
    if (поток->сбой || !годен) {
      поток->сбой = true;
      прочитано = 0;
    } else {
      std::swap(поток->память, поток->фон->запас);
    }
  } else if (поток->сбой ||
             !ОС::ЧитатьФ(поток->фссылка, поток->память, поток->ёмкость, прочитано)) {
    поток->сбой = true;
    прочитано = 0;
  }
  поток->занято = прочитано;
  поток->выбрано = 0;
  if (поток->канал && прочитано < поток->ёмкость) поток->кончился = true;
  // A full buffer: the file may go on, so its next part is read meanwhile.
  if (!поток->сбой && прочитано == поток->ёмкость && поток->фон != nullptr)
    поток->фон->Начать(поток->фссылка, true, поток->ёмкость);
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
  ОС::Ссылка ссылка = поток->фссылка;
  ОсвободитьПоток(резервЧтения, поток);  // the thread first: it may still be reading
  ОС::ЗакрытьФ(ссылка);
}

void ОтметитьСбой(ОписаниеПотока* поток) {
  поток->сбой = true;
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

namespace {

// Up to `размер` bytes of those the buffer and the read ahead hold, into
// `куда`, and no read after them: the count taken.
std::size_t ИзБуфера(ОписаниеПотока* поток, std::uint8_t* куда, std::size_t размер) {
  std::size_t взято = 0;
  while (взято < размер && !поток->сбой) {
    if (поток->выбрано == поток->занято) {
      std::size_t прочитано;
      if (поток->фон == nullptr || !поток->фон->ждёт) break;
      if (!поток->фон->Дождаться(прочитано)) {
        поток->сбой = true;
        break;
      }
      std::swap(поток->память, поток->фон->запас);
      поток->занято = прочитано;
      поток->выбрано = 0;
      if (поток->канал && прочитано < поток->ёмкость) поток->кончился = true;
      continue;
    }
    const std::size_t n = std::min(размер - взято, поток->занято - поток->выбрано);
    std::memcpy(куда + взято, поток->память + поток->выбрано, n);
    поток->выбрано += n;
    взято += n;
  }
  if (поток->выбрано == поток->занято) поток->занято = поток->выбрано = 0;
  поток->фпозиция += взято;
  return взято;
}

}  // namespace

std::size_t Прямо(ОписаниеПотока* поток, void* куда, std::size_t размер) {
  auto* байты = static_cast<std::uint8_t*>(куда);
  const std::size_t взято = ИзБуфера(поток, байты, размер);
  std::size_t прочитано = 0;
  if (поток->сбой || (взято < размер && !поток->кончился &&
                      !ОС::ЧитатьФ(поток->фссылка, байты + взято, размер - взято, прочитано))) {
    поток->сбой = true;
    return 0;
  }
  // A stream's short read is its end.
  if (поток->канал && взято + прочитано < размер) поток->кончился = true;
  поток->фпозиция += прочитано;
  return взято + прочитано;
}

}  // namespace Читать

namespace Писать {

ОписаниеПотока* Открыть(const Назначение& назначение, std::uint64_t ожидается, Буферы буферы,
                        bool* безМеста) {
  ОписаниеПотока* поток = НовыйПоток(резервЗаписи, Память::Вмещающий(ожидается, буферы.наибольший));
  if (поток == nullptr) return nullptr;
  поток->фон = буферы.фон && ожидается > поток->ёмкость ? Фон::Новый(поток->ёмкость) : nullptr;
  поток->ход = назначение.ход ? Прогресс::Начать(назначение.всего) : nullptr;
  bool нетМеста = false;
  if (!ОС::ФДляЗаписи(назначение.имя, поток->фссылка, поток->запасная, назначение.всего,
                      нетМеста)) {
    if (безМеста != nullptr) *безМеста = нетМеста;
    Прогресс::Окончить(поток->ход);
    ОсвободитьПоток(резервЗаписи, поток);
    return nullptr;
  }
  ОС::ОхранятьВывод(поток->фссылка, поток->запасная);
  // Its blocks reserved ahead of the writes, its length unchanged: ext4
  // then allocates none as the pages are written back, and its close, after
  // an emptied file, has no allocation to force (bench/README.md).
  if (назначение.всего != Прогресс::Неизвестно)
    ОС::ЗарезервироватьФ(поток->фссылка, назначение.всего);
  поток->занято = 0;
  поток->фпозиция = 0;
  поток->сбой = false;
  return поток;
}

namespace {

// Takes the result of the write behind, if one was started.
void Собрать(ОписаниеПотока* поток) {
  if (поток->фон != nullptr && !поток->фон->Дождаться()) поток->сбой = true;
}

// A full buffer goes to the thread, and the other one takes its place;
// without a thread it is written at once.
void СброситьФоном(ОписаниеПотока* поток) {
  if (поток->фон == nullptr) {
    Сбросить(поток);
    return;
  }
  Собрать(поток);
  if (!поток->сбой) {
    std::swap(поток->память, поток->фон->запас);
    поток->фон->Начать(поток->фссылка, false, поток->занято);
  }
  поток->занято = 0;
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
  Прогресс::Окончить(поток->ход);
  bool годен = !поток->сбой;
  if (!годен) ОС::ОбрезатьФ(поток->фссылка);
  ОС::ОставитьВывод();
  if (!ОС::ЗакрытьЗапись(поток->фссылка, поток->запасная) && годен) годен = false;
  if (!годен) ОС::ОтброситьВывод();
  ОсвободитьПоток(резервЗаписи, поток);
  return годен;
}

void Отменить(ОписаниеПотока*& поток) {
  Прогресс::Окончить(поток->ход);
  Собрать(поток);
  ОС::ОбрезатьФ(поток->фссылка);
  ОС::ОставитьВывод();
  ОС::ЗакрытьФ(поток->фссылка);
  ОС::ЗакрытьФ(поток->запасная);
  ОС::ОтброситьВывод();
  ОсвободитьПоток(резервЗаписи, поток);
}

std::uint8_t* Место(ОписаниеПотока* поток, std::size_t& свободно) {
  // A full buffer goes out only when more bytes arrive for it.
  if (поток->занято >= поток->ёмкость) СброситьФоном(поток);
  свободно = поток->ёмкость - поток->занято;
  return поток->память + поток->занято;
}

void Записано(ОписаниеПотока* поток, std::size_t n) {
  поток->занято += n;
  поток->фпозиция += n;
  Прогресс::Добавить(поток->ход, n);
}

void Прямо(ОписаниеПотока* поток, const void* откуда, std::size_t размер) {
  Сбросить(поток);
  if (!поток->сбой && !ОС::ПисатьФ(поток->фссылка, откуда, размер)) поток->сбой = true;
  поток->фпозиция += размер;
  Прогресс::Добавить(поток->ход, размер);
}

}  // namespace Писать
