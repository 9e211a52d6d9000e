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
#else
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#endif

// Every call of the table, once: the name it is replaced by, which is also
// the system function it stands for, and the form that the entry and every
// replacement have. A replacement of "exit" must not return: it may throw or
// jump away.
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
  X(fallocate, int(int, int, off_t, off_t))   \
  X(fstatfs, int(int, struct statfs*))        \
  X(close, int(int))                          \
  X(dup, int(int))                            \
  X(isatty, int(int))                         \
  X(poll, int(struct pollfd*, nfds_t, int))   \
  X(unlink, int(const char*))                 \
  ОС_ВЫЗОВЫ_ЗАМЕНЫ(X)                         \
  X(exit, void(int))
#endif

namespace ОС {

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

// The layer's own way to the table: сис::read(...) calls the entry of
// "read" now in place, in its form.
namespace сис {

#define ОС_НОМЕР(имя, Форма) н_##имя,
enum Номер { ОС_ВЫЗОВЫ(ОС_НОМЕР) };
#undef ОС_НОМЕР

struct Вызов {
  const char* имя;
  СистемныйВызов текущий;
  СистемныйВызов свой;
};
extern Вызов вызовы[];

template <Номер н, typename Форма>
struct Через;

template <Номер н, typename Р, typename... А>
struct Через<н, Р(А...)> {
  Р operator()(А... а) const { return reinterpret_cast<Р (*)(А...)>(вызовы[н].текущий)(а...); }
};

#define ОС_ЧЕРЕЗ(имя, Форма) inline constexpr Через<н_##имя, Форма> имя{};
ОС_ВЫЗОВЫ(ОС_ЧЕРЕЗ)
#undef ОС_ЧЕРЕЗ

}  // namespace сис

}  // namespace ОС
