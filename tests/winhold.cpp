// Test helper for Windows: holds a file open, as another program would,
// until its standard input ends.
//   winhold <access> <share> <file> [lock]
// access and share are each "-", "r", "w" or "rw"; with "lock" the first
// 4096 bytes are also locked exclusively. Prints "held" once the file is
// open (and locked), or "failed" and ends with status 1.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <cwchar>

namespace {

DWORD Flags(const wchar_t* text, DWORD read, DWORD write) {
  DWORD flags = 0;
  if (std::wcschr(text, L'r') != nullptr) flags |= read;
  if (std::wcschr(text, L'w') != nullptr) flags |= write;
  return flags;
}

void Say(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  HANDLE file = CreateFileW(argv[3], Flags(argv[1], GENERIC_READ, GENERIC_WRITE),
                            Flags(argv[2], FILE_SHARE_READ, FILE_SHARE_WRITE), nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool held = file != INVALID_HANDLE_VALUE;
  if (held && argc > 4 && std::wcscmp(argv[4], L"lock") == 0) {
    OVERLAPPED from{};
    held = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4096, 0,
                      &from) != 0;
  }
  Say(held ? "held\n" : "failed\n");
  if (!held) return 1;
  char byte;
  DWORD n;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) && n > 0) {
  }
  CloseHandle(file);
  return 0;
}
