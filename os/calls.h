// The system calls of the operating-system layer, reachable through a table
// that tests and fuzz targets can change: a fault is injected by replacing
// one entry (a read that fails, a full disk, a close that reports an error,
// a process exit that returns to a harness) and undone by restoring it.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#else
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#endif

// Every call of the table, once: the name it is replaced by, which is also
// the system function it stands for, and the form that the entry and every
// replacement have. A replacement of "exit" must not return: it may throw or
// jump away. On POSIX these are POSIX.1-2008's and flock, which every POSIX
// system has; a port's own calls are in a table of the port's (os/port.h).
#if defined(_WIN32)
#define ОС_ВЫЗОВЫ(X)                                                                         \
  X(GetFullPathNameW, DWORD(LPCWSTR, DWORD, LPWSTR, LPWSTR*))                                \
  X(FindFirstFileW, HANDLE(LPCWSTR, LPWIN32_FIND_DATAW))                                     \
  X(FindClose, BOOL(HANDLE))                                                                 \
  X(CreateFileW, HANDLE(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)) \
  X(DeleteFileW, BOOL(LPCWSTR))                                                              \
  X(GetFileInformationByHandle, BOOL(HANDLE, LPBY_HANDLE_FILE_INFORMATION))                  \
  X(GetFileInformationByHandleEx, BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD))    \
  X(GetFileSizeEx, BOOL(HANDLE, PLARGE_INTEGER))                                             \
  X(ReadFile, BOOL(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED))                            \
  X(WriteFile, BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED))                          \
  X(GetFileType, DWORD(HANDLE))                                                              \
  X(GetConsoleMode, BOOL(HANDLE, LPDWORD))                                                   \
  X(SetFilePointerEx, BOOL(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD))                    \
  X(SetEndOfFile, BOOL(HANDLE))                                                              \
  X(DuplicateHandle, BOOL(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD))             \
  X(CloseHandle, BOOL(HANDLE))                                                               \
  X(WriteConsoleW, BOOL(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID))                        \
  X(SetFileInformationByHandle, BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD))
#else
// The calls that put a new output in its place (its folder, its file
// without a name, its link and rename, its permission bits and owner).
#define ОС_ВЫЗОВЫ_ЗАМЕНЫ(X)                               \
  X(openat, int(int, const char*, int, mode_t))           \
  X(fstatat, int(int, const char*, struct stat*, int))    \
  X(linkat, int(int, const char*, int, const char*, int)) \
  X(renameat, int(int, const char*, int, const char*))    \
  X(unlinkat, int(int, const char*, int))                 \
  X(fchmod, int(int, mode_t))                             \
  X(fchown, int(int, uid_t, gid_t))                       \
  X(realpath, char*(const char*, char*))
#define ОС_ВЫЗОВЫ(X)                          \
  X(open, int(const char*, int, mode_t))      \
  X(fstat, int(int, struct stat*))            \
  X(stat, int(const char*, struct stat*))     \
  X(fcntl, int(int, int, int))                \
  X(flock, int(int, int))                     \
  X(read, ssize_t(int, void*, size_t))        \
  X(write, ssize_t(int, const void*, size_t)) \
  X(ftruncate, int(int, off_t))               \
  X(close, int(int))                          \
  X(dup, int(int))                            \
  X(isatty, int(int))                         \
  X(poll, int(struct pollfd*, nfds_t, int))   \
  X(unlink, int(const char*))                 \
  ОС_ВЫЗОВЫ_ЗАМЕНЫ(X)                         \
  X(exit, void(int))                          \
  X(lseek, off_t(int, off_t, int))
#endif

namespace ОС {

using СистемныйВызов = void (*)();

// Puts `новый` in place of the named call, of this table or the port's;
// null restores the system's own. False, and nothing changed, for a name
// neither table holds.
bool ЗаменитьВызов(const char* имя, СистемныйВызов новый);

// The call now in place, or null for a name neither table holds.
СистемныйВызов ТекущийВызов(const char* имя);

// Every entry back to the system's own.
void ВосстановитьВызовы();

// The typed form: replaces the named call with a function of its form.
template <typename Функция>
bool Заменить(const char* имя, Функция* новый) {
  return ЗаменитьВызов(имя, reinterpret_cast<СистемныйВызов>(новый));
}

namespace сис {

struct Вызов {
  const char* имя;
  СистемныйВызов текущий;
  СистемныйВызов свой;
};

// The entries of one table and their count.
struct Таблица {
  Вызов* вызовы;
  std::size_t число;
};

// Entry н of `таблица` called in its form: the call now in place.
template <auto& таблица, std::size_t н, typename Форма>
struct Через;

template <auto& таблица, std::size_t н, typename Р, typename... А>
struct Через<таблица, н, Р(А...)> {
  Р operator()(А... а) const { return reinterpret_cast<Р (*)(А...)>(таблица[н].текущий)(а...); }
};

// The system function itself, called in the entry's form.
template <typename Форма>
struct Своя;

template <typename Р, typename... А>
struct Своя<Р(А...)> {
  template <auto система>
  static Р Вызвать(А... а) {
    return система(а...);
  }
};

template <typename Функция>
Вызов Запись(const char* имя, Функция* свой) {
  const auto общий = reinterpret_cast<СистемныйВызов>(свой);
  return {имя, общий, общий};
}

}  // namespace сис

}  // namespace ОС

// A table of calls from a list in the form of ОС_ВЫЗОВЫ, in the namespace it
// is written in: the numbers, the entries `вызовы`, and a way to each entry
// by its name (read(...) calls the entry of "read" now in place). Where it
// is written once more with ОС_ЗАПИСИ, in one .cpp, the entries are made,
// each starting as the system's own function of that name.
#define ОС_НОМЕР(имя, Форма) н_##имя,
#define ОС_ЧЕРЕЗ(имя, Форма) inline constexpr ::ОС::сис::Через<вызовы, н_##имя, Форма> имя{};
#define ОС_ТАБЛИЦА(СПИСОК)                 \
  enum Номер { СПИСОК(ОС_НОМЕР) н_число }; \
  extern ::ОС::сис::Вызов вызовы[н_число]; \
  СПИСОК(ОС_ЧЕРЕЗ)
#define ОС_ЗАПИСЬ(имя, Форма) \
  ::ОС::сис::Запись(#имя, &::ОС::сис::Своя<Форма>::template Вызвать<&::имя>),
#define ОС_ЗАПИСИ(СПИСОК) ::ОС::сис::Вызов вызовы[н_число] = {СПИСОК(ОС_ЗАПИСЬ)};

// The layer's own way to the table: сис::read(...) calls the entry of
// "read" now in place, in its form.
namespace ОС::сис {
ОС_ТАБЛИЦА(ОС_ВЫЗОВЫ)
}  // namespace ОС::сис
