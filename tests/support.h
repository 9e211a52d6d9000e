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

// Runs the gost89 binary with these arguments (UTF-8, passed as they are)
// in directory `cwd`, standard input from /dev/null, and waits for it.
// GOST89_BINARY in the environment overrides the binary that was built.
RunResult Run(const std::vector<std::string>& args, const fs::path& cwd);

// A UTF-8 text as the code page 866 bytes the console receives; "\n" stays a
// single byte, so write line breaks as "\r\n".
std::string Cp866(const std::string& utf8);

// The shipped tables directory and one table file in it.
fs::path TablesDir();
fs::path Table(const std::string& name);  // e.g. "tc26_z"
std::vector<std::string> TableNames();    // every shipped table, sorted

}  // namespace test
