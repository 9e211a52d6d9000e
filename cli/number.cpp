#include "cli/cli.h"
#include "services/console.h"
#include "services/messages.h"

namespace {

// Sets byte k of the result; a text of more than 16 characters never gets
// here, the guard only keeps the shift defined.
void ПоложитьБайт(std::uint64_t& результат, int k, int байт) {
  if (k < 8) результат |= static_cast<std::uint64_t>(байт & 0xFF) << (8 * k);
}

// Value of one digit, -1 for a character that is none. Small letters have
// values of their own (42 to 47), and the Cyrillic digits are the first six
// letters of the alphabet, not look-alikes of the Latin ones.
int ЗначениеЦифры(char16_t з) {
  if (з >= u'0' && з <= u'9') return з - u'0';
  if (з >= u'A' && з <= u'F') return з - u'A' + 10;
  if (з >= u'a' && з <= u'f') return з - 55;
  if (з >= u'А' && з <= u'Е') return з - u'А' + 10;
  if (з >= u'а' && з <= u'е') return з - 1030;
  return -1;
}

// The value of a hexadecimal digit, either case; -1 for any other character.
int Шестнадцатеричная(char16_t з) {
  if (з >= u'0' && з <= u'9') return з - u'0';
  if (з >= u'A' && з <= u'F') return з - u'A' + 10;
  if (з >= u'a' && з <= u'f') return з - u'a' + 10;
  return -1;
}

}  // namespace

std::int64_t ВЧисло(const char16_t* текст) {
  std::uint64_t результат = 0;
  int текзн = 0;
  int номерПослЗн = -1;
  while (текст[номерПослЗн + 1] != 0) ++номерПослЗн;
  // Read from the last character to the first, two digits to a byte.
  for (int сч = 0; сч <= номерПослЗн; ++сч) {
    int v = ЗначениеЦифры(текст[номерПослЗн - сч]);
    if (v < 0) Вывод::Отказ(сообщение::НеопознанныйЗнак);
    if (сч % 2 == 0) {
      текзн += v;
    } else {
      текзн += 16 * v;
      ПоложитьБайт(результат, сч / 2, текзн);
      текзн = 0;
    }
  }
  if ((номерПослЗн + 1) % 2 == 1) ПоложитьБайт(результат, (номерПослЗн + 1) / 2, текзн);
  return static_cast<std::int64_t>(результат);
}

std::size_t ВНачальное(const char16_t* текст, std::uint8_t* начальное) {
  std::size_t цифр = 0;
  while (текст[цифр] != 0) ++цифр;
  const std::size_t байтов = (цифр + 15) / 16 * 8;
  for (std::size_t i = 0; i < байтов; ++i) начальное[i] = 0;
  // The last digit is the low half of the last byte.
  for (std::size_t i = 0; i < цифр; ++i) {
    const int цифра = Шестнадцатеричная(текст[цифр - 1 - i]);
    if (цифра < 0) Вывод::Отказ(сообщение::НеопознанныйЗнак);
    начальное[байтов - 1 - i / 2] |= static_cast<std::uint8_t>(цифра << (4 * (i % 2)));
  }
  return байтов;
}

bool ЗначениеИмитовставки(const char16_t* текст, std::uint64_t& значение) {
  std::uint64_t v = 0;
  int k = 0;
  for (; k < 16; ++k) {
    const int цифра = Шестнадцатеричная(текст[k]);
    if (цифра < 0) return false;
    v = v << 4 | static_cast<std::uint64_t>(цифра);
  }
  if (текст[k] == u'.') ++k;
  if (текст[k] != 0) return false;
  значение = v;
  return true;
}
