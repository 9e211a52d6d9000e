// The run phase: key material, one transformation, the report.
#include <cstring>
#include <optional>

#include "cipher/magma.h"
#include "cli/cli.h"
#include "keys/keys.h"
#include "modes/imitation.h"
#include "modes/table.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"

void Выполнить(const Настройки& настройки) {
  // The parse phase chose a row of the table; a mode not built yet is
  // refused before any file is touched.
  const ОписаниеРежима* режим = РежимПоБукве(настройки.типШифрования, настройки.магма);
  if (режим == nullptr || режим->выполнить == nullptr) Вывод::Отказ(сообщение::НеверноеЗначение);
  // Under /М without /Т the standard's own table; its key file holds the
  // key as the standard writes it.
  if (настройки.магма && настройки.файлТаблицыЗамен[0] == 0)
    ВзятьТаблицуМагмы();
  else
    ПрочитатьТЗ(настройки.файлТаблицыЗамен);
  ПрочитатьКлюч(настройки.файлКлюча);
  if (настройки.магма) ПеревестиКлючВМагму();
  // The run record, filled once: the mode, its insert and the driver take
  // what they need from it.
  Прогон прогон;
  прогон.вход = ИмяПотока(настройки.вхФайл, ОС::СтандартныйВвод);
  прогон.вывод.имя = ИмяПотока(настройки.выхФайл, ОС::СтандартныйВывод);
  прогон.зашифровать = настройки.зашифровать;
  прогон.синхропосылка = настройки.синхропосылка;
  прогон.преобразование = настройки.преобразование;
  прогон.магма = настройки.магма;
  std::memcpy(прогон.начальное, настройки.начальное, sizeof прогон.начальное);
  прогон.длинаНачального = настройки.длинаНачального;
  // The line of progress while the standard error is a terminal; the driver
  // gives it the input's size.
  прогон.вывод.ход = ОС::ОшибкиНаТерминале();
  // The plaintext side of the run, whatever the mode: its insert is worked
  // out while the mode passes it, from the very bytes that pass.
  std::optional<ИмитовставкаРядом> рядом;
  if (настройки.вИмитовставку) прогон.имит = &рядом.emplace(прогон);
  режим->выполнить(прогон);
  // The insert's helper may still be on its last piece: the key material is
  // wiped once the value is had.
  const Блок значение = рядом ? рядом->Итог() : 0;
  ОтпуститьКлючи();
  // The value exists only on the console: a line that did not reach it is a
  // failed run (the output stays complete). A value other than the one the
  // user expects is a failed run too: its new file goes (ОС::Выход), and the
  // old output stays.
  if (рядом) {
    const bool напечатана =
        Вывод::ЧЦел(u"Имитовставка: %.16x.^", static_cast<std::int64_t>(значение), 0, 0, 0);
    if (настройки.ждатьИмитовставку && значение != настройки.ожидаемаяИмитовставка)
      Вывод::Отказ(сообщение::НеСовпадает);
    if (!напечатана) {
      (void)ОС::ПоместитьВывод();
      ОС::Выход(1);
    }
  }
  if (!ОС::ПоместитьВывод()) Вывод::Отказ(сообщение::НеЗаписать);
  Вывод::Цепь(сообщение::Выполнено);
}
