// The imitation insert: 16-З chained over the file's zero-padded 8-byte
// pieces, starting from 0.
#include "modes/imitation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cipher/kernel.h"
#include "modes/magma.h"
#include "services/console.h"
#include "services/files.h"
#include "services/helper.h"
#include "services/messages.h"

namespace {

Блок ИмитовставкаБлоков(const КлючЯдра& к, Блок S, const std::uint8_t* вх, std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) S = БыстраяИмитовставка(к, ПрочестьБлок(вх + 8 * i) ^ S);
  return S;
}

}  // namespace

void ИмитовставкаРядом::Цепь::Блоки(const std::uint8_t* вх, std::size_t число) {
  if (магма) {
    S = ЦепьМагмы(ЗагруженныйКлюч(), S, вх, число);
    return;
  }
  if (ключи == nullptr) {
    S = ИмитовставкаБлоков(ЗагруженныйКлюч(), S, вх, число);
    return;
  }
  ПоОтрезкам(блоков, число, [&](std::size_t от, std::size_t n, std::uint64_t номер) {
    if (ключи->Отрезок() < номер) ключи->Дальше(0);
    S = ИмитовставкаБлоков(ключи->Текущий(), S, вх + 8 * от, n);
  });
  блоков += число;
}

// Two pieces: the mode fills one while the helper chains the other. Both
// and the helper are obtained when the insert is made, or none of them.
struct ИмитовставкаРядом::Состояние {
  static constexpr std::size_t НаибольшийКусок = std::size_t{1} << 20;
  static constexpr std::size_t НаименьшийКусок = std::size_t{1} << 16;

  // The chain over one full piece, on the helper, which then wipes what the
  // chain left on its stack.
  struct Звено {
    Цепь* цепь;
    const std::uint8_t* байты = nullptr;
    std::size_t блоков = 0;
    void operator()() const {
      цепь->Блоки(байты, блоков);
      СтеретьСтек(ОС::Стереть);
    }
  };

  std::uint8_t* память[2] = {};
  std::size_t кусок = 0;        // the size of both pieces, a multiple of 8
  std::size_t наполняется = 0;  // the piece the mode fills
  std::size_t заполнено = 0;    // bytes in it
  Звено звено;                  // the chain is the helper's while a piece is handed over
  Помощник* помощник = nullptr;
  bool окончено = false;

  explicit Состояние(Цепь& цепь) : звено{&цепь} {}

  // Null when the pieces or the helper cannot be had, and for a plaintext
  // of `ожидается` bytes too short to share: the chain goes on the mode's
  // own thread then. The pieces hold about a quarter of the plaintext each,
  // so that the helper has some while the mode works on the next ones.
  static Состояние* Новое(Цепь& цепь, std::uint64_t ожидается) {
    if (ожидается <= 2 * НаименьшийКусок) return nullptr;
    auto* состояние = new (std::nothrow) Состояние(цепь);
    if (состояние == nullptr) return nullptr;
    const std::size_t наибольший = Память::Вмещающий(ожидается / 4, НаибольшийКусок);
    состояние->память[0] =
        Память::Буфер(std::max(наибольший, НаименьшийКусок), НаименьшийКусок, состояние->кусок);
    if (состояние->память[0] != nullptr)
      состояние->память[1] = new (std::nothrow) std::uint8_t[состояние->кусок];
    if (состояние->память[1] != nullptr) состояние->помощник = Помощник::Новый();
    if (состояние->помощник == nullptr) {
      delete состояние;
      return nullptr;
    }
    return состояние;
  }

  ~Состояние() {
    delete помощник;  // after the piece under way
    delete[] память[0];
    delete[] память[1];
  }

  // Hands the piece being filled to the helper, once it has taken back the
  // other one, which the mode fills next.
  void Отдать() {
    помощник->Дождаться();
    звено.байты = память[наполняется];
    звено.блоков = заполнено / 8;
    помощник->Начать(звено);
    наполняется ^= 1;
    заполнено = 0;
  }

  std::uint8_t* Место() { return память[наполняется] + заполнено; }

  // The helper's end: after the last piece (`доделать`) or at once.
  void Окончить(bool доделать) {
    if (окончено) return;
    окончено = true;
    if (доделать && заполнено > 0) Отдать();
    помощник->Дождаться();
  }
};

namespace {

// The bytes that the run's input is to deliver, when its name tells them: a
// regular file's size; else (a stream of unknown length, no name) as many as
// may come.
std::uint64_t Ожидается(const Прогон& прогон) {
  const std::int64_t размер = прогон.вход != nullptr ? Файл::Размер(прогон.вход) : -1;
  return размер > 0 ? static_cast<std::uint64_t>(размер) : UINT64_MAX;
}

}  // namespace

ИмитовставкаРядом::ИмитовставкаРядом(const Прогон& прогон)
    : сВхода(прогон.зашифровать), состояние(Состояние::Новое(цепь, Ожидается(прогон))) {
  цепь.магма = прогон.магма;
  if (прогон.преобразование && !прогон.магма) цепь.ключи = &ключи.emplace();
}

ИмитовставкаРядом::~ИмитовставкаРядом() {
  Остановить();
  delete состояние;
}

void ИмитовставкаРядом::Добавить(const std::uint8_t* байты, std::size_t n) {
  длина += n;
  if (состояние == nullptr) {  // no thread: the chain goes on here
    цепь.Блоки(байты, n / 8);
    if (std::size_t хвост = n % 8; хвост != 0) {  // the last piece, zero-padded
      std::uint8_t блок[8] = {};
      std::memcpy(блок, байты + n / 8 * 8, хвост);
      цепь.Блоки(блок, 1);
    }
    return;
  }
  while (n > 0) {
    std::uint8_t* куда = состояние->Место();
    std::size_t часть = std::min(n, состояние->кусок - состояние->заполнено);
    std::memcpy(куда, байты, часть);
    std::size_t занято = часть;
    if (std::size_t хвост = часть % 8; хвост != 0) {  // the last piece, zero-padded
      std::memset(куда + часть, 0, 8 - хвост);
      занято += 8 - хвост;
    }
    состояние->заполнено += занято;
    байты += часть;
    n -= часть;
    if (состояние->заполнено == состояние->кусок) состояние->Отдать();
  }
}

Блок ИмитовставкаРядом::Итог() {
  if (состояние != nullptr) состояние->Окончить(true);
  if (цепь.магма) return ИтогМагмы(ЗагруженныйКлюч(), цепь.S, длина);
  // The engine's MAC of 1 to 8 bytes: a block of zeros after them.
  if (ключи && длина >= 1 && длина <= 8) цепь.S = БыстраяИмитовставка(ключи->Текущий(), цепь.S);
  return цепь.S;
}

void ИмитовставкаРядом::Остановить() {
  if (состояние != nullptr) состояние->Окончить(false);
}

Блок Имитовставка(const char16_t* имя) {
  Читать::ОписаниеПотока* поток = Читать::Открыть(имя);
  if (поток == nullptr) Вывод::Отказ(сообщение::НеОткрытьФайл);
  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Блок S = 0;
  while (!Читать::Конец(поток)) {
    std::size_t доступно;
    const std::uint8_t* вх = Читать::Окно(поток, доступно);
    if (доступно < 8) {  // the last piece, or one that straddles two refills
      std::uint8_t пам[8];
      Читать::Ячейки(поток, пам, 8);
      S = БыстраяИмитовставка(ключ, ИсклИЛИШир(ПрочестьБлок(пам), S));
      continue;
    }
    std::size_t блоков = доступно / 8;
    S = ИмитовставкаБлоков(ключ, S, вх, блоков);
    Читать::Взять(поток, 8 * блоков);
  }
  bool сбой = поток->сбой;
  Читать::Закрыть(поток);
  if (сбой) Вывод::Отказ(сообщение::НеПрочитать);
  return S;
}
