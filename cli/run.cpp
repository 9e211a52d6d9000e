// The run phase: key material, one transformation, the report.
#include <optional>

#include "cipher/kernel.h"
#include "cli/cli.h"
#include "keys/keys.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/messages.h"

void Выполнить(const Настройки& н) {
  ПрочитатьТЗ(н.файлТаблицыЗамен);
  ПрочитатьКлюч(н.файлКлюча);
  ПодготовитьЯдро();
  // The plaintext side of the run, whatever the mode: its insert is worked
  // out while the mode passes it, from the very bytes that pass.
  std::optional<ИмитовставкаРядом> рядом;
  if (н.вИмитовставку) рядом.emplace(н.зашифровать);
  ИмитовставкаРядом* имит = рядом ? &*рядом : nullptr;
  switch (н.типШифрования) {
    case u'П':
      if (н.зашифровать)
        ПростаяЗаменаЗ(н.вхФайл, н.выхФайл, имит);
      else
        ПростаяЗаменаР(н.вхФайл, н.выхФайл, имит);
      break;
    case u'Г':
      Гаммирование(н.вхФайл, н.выхФайл, н.синхропосылка, имит);
      break;
    default:
      ГаммированиеСОбратнойСвязью(н.вхФайл, н.выхФайл, н.синхропосылка, !н.зашифровать, имит);
      break;
  }
  ОтпуститьКлючи();
  // The value exists only on the console: a line that did not reach it is a
  // failed run (the output stays complete).
  if (рядом) {
    Блок значение = рядом->Итог();
    if (!Вывод::ЧЦел(u"Имитовставка: %.16x.^", static_cast<std::int64_t>(значение), 0, 0, 0))
      ОС::Выход(1);
  }
  Вывод::Цепь(сообщение::Выполнено);
}
