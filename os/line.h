// The line of progress as both platforms draw it (os/line.cpp): the bytes,
// a carriage return and the new text with blanks over whatever the old line
// had beyond it, and, to erase it, blanks over the whole line between two
// carriage returns, so that what is written next begins where it began;
// the line's state; and what each platform's layer gives it.
#pragma once

#include <atomic>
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

// Whether the line is open (from ОткрытьСтроку to СтеретьСтроку), and the
// characters it has on the terminal: while a drawing or an erasing is
// written, the greater of the lengths before and after it, so that the
// platform's handler of a signal or console event, which takes no lock,
// blanks all of it (and clears the count as it does).
extern std::atomic<bool> открыта;
extern std::atomic<std::size_t> показано;
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Given by each platform's layer, called under the line's lock. Начать
// takes what a write of the line needs (POSIX: SIGTTOU blocked; Windows:
// the lock of the writes) and tells whether the line may be drawn now
// (POSIX: the process is in its terminal's foreground); when it may not, it
// has taken nothing. Писать writes the bytes to the standard error as far
// as it takes them; Кончить gives back what Начать took.
bool Начать();
void Писать(const char* байты, std::size_t n);
void Кончить();

}  // namespace ОС::Строка
