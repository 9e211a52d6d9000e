// What the POSIX layer needs that POSIX itself does not give: one small file
// for each system (port_linux.cpp), chosen by the build, so that a port
// to another POSIX system is that one file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ОС::Порт {

// The longest path the system takes, terminator included.
inline constexpr std::size_t ДлинаПути = 4096;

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

}  // namespace ОС::Порт
