// What the POSIX layer needs that POSIX itself does not give: one small file
// for each system (port_linux.cpp), chosen by the build by the system's name,
// and the generic port_posix.cpp, which does without, for any other, so that
// a port to another POSIX system is that one file.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>

namespace ОС::сис {
struct Таблица;
}  // namespace ОС::сис

namespace ОС::Порт {

// The longest path the system takes, terminator included: its PATH_MAX;
// 4096, as on Linux, where it sets none (its limit then differs from one
// file system to another).
#ifdef PATH_MAX
inline constexpr std::size_t ДлинаПути = PATH_MAX;
#else
inline constexpr std::size_t ДлинаПути = 4096;
#endif

// The port's own system calls, beyond those of calls.h, in a table made as
// that one is (ОС_ТАБЛИЦА, ОС_ЗАПИСИ in the port's file): the tests replace
// them by name the same way. Empty where the port has none.
extern const сис::Таблица СвоиВызовы;

// The stack size of threads created from now on.
void СтекНитей(std::size_t размер);

// One arena of the allocator for every thread, where it makes one a thread.
void ОднаКуча();

// Overwrites memory in a way the compiler keeps.
void Стереть(void* где, std::size_t размер);

// The processors this process may run on, at least 1.
unsigned Процессоров();

// The processor the calling thread runs on now, -1 when the system does not
// say.
int Процессор();

// Makes sure no core file (nor a debugger of another process) can read this
// process's memory: it will hold the key.
void БезСнимков();

// Gives a pipe or FIFO that is read to its end a buffer of `размер` bytes
// where the system allows it, so that its writer runs ahead of the reads;
// nothing where it does not.
void ШирокийКанал(int fd, std::size_t размер);

// Reserves the blocks of `размер` bytes from `от` in the regular file `fd`,
// its length unchanged, on a file system where that makes its writes
// faster; nothing elsewhere. False when the file system refused it for want
// of room: what it had reserved of it is freed again.
bool Зарезервировать(int fd, std::uint64_t от, std::uint64_t размер);

// The bytes that the file system of `fd` can still give this process; -1
// when it does not say.
std::int64_t Свободно(int fd);

// The system's signals beyond POSIX's own whose default action ends the
// process, into `куда` up to `ёмкость`; their count.
std::size_t ДругиеСмертельные(int* куда, std::size_t ёмкость);

// A new file for writing in the folder `папка`, without a name, so that
// nothing of it is left whatever ends the process, or -1 (errno set;
// EOPNOTSUPP where the system has no such file).
int НовыйБезИмени(int папка);
// Gives such a file the name `имя` in the folder `папка`; false with errno
// (EEXIST for a name that is taken).
bool ДатьИмя(int fd, int папка, const char* имя);
// The flags that open a folder only to name files in it.
extern const int ФлагиПапки;

}  // namespace ОС::Порт
