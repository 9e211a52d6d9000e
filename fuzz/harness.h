// What the fuzz targets share: the process exit turned into an exception
// that returns to the target, the console captured as bytes, and the
// messages the utility may print, as the console receives them.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/calls.h"
#include "services/console.h"
#include "services/messages.h"

namespace fuzz {

// Thrown in place of the end of the process.
struct Exit {
  int code;
};

inline void ThrowExit(int code) {
  throw Exit{code};
}

// Every byte the utility writes to its standard output, and to its standard
// error; other descriptors are written as usual.
inline std::string& Console() {
  static std::string bytes;
  return bytes;
}
inline std::string& Errors() {
  static std::string bytes;
  return bytes;
}

inline ssize_t CaptureWrite(int fd, const void* buffer, size_t n) {
  if (fd != 1 && fd != 2) return ::write(fd, buffer, n);
  (fd == 1 ? Console() : Errors()).append(static_cast<const char*>(buffer), n);
  return static_cast<ssize_t>(n);
}

// Installs both replacements; a table that refuses them is a broken build.
inline void Intercept() {
  if (!ОС::Заменить("exit", &ThrowExit) || !ОС::Заменить("write", &CaptureWrite)) std::abort();
}

// A console string as the utility prints it.
inline std::string Printed(const char16_t* text) {
  Console().clear();
  Вывод::Цепь(text);
  std::string bytes = Console();
  Console().clear();
  return bytes;
}

// Stops the fuzzer with a message: a broken property is a finding.
[[noreturn]] inline void Fail(const char* what) {
  ::write(2, what, __builtin_strlen(what));
  ::write(2, "\n", 1);
  __builtin_trap();
}

inline void Expect(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// 16-bit units from byte pairs, least significant byte first.
inline std::u16string Units(const std::uint8_t* bytes, std::size_t n) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < n; i += 2)
    out.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  return out;
}

}  // namespace fuzz
