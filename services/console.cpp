#include "services/console.h"

#include "os/os.h"

namespace Знак {

const char16_t издос[129] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0, 0};

// ASCII passes through unchanged; the rest is found by linear search. For example 0x0440 sits at
// index 96, giving 96 - 128 = -32, which is byte 0xE0 once cast to unsigned.
std::int8_t ВДос(char16_t знак) {
  if (знак < 0x80) return static_cast<std::int8_t>(знак);
  for (int i = 0; i < 128; ++i)
    if (издос[i] == знак) return static_cast<std::int8_t>(i - 128);
  return 0;
}

}  // namespace Знак

namespace Текст {

namespace {

// Appends to the result while it has room.
struct Сборка {
  char16_t* итог;
  std::size_t длина = 0;
  void Знак(char16_t з) {
    // Characters past the capacity are dropped silently, so formatting runs on to the end but the
    // length never exceeds the buffer.
    if (длина < ЁмкостьЧЦел) итог[длина++] = з;
  }
};

bool Цифра(char16_t з) {
  return з >= u'0' && з <= u'9';
}

}  // namespace

std::size_t ИзЧЦел(char16_t* итог, const char16_t* формат, std::int64_t ц0, std::int64_t ц1,
                   std::int64_t ц2, std::int64_t ц3) {
  const std::int64_t аргументы[4] = {ц0, ц1, ц2, ц3};
  int следующий = 0;
  Сборка с{итог};
  for (const char16_t* з = формат; *з != 0; ++з) {
    if (*з != u'%') {
      с.Знак(*з);
      continue;
    }
    ++з;
    if (*з == u'%') {
      с.Знак(u'%');
      continue;
    }
    bool влево = false;
    if (*з == u'-') {
      влево = true;
      ++з;
    }
    int ширина = 0, точность = -1;
    // Growth stops once the value reaches 1000, which prevents overflow while the remaining digits
    // are still consumed: "12345" yields 1234.
    for (; Цифра(*з); ++з) ширина = ширина < 1000 ? ширина * 10 + (*з - u'0') : ширина;
    if (*з == u'.') {
      точность = 0;
      for (++з; Цифра(*з); ++з) точность = точность < 1000 ? точность * 10 + (*з - u'0') : точность;
    }
    // Keeps zero padding plus a minus sign within the 40 places of the digit array.
    if (точность > 31) точность = 31;
    // The format ended inside a directive; leaving here keeps the loop's increment from stepping
    // past the terminator.
    if (*з == 0) break;
    char16_t буква = *з | 0x20;
    if (буква != u'x' && буква != u'd' && буква != u'c') {
      с.Знак(*з);  // not a directive the utility knows: copied as it stands
      continue;
    }
    std::int64_t ц = аргументы[следующий];
    // Directives beyond the fourth reuse the last argument instead of reading outside the array.
    if (следующий < 3) ++следующий;
    // Digits, least significant first.
    char16_t цифры[40];
    int n = 0;
    bool минус = false;
    switch (буква) {
      case u'x': {
        auto u = static_cast<std::uint64_t>(ц);
        do цифры[n++] = u"0123456789ABCDEF"[u % 16];
        while ((u /= 16) != 0);
        break;
      }
      case u'd': {
        минус = ц < 0;
        // Negating as unsigned is defined even for the smallest 64-bit value, whose magnitude does
        // not fit the signed type.
        auto u = минус ? 0 - static_cast<std::uint64_t>(ц) : static_cast<std::uint64_t>(ц);
        do цифры[n++] = static_cast<char16_t>(u'0' + u % 10);
        while ((u /= 10) != 0);
        break;
      }
      default:  // c: the argument as a character code
        цифры[n++] = static_cast<char16_t>(ц);
        точность = -1;
        break;
    }
    while (n < точность) цифры[n++] = u'0';
    // The sign goes in after the zeros because the array is emptied backwards: "%6.3d" of -5
    // stores 5, 0, 0, - and prints two spaces and "-005".
    if (минус) цифры[n++] = u'-';
    int пробелы = ширина > n ? ширина - n : 0;
    if (!влево)
      for (int i = 0; i < пробелы; ++i) с.Знак(u' ');
    while (n > 0) с.Знак(цифры[--n]);
    if (влево)
      for (int i = 0; i < пробелы; ++i) с.Знак(u' ');
  }
  if (с.длина < ЁмкостьЧЦел) итог[с.длина] = 0;
  return с.длина;
}

}  // namespace Текст

namespace Вывод {

namespace {

// One character to standard stream `поток`: its code page 866 byte, or,
// where that stream shows Unicode, the character that byte stands for, so
// that both forms say the same (a character the code page lacks is 0 in
// both).
bool ЗнакВ(int поток, char16_t зн) {
  const auto байт = static_cast<std::uint8_t>(Знак::ВДос(зн));
  if (!ОС::ТекстЮникодом(поток)) return ОС::ПисатьБайтВ(поток, байт);
  return ОС::ПисатьЗнакВ(поток, байт < 0x80 ? char16_t{байт} : Знак::издос[байт - 0x80]);
}

bool ЦепьВ(int поток, const char16_t* текст, std::size_t ёмкость) {
  bool былаВолна = false, всё = true;
  for (std::size_t i = 0; i < ёмкость && текст[i] != 0; ++i) {
    char16_t з = текст[i];
    if (былаВолна) {
      всё &= ЗнакВ(поток, з);
      былаВолна = false;
    } else if (з == u'^') {
      всё &= ЗнакВ(поток, u'\r');
      всё &= ЗнакВ(поток, u'\n');
    } else if (з == u'~') {
      былаВолна = true;
    } else {
      всё &= ЗнакВ(поток, з);
    }
  }
  return всё;
}

}  // namespace

bool ЗнакЦепи(char16_t зн) {
  return ЗнакВ(ОС::ПотокКонсоли(), зн);
}

bool Цепь(const char16_t* текст, std::size_t ёмкость) {
  return ЦепьВ(ОС::ПотокКонсоли(), текст, ёмкость);
}

bool ЦепьОшибок(const char16_t* текст, std::size_t ёмкость) {
  return ЦепьВ(2, текст, ёмкость);
}

bool ЧЦел(const char16_t* формат, std::int64_t ц0, std::int64_t ц1, std::int64_t ц2,
          std::int64_t ц3) {
  char16_t текст[Текст::ЁмкостьЧЦел];
  std::size_t длина = Текст::ИзЧЦел(текст, формат, ц0, ц1, ц2, ц3);
  // The length must be passed, since a result that fills the buffer has no terminator to stop at.
  return Цепь(текст, длина);
}

[[noreturn]] void Отказ(const char16_t* сообщение) {
  Цепь(сообщение);
  ОС::Выход(1);
}

}  // namespace Вывод
