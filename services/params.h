// The command-line parameter list: built once at start, read by number.
#pragma once

#include <cstddef>

#include "os/os.h"

namespace Параметр {

// At most this many parameters, the program's name included.
inline constexpr int Наибольшее = 30;

// Of an argument list, the program takes one more than the list holds, so
// that a line of too many is seen.
inline constexpr int Взять = Наибольшее + 1;

extern int всего;

// The line held more parameters than the list: the rest was not kept, and
// the line is to be refused.
extern bool сверх;

// Builds the list at program start from the command line that the
// operating-system layer hands over: an argument list is taken as it is, a
// single text is split as below. False when there was no memory to hold it
// (never an exception): the list is then not to be used.
bool Подготовить(const ОС::КоманднаяСтрока& командная);

// The system's own splitter, for platforms that give one command line:
// blanks and commas separate, single or double quotes group.
bool Подготовить(const char16_t* строка);

// Appends one parameter while the list has room (beyond it, it is dropped
// and `сверх` set);
// false when there is no memory for it. Used by the two above.
bool Добавить(const char16_t* текст, std::size_t длина);

// Copies parameter `номер` into the buffer, terminated. A number outside the
// list gives the empty text. A parameter that does not fit is cut to
// `ёмкость` - 1 characters and the result is false.
bool Текст(int номер, char16_t* буфер, std::size_t ёмкость);

// Forgets every parameter (program start, and tests).
void Очистить();

}  // namespace Параметр
