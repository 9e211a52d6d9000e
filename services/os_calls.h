// The system calls of the POSIX layer, reachable through a table that tests
// and fuzz targets can change: a fault is injected by replacing one entry
// (a read that fails, a full disk, a close that reports an error, a process
// exit that returns to a harness) and undone by restoring it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace ОС {

// The entry points of the table and the form each replacement must have:
//   "open"      int (const char* путь, int флаги, mode_t права)
//   "fstat"     int (int fd, struct stat* сведения)
//   "stat"      int (const char* путь, struct stat* сведения)
//   "fcntl"     int (int fd, int команда, int значение)
//   "flock"     int (int fd, int замок)
//   "read"      ssize_t (int fd, void* буфер, size_t размер)
//   "write"     ssize_t (int fd, const void* буфер, size_t размер)
//   "ftruncate" int (int fd, off_t длина)
//   "close"     int (int fd)
//   "dup"       int (int fd)
//   "exit"      void (int код)   (must not return: it may throw or jump away)
using СистемныйВызов = void (*)();

// Puts `новый` in place of the named call; null restores the system's own.
// False, and nothing changed, for a name the table does not hold.
bool ЗаменитьВызов(const char* имя, СистемныйВызов новый);

// The call now in place, or null for a name the table does not hold.
СистемныйВызов ТекущийВызов(const char* имя);

// Every entry back to the system's own.
void ВосстановитьВызовы();

// The typed form: replaces the named call with a function of its form.
template <typename Функция>
bool Заменить(const char* имя, Функция* новый) {
  return ЗаменитьВызов(имя, reinterpret_cast<СистемныйВызов>(новый));
}

}  // namespace ОС
