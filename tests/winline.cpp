// Test helper for Windows: starts a program with exactly the command line
// held in the environment variable GOST89_COMMAND_LINE (the program is the
// first item of that line, as CreateProcessW reads it), hands it this
// process's standard handles and ends with its exit code.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace {

HANDLE Inheritable(DWORD which) {
  HANDLE self = GetCurrentProcess(), copy = nullptr;
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

int wmain() {
  DWORD length = GetEnvironmentVariableW(L"GOST89_COMMAND_LINE", nullptr, 0);
  if (length == 0) return 125;
  std::vector<wchar_t> line(length);
  GetEnvironmentVariableW(L"GOST89_COMMAND_LINE", line.data(), length);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = Inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return 126;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 127;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
