// The line of progress of a long run: while the standard error is a
// terminal (on Windows a console) and the run has lasted a second, one line
// there tells how far the output has got, redrawn at most ten times a
// second and erased at the end, before any console text. Anywhere else
// nothing at all: no line and no thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Прогресс {

// The total of a stream whose size is not known before it ends (a pipe):
// its line shows the bytes and the speed alone.
inline constexpr std::uint64_t Неизвестно = UINT64_MAX;

// The narrowest line there is: below it (a terminal of fewer than 20
// columns) no line at all.
inline constexpr std::size_t НаименьшаяСтрока = 19;

// The line after `миллисекунд` with `сделано` of `всего` bytes done, ASCII,
// into `куда` of ОС::НаибольшаяСтрока characters, no terminator; returns
// its length, at most `ширина`: a narrower line leaves the speed out, then
// the total, then the time left, and none is 0. A total that is Неизвестно,
// 0 or less than what is done shows as unknown.
//   " 42%  1.5 GiB / 3.6 GiB  812.0 MiB/s  0:03 left"
//   " 42%  1.5 GiB  0:03 left"
//   "1.5 GiB  812.0 MiB/s"
std::size_t Строка(char* куда, std::uint64_t сделано, std::uint64_t всего,
                   std::uint64_t миллисекунд, std::size_t ширина);

// The record of one line and its thread.
struct Показ;

// Starts the line for an output of `всего` bytes: null, and nothing
// started, when the standard error is no terminal, or when no memory or no
// thread is to be had (the run goes on without a line). Whatever it needs
// is had when it returns: called before the output is opened.
Показ* Начать(std::uint64_t всего);
// `n` bytes more of the output are done; nothing without a line.
void Добавить(Показ* показ, std::uint64_t n);
// Stops the thread, erases the line and frees the record; nothing without a
// line.
void Окончить(Показ*& показ);

}  // namespace Прогресс
