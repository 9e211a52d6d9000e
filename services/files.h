// File services: the name lookup, the buffered input stream and the
// buffered output stream. They never print and never end the process; the
// caller decides what a failure means.
//
// A large file streams through two buffers: while the caller works on one,
// a thread of the stream's own reads the next part of the input into the
// other, or writes the last full buffer of the output. A failure of that
// read or write shows when its buffer is taken over, so every failure still
// comes before the end of the stream and is reported as before.
//
// A stream obtains everything it needs when it opens, never later: with
// little memory it takes smaller buffers, then no thread, and at the last a
// small reserve that needs no allocation at all, so that a run once started
// never fails for want of memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"
#include "services/progress.h"

namespace Файл {

// The size of whatever the name denotes (directories included), or -1 when
// nothing of that name exists.
std::int64_t Размер(const char16_t* имя);

}  // namespace Файл

namespace Память {

// The largest buffer the system gives of `наибольший` bytes, halving down to
// `наименьший` (both powers of two); null, with `размер` 0, when not even
// that. Never throws. Free it with delete[].
std::uint8_t* Буфер(std::size_t наибольший, std::size_t наименьший, std::size_t& размер);

// The size of a buffer of at most `наибольший` bytes (a power of two, 8 and
// up) for `байтов` bytes: the smallest power of two, 8 and up, that holds
// them.
std::size_t Вмещающий(std::uint64_t байтов, std::size_t наибольший);

}  // namespace Память

// The thread that reads ahead or writes behind, from the first full buffer.
struct Фон;

// The buffer of either stream: large enough that the system calls vanish
// from a profile, and allocated with the record, never on a stack. With less
// memory a stream takes less, down to the reserve, which needs no allocation.
inline constexpr std::size_t РазмерБуфера = std::size_t{1} << 20;
inline constexpr std::size_t РазмерЗапаса = std::size_t{1} << 16;

// How a stream is buffered: its largest buffer, and whether a file longer
// than one buffer is read ahead or written behind on a thread of its own. A
// run whose work is fast next to the copies of a short file takes one small
// buffer and no thread: the pages of both streams' buffers are touched once
// and stay in a core's cache, and no thread is started for a few refills.
struct Буферы {
  std::size_t наибольший = РазмерБуфера;  // a power of two, 8 and up
  bool фон = true;
};
inline constexpr Буферы БезФона{РазмерЗапаса, false};

namespace Читать {

struct ОписаниеПотока {
  std::uint8_t* память;  // the buffer being handed out
  std::size_t ёмкость;   // its size, a multiple of 8
  std::size_t занято;    // bytes delivered by the last refill; 0 at the end
  std::size_t выбрано;   // of those, handed out so far
  ОС::Ссылка фссылка;
  std::uint64_t фпозиция;  // bytes handed out since the open
  bool сбой;               // a read failed; the stream then stands at its end
  Фон* фон;                // reading the next buffer ahead; null for a short file
  // A pipe, FIFO or socket (with `потоки`): read to its end, its size not
  // known before. Its first short read is its end (`кончился`), after which
  // nothing more is read from it.
  bool канал;
  bool кончился;
};

// Opens a regular file, or with `потоки` also a pipe, FIFO or socket
// (POSIX), and reads its first buffer; null when it cannot be opened for
// reading. A regular file's buffer is no larger than `ожидается` bytes and
// the one more that finds the end need (a file expected to be that long),
// so that a file that fits it is read whole and gets no thread; a stream,
// whose length is not known, takes the buffers of a long file. A file that
// fills the first buffer gets its thread now. A stream opened `прямо` reads
// nothing, and has neither buffer nor thread: its caller reads straight into
// memory of its own with Прямо.
ОписаниеПотока* Открыть(const char16_t* имя, bool прямо = false,
                        std::uint64_t ожидается = UINT64_MAX, Буферы буферы = {},
                        bool потоки = false);
void Наполнить(ОписаниеПотока* поток);
// The next `размер` bytes; past the end each byte reads as 0.
void Ячейки(ОписаниеПотока* поток, void* куда, std::size_t размер);
bool Конец(const ОписаниеПотока* поток);
void Закрыть(ОписаниеПотока*& поток);
// A read that its caller found wrong (a straight read of another count than
// due): the stream is failed as after a failed read, and reads nothing more
// from its file.
void ОтметитьСбой(ОписаниеПотока* поток);

// Runs of bytes straight from the buffer: the bytes not yet handed out, and
// handing `n` of them out at once (n at most `доступно`).
const std::uint8_t* Окно(const ОписаниеПотока* поток, std::size_t& доступно);
void Взять(ОписаниеПотока* поток, std::size_t n);

// Up to `размер` bytes at the stream's place straight into `куда`, past its
// buffer: the count read, fewer only at the end of the file; 0 after a
// failure, which sets `сбой`. What the buffers already hold (a pipe that
// was read buffered first) comes first, and is not read again.
std::size_t Прямо(ОписаниеПотока* поток, void* куда, std::size_t размер);

}  // namespace Читать

namespace Писать {

struct ОписаниеПотока {
  std::uint8_t* память;  // the buffer being filled
  std::size_t ёмкость;   // its size, a multiple of 8
  std::size_t занято;    // bytes waiting in the buffer
  ОС::Ссылка фссылка;
  ОС::Ссылка запасная;     // the second handle that can always cut it back
  std::uint64_t фпозиция;  // bytes appended since the open
  bool сбой;               // a write failed; nothing more is written
  Фон* фон;                // writing the last full buffer; null until one is full
  Прогресс::Показ* ход;    // the line of progress; null without one
};

// The output and how it is written: the file of that name, written in place
// or as a new file that takes its place once the run has succeeded
// (ОС::ФДляЗаписи, ОС::ПоместитьВывод). A run fills it once; another way of
// writing (another open, a report of progress) is a field here, which
// Открыть reads or keeps in the stream, and no caller between changes.
struct Назначение {
  const char16_t* имя;
  // Whether the stream shows the line of progress while the standard error
  // is a terminal, and the bytes the output is to reach
  // (Прогресс::Неизвестно for an input of unknown size).
  bool ход = false;
  std::uint64_t всего = Прогресс::Неизвестно;
};

// Obtains the buffers, no larger than the `ожидается` bytes to come need
// (and the thread, when more than one buffer of them is to come; and the
// line of progress, when asked), then opens the output; null when it cannot
// be opened for writing, the file then as it was, with *безМеста (when not
// null) telling a file system that has no room for the output at all. Until
// it is closed or abandoned, a signal that ends the process cuts the file
// back, or removes the new file.
ОписаниеПотока* Открыть(const Назначение& назначение, std::uint64_t ожидается = UINT64_MAX,
                        Буферы буферы = {}, bool* безМеста = nullptr);
void Ячейки(ОписаниеПотока* поток, const void* откуда, std::size_t размер);
void Сбросить(ОписаниеПотока* поток);
// Flushes and closes; false when any write, the flush or the close failed,
// in which case the file has been cut back to length 0 (a new file:
// removed). A new file waits for ОС::ПоместитьВывод.
bool Закрыть(ОписаниеПотока*& поток);
// Abandons the output: cuts it back to length 0 (a new file: removes it)
// and closes it.
void Отменить(ОписаниеПотока*& поток);

// Free room at the end of the buffer, flushing a full one first, and
// appending `n` bytes placed there (n at most `свободно`).
std::uint8_t* Место(ОписаниеПотока* поток, std::size_t& свободно);
void Записано(ОписаниеПотока* поток, std::size_t n);

// Writes `размер` bytes straight from `откуда`, after those of the buffer; a
// failure sets `сбой`, and nothing more is written.
void Прямо(ОписаниеПотока* поток, const void* откуда, std::size_t размер);

}  // namespace Писать
