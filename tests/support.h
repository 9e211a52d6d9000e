// Shared helpers of the test suite: a scratch directory, files as byte
// strings, the real binary run as a child process, code page 866 texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);
std::string RandomBytes(std::size_t n, std::uint32_t seed);

struct RunResult {
  std::string out;  // everything written to standard output, as bytes
  int status;       // exit status; 128 + signal number when killed by a signal
};

// The binary under test: GOST89_BINARY in the environment overrides the one
// that was built. A Windows binary (a name ending in ".exe") runs through a
// launcher, GOST89_LAUNCHER or else "wine".
std::string Binary();
bool UnderWine();
// The binary of a cross build runs through an emulator (qemu-user): the
// words of GOST89_EMULATOR in the environment, blank-separated, or else the
// build's CMAKE_CROSSCOMPILING_EMULATOR. Empty for a native build.
std::vector<std::string> Emulator();
bool UnderEmulator();

// A program's command line and environment, made before a fork so that the
// child only has to exec. A program ending in ".exe" runs through the
// launcher, in a UTF-8 locale so that Wine passes the arguments (UTF-8, as
// they are) on unchanged, and with Wine's own diagnostics off. The gost89
// binary of a cross build runs through the emulator.
class Command {
 public:
  // `env` entries ("NAME=value") are added to this process's environment.
  Command(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {});
  // The gost89 binary with these arguments.
  explicit Command(const std::vector<std::string>& args) : Command(Binary(), args) {}
  Command(const Command&) = delete;  // the pointers point into this object
  Command& operator=(const Command&) = delete;
  [[noreturn]] void Exec() const;  // in the child: never returns
  bool ThroughWine() const { return wine_; }

 private:
  bool wine_ = false;
  std::vector<std::string> argv_, env_;
  std::vector<char*> argv_ptrs_, env_ptrs_;
};

// Runs the gost89 binary with these arguments (UTF-8, passed as they are)
// in directory `cwd`, standard input from /dev/null, and waits for it.
RunResult Run(const std::vector<std::string>& args, const fs::path& cwd);
// The same for any command. Output is collected until the program has ended,
// even when a process it left behind (a Wine service) still holds the pipe.
// Under Wine a run that Wine itself failed is run again (twice at most), and
// the log says so: status 127 is its loader failing as the process exits
// ("Inconsistency detected by ld.so: dl-fini.c"); status 1 with no console
// text at all is a process that ended before the program did anything
// (now and then, about one start in a few thousand: its files untouched,
// stderr empty; older builds of the program show it just the same). The
// program itself ends with 1 only after its message, unless its console
// cannot be written, and a run again then ends the same way.
RunResult Run(const Command& command, const fs::path& cwd);

// An absolute path as a Windows program under Wine names it (drive Z: is /).
std::string WindowsPath(const fs::path& path);

// A UTF-8 text as the code page 866 bytes the console receives; "\n" stays a
// single byte, so write line breaks as "\r\n".
std::string Cp866(const std::string& utf8);

// The shipped tables directory and one table file in it.
fs::path TablesDir();
fs::path Table(const std::string& name);  // e.g. "tc26_z"
std::vector<std::string> TableNames();    // every shipped table, sorted

}  // namespace test
