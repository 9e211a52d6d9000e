// Simple replacement: every 8-byte block enciphered by itself.
#include "modes/common.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/messages.h"

namespace {

void ПростаяЗамена(const char16_t* вхФайл, const char16_t* выхФайл, bool зашифровать) {
  std::uint64_t размер = РазмерВхода(вхФайл);
  if (размер % 8 != 0) Вывод::Отказ(сообщение::НеКратен8);
  Потоки п = ОткрытьПотоки(вхФайл, выхФайл, размер);
  for (std::uint64_t осталось = размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(п, осталось, вх, вых);
    if (блоков == 0) {
      Блок N = ВзятьБлок(п);
      ОтдатьБлок(п, зашифровать ? Зашифрование(N) : Расшифрование(N));
      --осталось;
      continue;
    }
    if (зашифровать)
      ЗашифрованиеРяда(вх, вых, блоков);
    else
      РасшифрованиеРяда(вх, вых, блоков);
    ОтдатьРяд(п, блоков);
    осталось -= блоков;
  }
  ЗакрытьПотоки(п);
}

}  // namespace

void ПростаяЗаменаЗ(const char16_t* вхФайл, const char16_t* выхФайл) {
  ПростаяЗамена(вхФайл, выхФайл, true);
}

void ПростаяЗаменаР(const char16_t* вхФайл, const char16_t* выхФайл) {
  ПростаяЗамена(вхФайл, выхФайл, false);
}
