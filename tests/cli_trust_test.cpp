// Runs that must never lose a file or report a wrong result: the key or the
// table named as the output, the console named as the output, inputs longer
// than their size, little address space, signals in the middle of a run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

const char* const kModes[] = {"П", "Г", "О"};

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Limits of a child's resources: RLIMIT_AS, RLIMIT_NOFILE and their kind.
using Limits = std::vector<std::pair<int, rlim_t>>;

// The binary started in `cwd` with standard input from /dev/null and its
// standard output and error in files, under the limits given (an
// address-space limit alone when a number is given).
class Child {
 public:
  Child(const Args& args, const fs::path& cwd, const fs::path& out, const fs::path& err,
        rlim_t address_space = RLIM_INFINITY)
      : Child(args, cwd, out, err,
              address_space == RLIM_INFINITY ? Limits{} : Limits{{RLIMIT_AS, address_space}}) {}
  Child(const Args& args, const fs::path& cwd, const fs::path& out, const fs::path& err,
        const Limits& limits)
      : command_(args) {
    pid_ = fork();
    if (pid_ != 0) return;
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
    // Only the three standard descriptors: whatever else the test runner
    // left open would count against a descriptor limit.
    for (int fd = 3; fd < 4096; ++fd) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [resource, value] : limits) {
      struct rlimit limit = {value, value};
      if (setrlimit(resource, &limit) != 0) _exit(124);
    }
    command_.Exec();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  // Whether the system wrote a core file of the process, once it has ended.
  bool DumpedCore() const { return WIFSIGNALED(status_) && WCOREDUMP(status_); }

 private:
  int status_ = 0;
  test::Command command_;
  pid_t pid_;
};

class CliTrust : public cli::CliFixture {
 protected:
  void Fails(const Args& args, const std::string& message) const {
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, Console(message));
    EXPECT_EQ(r.status, 1);
  }
  std::string Absolute(const std::string& name) const {
    return test::UnderWine() ? test::WindowsPath(dir / name) : (dir / name).string();
  }
};

// ------------------------------------------------------- key material

// The key and the table stay open for reading while the run lasts: an output
// that is either of them, by whatever name, is refused like one that is the
// input, and both stay as they were.
TEST_F(CliTrust, KeyAndTableAreNeverTheOutput) {
  Put("in.bin", test::RandomBytes(40, 1));
  fs::create_hard_link(dir / "key.bin", dir / "key-link.bin");
  fs::create_hard_link(dir / "table.bin", dir / "table-link.bin");
  fs::create_symlink("key.bin", dir / "key-symlink.bin");
  fs::create_symlink("table.bin", dir / "table-symlink.bin");
  const std::vector<std::pair<const char*, std::vector<std::string>>> targets = {
      {"key", {"key.bin", Absolute("key.bin"), "key-link.bin", "key-symlink.bin"}},
      {"table", {"table.bin", Absolute("table.bin"), "table-link.bin", "table-symlink.bin"}},
  };
  for (const auto& [what, spellings] : targets) {
    for (const std::string& out : spellings) {
      for (const char* mode : kModes) {
        for (const char* direction : {"З", "Р"}) {
          SCOPED_TRACE(std::string(what) + " as " + out + ", " + mode + direction);
          Fails(Cat(Names("in.bin", out), {"/Ф", mode, "/Ш", direction, "/И"}), kCannotWrite);
          EXPECT_EQ(Get("key.bin"), key);
          EXPECT_EQ(Get("table.bin"), table);
        }
      }
    }
  }
  // Both the key and the table may still be the input.
  test::RunResult r = Run(Names("key.bin", "out.bin"));
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, key, 0, false));
}

// ----------------------------------------------------------- the console

// An output that is the very file, pipe or socket the console writes to is
// refused before anything is written; devices stay usable.
TEST_F(CliTrust, TheConsoleIsNeverTheOutput) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX names of the standard output";
  const std::string plain = test::RandomBytes(40, 2);
  Put("in.bin", plain);
  // The console is a pipe (the one Run reads).
  for (const char* out : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(std::string("pipe as ") + out);
    Fails(Cat(Names("in.bin", out), {"/И"}), kCannotWrite);
  }
  // The console is a regular file, named in three ways.
  for (const char* out : {"console.txt", "/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(std::string("file as ") + out);
    Child child(Cat(Names("in.bin", out), {"/И"}), dir.path(), dir / "console.txt", dir / "err");
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(Get("console.txt"), Console(kCannotWrite));
    EXPECT_EQ(Get("err"), "");
  }
  // The console on /dev/null, and /dev/null as the output as well.
  Child child(Names("in.bin", "/dev/null"), dir.path(), "/dev/null", dir / "err");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Get("err"), "");
}

// ------------------------------------------------------------- the input

// A file that delivers more than its size (the /proc files report 0) is a
// read failure, never a short or empty result; the output is cut back.
TEST_F(CliTrust, InputLongerThanItsSize) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux /proc files";
  ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
  for (const char* mode : kModes) {
    for (const char* direction : {"З", "Р"}) {
      SCOPED_TRACE(std::string(mode) + direction);
      Put("out.bin", "previous");
      Fails(Cat(Names("/proc/self/status"), {"/Ф", mode, "/Ш", direction, "/И"}), kReadFailed);
      ASSERT_TRUE(Exists("out.bin"));
      EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
    }
  }
  // The key and the table the same way: their size is checked first.
  Fails(Names("in.bin", "out.bin", "/proc/self/status"), kKeySize);
}

// --------------------------------------------------------- address space

// With little address space a run takes less (smaller buffers, no helper
// threads) and still gives the same bytes: no abort, nothing on stderr.
TEST_F(CliTrust, LittleAddressSpace) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux address-space limit";
  if (Sanitized()) GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
  if (test::UnderEmulator())
    GTEST_SKIP() << "under qemu-user the limit falls on the emulator's own mappings";
  const std::string plain = test::RandomBytes(3 * 1024 * 1024 + 5, 3);
  for (const char* mode : kModes) {
    // Simple replacement takes whole blocks.
    const std::string input =
        std::string(mode) == "П" ? plain.substr(0, plain.size() / 8 * 8) : plain;
    Put("in.bin", input);
    for (bool encrypt : {true, false}) {
      const std::string want = ref::Transform(mode, encrypt, key, table, input, 0);
      const std::string console =
          cli::ImitationLine(ref::Imitation(key, table, encrypt ? input : want)) + cli::Done();
      for (rlim_t megabytes : {8, 10, 12, 16, 20, 24, 32, 40, 64}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB, " + mode + (encrypt ? "З" : "Р"));
        Child child(Cat(Names(), {"/Ф", mode, "/Ш", encrypt ? "З" : "Р", "/И"}), dir.path(),
                    dir / "console", dir / "err", megabytes << 20);
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_TRUE(Get("out.bin") == want) << "the output differs";
        EXPECT_EQ(Get("console"), console);
        EXPECT_EQ(Get("err"), "");
      }
    }
  }
}

// Just above what the dynamic loader needs, a start has too little memory
// for its own command line: it says so, with status 1, and never aborts, nor
// blames the parameters. Every limit from where the loader fails (status
// 127, before the program runs) to where the run succeeds, page by page.
TEST_F(CliTrust, StartWithTooLittleMemory) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux address-space limit";
  if (Sanitized()) GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
  if (test::UnderEmulator())
    GTEST_SKIP() << "under qemu-user the limit falls on the emulator's own mappings";
  // Names of some kilobytes, as deep paths of one file.
  std::string deep;
  while (deep.size() < 2800) deep += "./";
  Put("in.bin", test::RandomBytes(64 * 1024, 5));
  const std::string help = Run({}).out;
  const std::string done =
      cli::ImitationLine(ref::Imitation(key, table, Get("in.bin"))) + cli::Done();
  const struct {
    Args args;
    std::string succeeds;
  } starts[] = {
      {{}, help},
      {Cat(Names(deep + "in.bin", deep + "out.bin", deep + "key.bin", deep + "table.bin"), {"/И"}),
       done}};
  for (const auto& start : starts) {
    bool loaded = false, succeeded = false;
    for (rlim_t kilobytes = 5000; kilobytes <= 8192 && !succeeded; kilobytes += 4) {
      SCOPED_TRACE(std::to_string(kilobytes) + " KB, " + std::to_string(start.args.size()) +
                   " parameters");
      Child child(start.args, dir.path(), dir / "console", dir / "err", kilobytes << 10);
      const int status = child.Wait();
      if (status == 127 && !loaded) continue;  // the loader itself, before the program
      loaded = true;
      succeeded = status == 0;
      if (succeeded) {
        EXPECT_EQ(Get("console"), start.succeeds);
      } else {
        ASSERT_EQ(status, 1) << Get("err");
        EXPECT_EQ(Get("console"), Console(kNoMemory));
      }
      EXPECT_EQ(Get("err"), "");
    }
    EXPECT_TRUE(succeeded) << "no limit up to 8 MB let the start through";
  }
}

// ---------------------------------------------------------------- signals

// A large sparse input, free to make: a run over it is still going when a
// signal comes.
void SparseInput(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
  close(fd);
}

// Returns once the output has grown: the run is under way.
void WaitForTheRun(const fs::path& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::file_size(out) < 3 * 1024 * 1024 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(fs::file_size(out), 3u * 1024 * 1024) << "the run never got going";
}

// Every signal that ends a process and can be caught, in the middle of a run,
// cuts the output back to length 0 and ends the process by that signal,
// without the closing message and without a core file (which would hold the
// key). Under Wine a SIGINT arrives as the console's Ctrl+C.
TEST_F(CliTrust, SignalMidRunCutsTheOutputBack) {
  SparseInput(dir / "in.bin");
  const std::vector<int> signals =
      test::UnderWine()
          ? std::vector<int>{SIGINT}
          : std::vector<int>{SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU, SIGALRM,  SIGUSR1,
                             SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGABRT, SIGRTMIN, SIGRTMAX};
  for (int number : signals) {
    for (const char* mode : {"О", "Г"}) {
      SCOPED_TRACE(std::string(strsignal(number)) + ", " + mode);
      Put("out.bin", "previous");
      // A core file, should one be made, lands beside the files.
      Child child(Cat(Names(), {"/Ф", mode, "/И"}), dir.path(), dir / "console", dir / "err",
                  Limits{{RLIMIT_CORE, RLIM_INFINITY}});
      WaitForTheRun(dir / "out.bin");
      ASSERT_EQ(kill(child.pid(), number), 0);
      const int status = child.Wait();
      // Windows ends a process on Ctrl+C with STATUS_CONTROL_C_EXIT, which
      // Wine hands on cut to its low byte.
      EXPECT_EQ(status, test::UnderWine() ? 0x3A : 128 + number);
      EXPECT_FALSE(child.DumpedCore()) << "a core file holds the key";
      EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
      EXPECT_EQ(Get("console"), "");
      EXPECT_EQ(Get("err"), "");
    }
  }
  for (const std::string& name : Entries()) EXPECT_NE(name.rfind("core", 0), 0u) << name;
}

// Whatever the cut-back needs is had when the output opens: with no
// descriptor to spare (exactly the run's own: the three standard ones, the
// key, the table, the input, the output and its copy) a signal still leaves
// the output at length 0, pieces and chains alike. One descriptor fewer, and
// the output is refused: a new one is not made, an old one stays as it was.
TEST_F(CliTrust, NoDescriptorToSpare) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX descriptor limit";
  if (Sanitized()) GTEST_SKIP() << "the sanitizers hold descriptors of their own";
  SparseInput(dir / "in.bin");
  for (const char* mode : {"Г", "П", "О"}) {
    SCOPED_TRACE(mode);
    Put("out.bin", "previous");
    Child child(Cat(Names(), {"/Ф", mode, "/Ш", "Р"}), dir.path(), dir / "console", dir / "err",
                Limits{{RLIMIT_NOFILE, 8}});
    WaitForTheRun(dir / "out.bin");
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 128 + SIGTERM);
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
    EXPECT_EQ(Get("console"), "");
  }
  Put("in.bin", test::RandomBytes(4096, 9));
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an existing output" : "a new output");
    fs::remove(dir / "out.bin");
    if (existed) Put("out.bin", "previous");
    Child child(Names(), dir.path(), dir / "console", dir / "err", Limits{{RLIMIT_NOFILE, 7}});
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(Get("console"), Console(kCannotWrite));
    EXPECT_EQ(Exists("out.bin"), existed);
    if (existed) {
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
}

}  // namespace
