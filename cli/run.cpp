// The run phase: key material, one transformation, the report.
#include "cli/cli.h"
#include "keys/keys.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/messages.h"

void Выполнить(const Настройки& н) {
  ПрочитатьТЗ(н.файлТаблицыЗамен);
  ПрочитатьКлюч(н.файлКлюча);
  switch (н.типШифрования) {
    case u'П':
      if (н.зашифровать)
        ПростаяЗаменаЗ(н.вхФайл, н.выхФайл);
      else
        ПростаяЗаменаР(н.вхФайл, н.выхФайл);
      break;
    case u'Г':
      Гаммирование(н.вхФайл, н.выхФайл, н.синхропосылка);
      break;
    default:
      ГаммированиеСОбратнойСвязью(н.вхФайл, н.выхФайл, н.синхропосылка, !н.зашифровать);
      break;
  }
  if (н.вИмитовставку) {
    // The plaintext side of the run, whatever the mode.
    Блок значение = Имитовставка(н.зашифровать ? н.вхФайл : н.выхФайл);
    Вывод::ЧЦел(u"Имитовставка: %.16x.^", static_cast<std::int64_t>(значение), 0, 0, 0);
  }
  Вывод::Цепь(сообщение::Выполнено);
}
