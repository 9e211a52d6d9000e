// Shared by the command-line tests: console texts as the binary prints them,
// a scratch directory with a key and a table, and the plain reference of the
// modes and the imitation insert (tests/reference.h) to check the binary's
// files against.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "modes/table.h"
#include "tests/reference.h"
#include "tests/support.h"

namespace cli {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A console string as bytes: "^" is a line break (CR LF), the rest code page 866.
inline std::string Console(const std::string& utf8) {
  std::string text;
  for (char c : utf8) {
    if (c == '^')
      text += "\r\n";
    else
      text += c;
  }
  return test::Cp866(text);
}

// Every message of the utility, as written ("^" is a line break).
namespace message {
inline const std::string kNoFile = "^Ошибка: файл не существует.^";
inline const std::string kTableSize = "^Ошибка: размер файла не соответствует размеру таблицы.^";
inline const std::string kKeySize = "^Ошибка: размер файла не соответствует размеру ключа.^";
inline const std::string kCannotOpen = "^Ошибка: невозможно открыть файл.^";
inline const std::string kNotMultiple = "^Ошибка: размер файла не кратен 8.^";
inline const std::string kCannotRead = "^Ошибка: невозможно открыть файл для чтения.^";
inline const std::string kCannotWrite = "^Ошибка: невозможно открыть файл для письма.^";
inline const std::string kReadFailed = "^Ошибка: невозможно прочитать файл.^";
inline const std::string kWriteFailed = "^Ошибка: невозможно записать файл.^";
inline const std::string kNoMemory = "^Ошибка: недостаточно памяти.^";
inline const std::string kOrder = "Нарушен порядок указания ключей и значений.^";
inline const std::string kUnknown = "Ключ неопознан или не был указан.";
inline const std::string kBadValue = "Неверное значение параметра.";
inline const std::string kBadDigit = "Неопознанный знак в числе.";
}  // namespace message

inline std::string Done() {
  return Console("Шифрование выполнено.");
}

inline std::string ImitationLine(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(value));
  return Console(std::string("Имитовставка: ") + digits + ".^");
}

inline Args Cat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `unit` `n` times over.
inline std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The size that a name lookup reports, as the loaders and modes see it; -1
// when nothing has that name.
inline long long StatSize(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Holds a flock on a file for as long as it lives, as another program would.
class Lock {
 public:
  Lock(const fs::path& p, int how) : fd_(open(p.c_str(), O_RDWR)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, how | LOCK_NB), 0);
  }
  ~Lock() { close(fd_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_;
};

// The modes of GOST 28147-89 as /Ф names them, from the program's table.
inline const std::vector<const char*> kModes = [] {
  static std::vector<std::string> letters;
  for (std::size_t i = 0; i < числоРежимов; ++i)
    if (!режимы[i].магма) letters.push_back(ref::Letter(режимы[i].буква));
  std::vector<const char*> modes;
  for (const std::string& l : letters) modes.push_back(l.c_str());
  return modes;
}();

// A mode's row by the letter of /Ф (UTF-8), of GOST 28147-89 or of /М.
inline const ОписаниеРежима& Row(const std::string& mode, bool magma = false) {
  for (std::size_t i = 0; i < числоРежимов; ++i)
    if (режимы[i].магма == magma && ref::Letter(режимы[i].буква) == mode) return режимы[i];
  throw std::invalid_argument("no mode " + mode);
}

// A mode's name in the tests' names, as the table gives it.
inline std::string ModeName(const std::string& mode) {
  return Row(mode).имя;
}

// What the user must find after a run that meets a fault.
enum class Outcome {
  kSucceeds,         // "Шифрование выполнено.", status 0, the right output
  kCutBack,          // the message, status 1, the output of length 0
  kOutputUntouched,  // the message, status 1, the output as it was before
  kOutputComplete,   // the message, status 1, the output written in full
  kNoOutput,         // the message, status 1, and where there was no output before, none is left
};

// The four mandatory names with their switches.
inline Args Names(const std::string& in = "in.bin", const std::string& out = "out.bin",
                  const std::string& key = "key.bin", const std::string& table = "table.bin") {
  return {"/К", key, "/Т", table, "/В", in, "/Х", out};
}

// The plain reference of the modes (tests/reference.h), by the name the
// command-line tests have long used for it.
namespace ref = ::ref;

// A scratch directory that holds key.bin (random) and table.bin (tc26_z).
class CliFixture : public ::testing::Test {
 protected:
  CliFixture()
      : key(test::RandomBytes(32, 0x6b657931)), table(test::ReadFile(test::Table("tc26_z"))) {
    Put("key.bin", key);
    Put("table.bin", table);
  }

  void Put(const std::string& name, const std::string& bytes) const {
    test::WriteFile(dir / name, bytes);
  }
  std::string Get(const std::string& name) const { return test::ReadFile(dir / name); }
  bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir / name)); }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    return names;
  }
  test::RunResult Run(const Args& args) const { return test::Run(args, dir.path()); }
  // A file of the scratch directory by its absolute name, as the binary
  // under test spells it.
  std::string Absolute(const std::string& name) const {
    return test::UnderWine() ? test::WindowsPath(dir / name) : (dir / name).string();
  }

  // A failed run: the message on the console and status 1.
  void Fails(const Args& args, const std::string& message) const {
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, Console(message));
    EXPECT_EQ(r.status, 1);
  }
  // The same failure twice: with no output file (none may be created) and
  // with one (it must keep its bytes).
  void FailsLeavingOutput(const Args& args, const std::string& message,
                          const std::string& out = "out.bin") const {
    fs::remove(dir / out);
    Fails(args, message);
    EXPECT_FALSE(Exists(out));
    Put(out, "previous");
    Fails(args, message);
    EXPECT_EQ(Get(out), "previous");
    fs::remove(dir / out);
  }
  // The same failure in every mode, with the imitation insert asked for:
  // the input as it was, and no file `out` left behind (unless `out` is
  // empty).
  void FailsInEveryMode(const Args& names, const std::string& message,
                        const std::string& out = "out.bin") const {
    const bool input = Exists("in.bin");
    const std::string plain = input ? Get("in.bin") : "";
    for (const char* mode : kModes) {
      SCOPED_TRACE(mode);
      Fails(Cat(names, {"/Ф", mode, "/И"}), message);
      if (!out.empty()) {
        EXPECT_FALSE(Exists(out));
      }
      if (input) {
        EXPECT_EQ(Get("in.bin"), plain);
      } else {
        EXPECT_FALSE(Exists("in.bin"));
      }
    }
  }

  test::TempDir dir;
  std::string key;
  std::string table;
};

}  // namespace cli
