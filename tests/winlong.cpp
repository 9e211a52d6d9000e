// Test helper for Windows: converts each line of a UTF-8 file of names
// (the first argument) as the Windows layer does before a name reaches the
// system, with the real GetFullPathNameW, and writes one UTF-8 line per
// name: the converted name, or nothing when the conversion fails.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "os/longnames.h"

namespace {

std::size_t FullPath(const char16_t* name, char16_t* out, std::size_t capacity) {
  return GetFullPathNameW(reinterpret_cast<const wchar_t*>(name), static_cast<DWORD>(capacity),
                          reinterpret_cast<wchar_t*>(out), nullptr);
}

std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                              static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

char16_t buffer[32768];

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) return 3;
  const std::string names{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string out;
  for (std::size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::wstring name = Wide(names.substr(at, end - at));
    const char16_t* system = ДлинноеИмя::ДляСистемы(reinterpret_cast<const char16_t*>(name.c_str()),
                                                    buffer, std::size(buffer), FullPath);
    if (system != nullptr) out += Utf8(reinterpret_cast<const wchar_t*>(system));
    out += '\n';
  }
  DWORD written;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
                   &written, nullptr) &&
                 written == out.size()
             ? 0
             : 4;
}
