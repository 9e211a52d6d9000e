// Shared helpers of the test suite: a scratch directory, files as byte
// strings, the real binary run as a child process, what the platform of its
// runs has, code page 866 texts.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The sanitizers of this build, for what a test cannot do under them: they
// reserve terabytes of address space, hold descriptors of their own, and
// ThreadSanitizer defines the forms of operator new itself.
#if defined(__SANITIZE_ADDRESS__)
#define GOST89_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GOST89_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define GOST89_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GOST89_TEST_TSAN 1
#endif
#endif

namespace test {

#ifdef GOST89_TEST_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#ifdef GOST89_TEST_TSAN
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
inline constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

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
  std::string out;    // everything written to standard output, as bytes
  int status;         // exit status; 128 + signal number when killed by a signal
  long peak_kib = 0;  // the process's peak resident memory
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

// Limits of a child's resources (RLIMIT_AS, RLIMIT_NOFILE, ...) and their values.
using Limits = std::vector<std::pair<int, rlim_t>>;

// A command started in `cwd` with standard input from /dev/null, its
// standard output and error in the files `out` and `err`, no other
// descriptor (whatever else the test runner left open would count against a
// descriptor limit), and the limits given.
class Child {
 public:
  Child(const Command& command, const fs::path& cwd, const fs::path& out, const fs::path& err,
        const Limits& limits = {});
  // The gost89 binary with these arguments.
  Child(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out,
        const fs::path& err, const Limits& limits = {})
      : Child(Command(args), cwd, out, err, limits) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status, or 128 + the signal that ended it.
  int Wait();
  // Whether the system wrote a core file of the process, once it has ended.
  bool DumpedCore() const;

 private:
  int status_ = 0;
  pid_t pid_;
};

// The length of the largest regular file that process `pid` holds open for
// writing: how far a run has written, whether into the output itself or
// into the new file that is to replace it, which has no name. 0 when it
// holds none (or there is no /proc).
std::uintmax_t Writing(pid_t pid);

// What the platform of the runs of the binary under test has. Each answer
// converts to true when it has the thing, and otherwise says why not, for a
// skip:  if (const auto proc = test::HasProc(); !proc) GTEST_SKIP() << proc.why;
struct Having {
  const char* why = nullptr;  // null: it has it
  explicit operator bool() const { return why == nullptr; }
};
// Linux /proc, whose files report the size 0.
Having HasProc();
// /dev/full, a device that refuses every write.
Having HasDevFull();
// Holding this process, and so the runs it starts, to one processor, which
// the port of this build then counts as the processors it has.
Having CanPinProcessor();
// The processors the calling thread may run on, by number; empty where the
// system does not say.
std::vector<int> Processors();
// Holds the calling thread, and the processes it starts from now on, to
// these processors; false where it cannot.
bool RunOn(const std::vector<int>& processors);
// The port of this build reserves the blocks of an output in the folder
// `dir`: through the entry "fallocate" of its table, in the mode
// kReservationMode, on the file systems where it does.
Having PortReserves(const fs::path& dir);
extern const int kReservationMode;
// Whether the flags of an openat ask for a file without a name, and those
// of a linkat for a link by the descriptor (the port's ways of a new file
// that leaves nothing behind); false where the port has none.
bool OpensWithoutName(int flags);
bool LinksByDescriptor(int flags);
// Puts a stand-in for the port's "fstatfs" in its table, in the calling
// process, that reports no free block for the descriptors `chosen` picks;
// false where the port has no such entry.
bool ReportNoRoomFor(bool (*chosen)(int fd));
// The port of this build gives a FIFO read to its end a pipe of 1 MiB.
Having PortWidensPipes();
// The bytes a pipe holds, -1 where the system does not say.
long PipeCapacity(int fd);
// An address-space limit (RLIMIT_AS) that falls on the binary's own mappings.
Having CanLimitAddressSpace();
// A descriptor limit (RLIMIT_NOFILE) that counts the binary's own descriptors.
Having CanLimitDescriptors();
// A FUSE mount of a scratch folder through bindfs, for the native binary.
Having HasFuse();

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
