// The run phase: key material, one transformation, the report.
#include <optional>

#include "cli/cli.h"
#include "keys/keys.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/messages.h"

void Выполнить(const Настройки& настройки) {
  ПрочитатьТЗ(настройки.файлТаблицыЗамен);
  ПрочитатьКлюч(настройки.файлКлюча);
  // The plaintext side of the run, whatever the mode: its insert is worked
  // out while the mode passes it, from the very bytes that pass.
  std::optional<ИмитовставкаРядом> рядом;
  if (настройки.вИмитовставку) рядом.emplace(настройки.зашифровать);
  ИмитовставкаРядом* имит = рядом ? &*рядом : nullptr;
  switch (настройки.типШифрования) {
    case u'П':
      if (настройки.зашифровать)
        ПростаяЗаменаЗ(настройки.вхФайл, настройки.выхФайл, имит);
      else
        ПростаяЗаменаР(настройки.вхФайл, настройки.выхФайл, имит);
      break;
    case u'Г':
      Гаммирование(настройки.вхФайл, настройки.выхФайл, настройки.синхропосылка, имит);
      break;
    default:
      ГаммированиеСОбратнойСвязью(настройки.вхФайл, настройки.выхФайл, настройки.синхропосылка,
                                  !настройки.зашифровать, имит);
      break;
  }
  // The insert's helper may still be on its last piece: the key material is
  // wiped once the value is had.
  const Блок значение = рядом ? рядом->Итог() : 0;
  ОтпуститьКлючи();
  // The value exists only on the console: a line that did not reach it is a
  // failed run (the output stays complete).
  if (рядом) {
    if (!Вывод::ЧЦел(u"Имитовставка: %.16x.^", static_cast<std::int64_t>(значение), 0, 0, 0))
      ОС::Выход(1);
  }
  Вывод::Цепь(сообщение::Выполнено);
}
