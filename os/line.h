// The bytes of the line of progress, the same on every platform: a
// carriage return and the new text, blanks over whatever the old line had
// beyond it; and, to erase it, blanks over the whole line between two
// carriage returns, so that what is written next begins where it began.
#pragma once

#include <cstddef>

#include "os/os.h"

namespace ОС::Строка {

// The line `текст` of `длина` characters (at most НаибольшаяСтрока) over
// one of `прежняя`, into `куда` of 1 + НаибольшаяСтрока bytes; returns the
// count. The line then has as many characters as the greater of the two.
inline std::size_t Новая(char* куда, const char* текст, std::size_t длина, std::size_t прежняя) {
  std::size_t n = 0;
  куда[n++] = '\r';
  for (std::size_t i = 0; i < длина; ++i) куда[n++] = текст[i];
  for (std::size_t i = длина; i < прежняя && i < НаибольшаяСтрока; ++i) куда[n++] = ' ';
  return n;
}

// The erasing of a line of `длина` characters, into `куда` of
// 2 + НаибольшаяСтрока bytes; returns the count.
inline std::size_t Бланк(char* куда, std::size_t длина) {
  std::size_t n = 0;
  куда[n++] = '\r';
  for (std::size_t i = 0; i < длина && i < НаибольшаяСтрока; ++i) куда[n++] = ' ';
  куда[n++] = '\r';
  return n;
}

}  // namespace ОС::Строка
