// Console text: every message goes out as code page 866 bytes, one write per
// character, with "^" as a line break and "~" making the next character
// literal; on a terminal that shows UTF-8 (Windows: a console) the same
// characters as Unicode (ОС::ТекстЮникодом). It goes to the standard output,
// or to the standard error while the ciphertext takes the standard output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Знак {

// Entry i is the character that byte 0x80 + i stands for in code page 866;
// the last entry is 0.
extern const char16_t издос[129];

// The code page 866 byte of a character, as a signed 8-bit value; a
// character that the code page lacks becomes 0.
std::int8_t ВДос(char16_t знак);

}  // namespace Знак

namespace Текст {

// Capacity of a formatted text.
inline constexpr std::size_t ЁмкостьЧЦел = 200;

// printf-like formatting of up to four 64-bit integers into `итог`, which
// holds ЁмкостьЧЦел characters; the result is cut there. Directives:
// "%[-][width][.precision]x" (capital hexadecimal digits, the 64 bits taken
// unsigned), "d" (signed decimal), "c" (a character code) and "%%". Returns the
// length of the result; a result that fills the capacity has no terminator.
std::size_t ИзЧЦел(char16_t* итог, const char16_t* формат, std::int64_t ц0, std::int64_t ц1,
                   std::int64_t ц2, std::int64_t ц3);

}  // namespace Текст

namespace Вывод {

// Each returns whether every byte reached the console; most callers need not
// look (a console that cannot be written changes nothing), a result that
// exists only on the console must.

// Prints a console string up to its terminator, or up to `ёмкость`
// characters when it holds none.
bool Цепь(const char16_t* текст, std::size_t ёмкость = SIZE_MAX);

// The same on the standard error, wherever the console text goes.
bool ЦепьОшибок(const char16_t* текст, std::size_t ёмкость = SIZE_MAX);

// Formats by Текст::ИзЧЦел and prints the result as a console string.
bool ЧЦел(const char16_t* формат, std::int64_t ц0, std::int64_t ц1, std::int64_t ц2,
          std::int64_t ц3);

// Converts one character to its code page 866 byte (or on a Unicode
// terminal the character that byte stands for) and writes it at once.
bool ЗнакЦепи(char16_t зн);

// Prints an error message and ends the process with status 1.
[[noreturn]] void Отказ(const char16_t* сообщение);

}  // namespace Вывод
