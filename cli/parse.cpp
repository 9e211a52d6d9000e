// The parse phase: the help text, the switches and their values, and every
// fault of the command line, reported before any file is touched.
#include <cstring>
#include <iterator>

#include "cli/cli.h"
#include "modes/table.h"
#include "services/console.h"
#include "services/messages.h"
#include "services/params.h"

namespace {

const char16_t* const справка[] = {
    u"Программа для шифрования по ГОСТ 28147-89.^",
    u"В командной строке укажите нужные ключи:^",
    u" обязательные:^",
    u"  /К <значение> - имя файла ключа;^",
    u"  /Т <значение> - имя файла таблицы замен;^",
    u"  /В <значение> - имя входного файла;^",
    u"  /Х <значение> - имя выходного файла;^",
    u" необязательные (используется умолчание*):^",
    u"  /Ш <значение> - зашифровать или расшифровать,^",
    u"                  <значение> = \"З\"* | \"Р\";^",
    u"  /Ф <значение> - режим шифрования,^",
    u"                  <значение> = \"П\" | \"Г\" | \"О\"*,^",
    u"                  где \"П\" - простая замена, \"Г\" - гаммирование,^",
    u"                  \"О\" - гаммирование с обратной связью;^",
    u"  /И            - вывести имитовставку;^",
    u"  /С <значение> - значение синхропосылки,^",
    u"                  шестнадцатеричное число.^",
};

// The long options, one a line, after the help when it is asked for.
const char16_t* const справкаДлинных[] = {
    u"  --key <значение>        - то же, что /К;^",
    u"  --table <значение>      - то же, что /Т;^",
    u"  --in <значение>         - то же, что /В;^",
    u"  --out <значение>        - то же, что /Х;^",
    u"  --encrypt               - то же, что /Ш З;^",
    u"  --decrypt               - то же, что /Ш Р;^",
    u"  --mode <значение>       - то же, что /Ф: ecb, gamma, cfb, с /М также cbc, ofb;^",
    u"  --iv <значение>         - то же, что /С;^",
    u"  --mac                   - то же, что /И;^",
    u"  --expect-mac <значение> - то же, что /И <значение>;^",
    u"  --mesh                  - то же, что /П;^",
    u"  --magma                 - то же, что /М.^",
};

bool Одна(char16_t з, char16_t заглавная, char16_t строчная) {
  return з == заглавная || з == строчная;
}

// Switches that take a file name.
bool ПереключательИмени(char16_t з) {
  return Одна(з, u'К', u'к') || Одна(з, u'Т', u'т') || Одна(з, u'В', u'в') || Одна(з, u'Х', u'х');
}

bool БукваПереключателя(char16_t з) {
  return ПереключательИмени(з) || Одна(з, u'Ш', u'ш') || Одна(з, u'Ф', u'ф') ||
         Одна(з, u'И', u'и') || Одна(з, u'С', u'с') || Одна(з, u'П', u'п') || Одна(з, u'М', u'м');
}

// Switches that take no value: /И (whose value may follow), /П, /М.
bool БезЗначения(char16_t з) {
  return Одна(з, u'И', u'и') || Одна(з, u'П', u'п') || Одна(з, u'М', u'м');
}

std::size_t Длина(const char16_t* текст) {
  std::size_t n = 0;
  while (текст[n] != 0) ++n;
  return n;
}

void Копировать(char16_t* куда, const char16_t* откуда) {
  std::memcpy(куда, откуда, (Длина(откуда) + 1) * sizeof(char16_t));
}

bool Равны(const char16_t* а, const char16_t* б) {
  while (*а != 0 && *а == *б) ++а, ++б;
  return *а == *б;
}

// The ASCII long options, each for the Cyrillic switch it stands for.
struct Длинный {
  const char16_t* имя;       // after "--"
  char16_t буква;            // its switch
  const char16_t* значение;  // the value it gives, or null when one follows
  bool своё;                 // its value is its own (not the switch's): --mode, --expect-mac
};

const Длинный длинные[] = {
    {u"key", u'К', nullptr, false},  {u"table", u'Т', nullptr, false},
    {u"in", u'В', nullptr, false},   {u"out", u'Х', nullptr, false},
    {u"encrypt", u'Ш', u"З", false}, {u"decrypt", u'Ш', u"Р", false},
    {u"mode", u'Ф', nullptr, true},  {u"iv", u'С', nullptr, false},
    {u"mac", u'И', u"", false},      {u"expect-mac", u'И', nullptr, true},
    {u"mesh", u'П', u"", false},     {u"magma", u'М', u"", false},
};

// A parameter that stands where a switch is expected and begins with "--":
// --help and --version are no options beside others (they are parsed as
// before, as values).
bool ДлинныйВид(const char16_t* п) {
  return п[0] == u'-' && п[1] == u'-' && !Равны(п, u"--help") && !Равны(п, u"--version");
}

// The long option of the parameter ("--name" or "--name=value"), null for
// an unknown one; `значение` is then what follows "=", or null.
const Длинный* НайтиДлинный(const char16_t* п, const char16_t*& значение) {
  const char16_t* имя = п + 2;
  std::size_t длина = 0;
  while (имя[длина] != 0 && имя[длина] != u'=') ++длина;
  значение = имя[длина] == u'=' ? имя + длина + 1 : nullptr;
  for (const Длинный& д : длинные) {
    if (Длина(д.имя) == длина && std::memcmp(д.имя, имя, длина * sizeof(char16_t)) == 0) return &д;
  }
  return nullptr;
}

// The parse under way: the switch that waits for its value.
struct Разбор {
  Настройки& настройки;
  char16_t текПереключатель = 0;
  const Длинный* текДлинный = nullptr;  // the long option that waits, if it was one
  bool читатьЗначение = false;
  // Right after /И: a parameter that is no switch is the expected insert.
  bool можноИмитовставку = false;
  // The last /С, as written (at most 48 characters, longer is refused): the
  // digits that /М's mode bounds, and the warning without /М.
  char16_t синхропосылка[49] = {};
};

char16_t текПараметр[ОС::ДлинаПути];

// Applies a value to the switch that waits for it.
void Применить(Разбор& р, const char16_t* значение) {
  Настройки& настройки = р.настройки;
  const char16_t переключатель = р.текПереключатель;
  char16_t первый = значение[0];
  if (р.текДлинный != nullptr && р.текДлинный->своё) {
    if (переключатель == u'Ф') {
      const ОписаниеРежима* режим = РежимПоИмени(значение, настройки.магма);
      if (режим == nullptr) Вывод::Отказ(сообщение::НеверноеЗначение);
      настройки.типШифрования = режим->буква;
    } else {  // --expect-mac
      if (!ЗначениеИмитовставки(значение, настройки.ожидаемаяИмитовставка))
        Вывод::Отказ(сообщение::НеверноеЗначение);
      настройки.ждатьИмитовставку = true;
    }
  } else if (Одна(переключатель, u'К', u'к')) {
    Копировать(настройки.файлКлюча, значение);
  } else if (Одна(переключатель, u'Т', u'т')) {
    Копировать(настройки.файлТаблицыЗамен, значение);
  } else if (Одна(переключатель, u'В', u'в')) {
    Копировать(настройки.вхФайл, значение);
  } else if (Одна(переключатель, u'Х', u'х')) {
    Копировать(настройки.выхФайл, значение);
  } else if (Одна(переключатель, u'Ш', u'ш')) {
    if (Одна(первый, u'З', u'з'))
      настройки.зашифровать = true;
    else if (Одна(первый, u'Р', u'р'))
      настройки.зашифровать = false;
    else
      Вывод::Отказ(сообщение::НеверноеЗначение);
  } else if (Одна(переключатель, u'Ф', u'ф')) {
    // A letter of the table of modes, of the system the line chose.
    const ОписаниеРежима* режим = РежимПоБукве(первый, настройки.магма);
    if (режим == nullptr) Вывод::Отказ(сообщение::НеверноеЗначение);
    настройки.типШифрования = режим->буква;
  } else if (Одна(переключатель, u'С', u'с')) {
    if (настройки.магма) {
      const std::size_t цифр = Длина(значение);
      if (цифр == 0 || цифр > 2 * sizeof настройки.начальное)
        Вывод::Отказ(сообщение::НеверноеЗначение);
      настройки.длинаНачального = ВНачальное(значение, настройки.начальное);
    } else {
      if (Длина(значение) > 16) Вывод::Отказ(сообщение::НеверноеЗначение);
      настройки.синхропосылка = ВЧисло(значение);
    }
    Копировать(р.синхропосылка, значение);
  } else {
    Вывод::Отказ(сообщение::КлючНеопознан);
  }
}

// A switch without a value of its own: /И, /П, /М or a long option that
// gives its value itself.
void Отметить(Разбор& р, char16_t переключатель) {
  if (Одна(переключатель, u'И', u'и'))
    р.настройки.вИмитовставку = р.можноИмитовставку = true;
  else if (Одна(переключатель, u'П', u'п'))
    р.настройки.преобразование = true;
  else if (Одна(переключатель, u'М', u'м'))
    р.настройки.магма = true;
}

// One parameter where it stands.
void Принять(Разбор& р, const char16_t* п) {
  bool переключатель = п[0] == u'/';
  // An absolute path awaited by a name switch: "/" with no switch letter.
  if (переключатель && ОС::АбсолютныеПути && р.читатьЗначение &&
      ПереключательИмени(р.текПереключатель) && !БукваПереключателя(п[1]))
    переключатель = false;
  const bool длинный = !р.читатьЗначение && ДлинныйВид(п);
  if (переключатель || длинный) {
    if (р.читатьЗначение) Вывод::Отказ(сообщение::НарушенПорядок);
    р.можноИмитовставку = false;
    р.текДлинный = nullptr;
    if (переключатель) {
      р.текПереключатель = п[1];
      if (БезЗначения(п[1]))
        Отметить(р, п[1]);
      else
        р.читатьЗначение = true;
      return;
    }
    const char16_t* значение = nullptr;
    const Длинный* д = НайтиДлинный(п, значение);
    if (д == nullptr) Вывод::Отказ(сообщение::КлючНеопознан);
    р.текПереключатель = д->буква;
    р.текДлинный = д;
    if (д->значение != nullptr) {
      // --encrypt=…, --mac=… and the like: no value is theirs to take.
      if (значение != nullptr) Вывод::Отказ(сообщение::НеверноеЗначение);
      if (БезЗначения(д->буква))
        Отметить(р, д->буква);
      else
        Применить(р, д->значение);
    } else if (значение != nullptr) {
      if (д->буква == u'И') р.настройки.вИмитовставку = true;
      Применить(р, значение);
    } else {
      if (д->буква == u'И') р.настройки.вИмитовставку = true;
      р.читатьЗначение = true;
    }
  } else if (р.можноИмитовставку) {
    if (!ЗначениеИмитовставки(п, р.настройки.ожидаемаяИмитовставка))
      Вывод::Отказ(сообщение::НеверноеЗначение);
    р.настройки.ждатьИмитовставку = true;
    р.можноИмитовставку = false;
  } else {
    if (!р.читатьЗначение) Вывод::Отказ(сообщение::НарушенПорядок);
    Применить(р, п);
    р.читатьЗначение = false;
  }
}

// /М (or --magma) where a switch stands, anywhere on the line: the values of
// the other switches are judged by the system it chooses, wherever they
// stand. The walk follows the parse's turns of switch and value and refuses
// nothing: the parse itself reports the first fault.
bool МагмаНаСтроке() {
  bool ждёт = false;
  char16_t текущий = 0;
  for (int сч = 1; сч < Параметр::всего; ++сч) {
    if (!Параметр::Текст(сч, текПараметр, ОС::ДлинаПути)) return false;
    const char16_t* п = текПараметр;
    bool переключатель = п[0] == u'/';
    if (переключатель && ОС::АбсолютныеПути && ждёт && ПереключательИмени(текущий) &&
        !БукваПереключателя(п[1]))
      переключатель = false;
    if (переключатель) {
      if (Одна(п[1], u'М', u'м')) return true;
      текущий = п[1];
      ждёт = !БезЗначения(п[1]);
    } else if (!ждёт && ДлинныйВид(п)) {
      const char16_t* значение = nullptr;
      const Длинный* д = НайтиДлинный(п, значение);
      if (д != nullptr && д->буква == u'М') return true;
      текущий = д != nullptr ? д->буква : 0;
      ждёт = д != nullptr && д->значение == nullptr && значение == nullptr;
    } else {
      ждёт = false;
    }
  }
  return false;
}

// The one parameter that asks for the help text or the version, alone on
// the command line; with others beside it, it is parsed as any other.
enum class Просьба { Нет, Справка, Версия };

Просьба ОднаПросьба() {
  if (Параметр::всего != 2) return Просьба::Нет;
  char16_t единственный[16];
  if (!Параметр::Текст(1, единственный, std::size(единственный))) return Просьба::Нет;
  for (const char16_t* имя : {u"--help", u"-h", u"/?"})
    if (Равны(единственный, имя)) return Просьба::Справка;
  return Равны(единственный, u"--version") ? Просьба::Версия : Просьба::Нет;
}

// A character of /С as the Latin capital it was likely meant for: a small
// letter as its capital, a Cyrillic capital as the Latin letter it looks like
// (В, Е) or whose value it has (А, Б, Г, Д); any other as it is.
char16_t ЗаглавнаяЛатинская(char16_t з) {
  if (з >= u'a' && з <= u'f') return static_cast<char16_t>(з - u'a' + u'A');
  if (з >= u'а' && з <= u'е') з = static_cast<char16_t>(з - u'а' + u'А');
  if (з >= u'А' && з <= u'Е') return u"ABBDEE"[з - u'А'];
  return з;
}

// Small letters and the Cyrillic В and Е in /С read otherwise than they
// look (their own values, kept for the files that depend on them): a line
// on the standard error says so and what the Latin capitals would be; the
// run goes on as written.
void ПредупредитьОЦифрах(const char16_t* значение) {
  bool иначе = false;
  for (const char16_t* з = значение; *з != 0; ++з)
    иначе |= ЗаглавнаяЛатинская(*з) != *з && *з != u'А' && *з != u'Б' && *з != u'Г' && *з != u'Д';
  if (!иначе) return;
  char16_t строка[200];
  std::size_t n = 0;
  for (const char16_t* з = сообщение::ЦифрыСинхропосылки; *з != 0; ++з) строка[n++] = *з;
  for (const char16_t* з = значение; *з != 0; ++з) строка[n++] = ЗаглавнаяЛатинская(*з);
  for (const char16_t* з = u".^"; *з != 0; ++з) строка[n++] = *з;
  строка[n] = 0;
  Вывод::ЦепьОшибок(строка);
}

// The rules that only the whole line decides.
void ПослеСтроки(const Разбор& р) {
  const Настройки& настройки = р.настройки;
  // A switch that still waits for its value was cut from it.
  if (р.читатьЗначение) Вывод::Отказ(сообщение::НарушенПорядок);
  const ОписаниеРежима& режим = *РежимПоБукве(настройки.типШифрования, настройки.магма);
  // Key meshing only in the modes that have it (simple replacement has none).
  if (настройки.преобразование && !режим.преобразование) Вывод::Отказ(сообщение::НеверноеЗначение);
  // Under /М the mode bounds the initial value's digits (CTR: half a block).
  if (настройки.магма && режим.синхропосылка &&
      Длина(р.синхропосылка) > static_cast<std::size_t>(режим.цифрНачального))
    Вывод::Отказ(сообщение::НеверноеЗначение);
}
}  // namespace

bool РазобратьКоманднуюСтроку(Настройки& настройки) {
  const Просьба просьба = Параметр::всего <= 1 ? Просьба::Справка : ОднаПросьба();
  if (просьба == Просьба::Справка) {
    for (const char16_t* строка : справка) Вывод::Цепь(строка);
    // Asked for by name, the help goes on with the long options.
    if (Параметр::всего > 1)
      for (const char16_t* строка : справкаДлинных) Вывод::Цепь(строка);
    return false;
  }
  if (просьба == Просьба::Версия) {
    Вывод::Цепь(сообщение::Версия);
    return false;
  }
  настройки.файлТаблицыЗамен[0] = настройки.файлКлюча[0] = настройки.вхФайл[0] =
      настройки.выхФайл[0] = 0;
  настройки.зашифровать = true;
  настройки.вИмитовставку = false;
  настройки.преобразование = false;
  настройки.типШифрования = u'О';
  настройки.синхропосылка = 0;
  настройки.длинаНачального = 0;
  настройки.магма = МагмаНаСтроке();
  Разбор р{настройки};
  for (int сч = 1; сч < Параметр::всего; ++сч) {
    // A parameter longer than any name could be is refused, never cut; its
    // length counts as the system counts a name (bytes on POSIX).
    if (!Параметр::Текст(сч, текПараметр, ОС::ДлинаПути) ||
        ОС::ДлинаИмени(текПараметр) >= ОС::ДлинаПути)
      Вывод::Отказ(сообщение::НеверноеЗначение);
    Принять(р, текПараметр);
  }
  // A line of more parameters than the list holds is refused, never cut.
  if (Параметр::сверх) Вывод::Отказ(сообщение::НеверноеЗначение);
  ПослеСтроки(р);
  if (!настройки.магма) ПредупредитьОЦифрах(р.синхропосылка);
  return true;
}

void РазобратьПараметры() {
  static Настройки настройки;
  if (РазобратьКоманднуюСтроку(настройки)) Выполнить(настройки);
}
