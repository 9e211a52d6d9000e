// Runs that meet real trouble: faulty key and table files, inputs that are
// missing, of the wrong length, directories, FIFOs, locked or short; outputs
// that cannot be opened or written; the same file on both sides; a console
// that cannot be written; long and odd names; absolute paths.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// The size that a name lookup reports, as the loaders and modes see it.
long long StatSize(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The null device, as the binary under test spells it.
std::string NullDevice() {
  return test::UnderWine() ? "NUL" : "/dev/null";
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

class CliFault : public cli::CliFixture {
 protected:
  // Runs and checks the console and the status of a failed run.
  void Fails(const Args& args, const std::string& message) const {
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, Console(message));
    EXPECT_EQ(r.status, 1);
  }
  // The same failure twice: with no output file (none may be created) and
  // with one (it must keep its bytes).
  void FailsLeavingOutput(const Args& args, const std::string& message,
                          const std::string& out = "out.bin") {
    fs::remove(dir / out);
    Fails(args, message);
    EXPECT_FALSE(Exists(out));
    Put(out, "previous");
    Fails(args, message);
    EXPECT_EQ(Get(out), "previous");
    fs::remove(dir / out);
  }
};

// ------------------------------------------------------------ key material

using CliKeyMaterial = CliFault;

TEST_F(CliKeyMaterial, WrongSizesMissingFilesAndTheirOrder) {
  Put("in.bin", test::RandomBytes(16, 1));
  struct Case {
    const char* what;
    long table_size;  // -1: no such file
    long key_size;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty table", 0, 32, kTableSize},
      {"table of 127", 127, 32, kTableSize},
      {"table of 129", 129, 32, kTableSize},
      {"table of 32", 32, 32, kTableSize},
      {"empty key", 128, 0, kKeySize},
      {"key of 31", 128, 31, kKeySize},
      {"key of 33", 128, 33, kKeySize},
      {"key of 128", 128, 128, kKeySize},
      {"both wrong: only the table is reported", 127, 31, kTableSize},
      {"table missing, key wrong", -1, 33, kNoFile},
      {"table missing", -1, 32, kNoFile},
      {"key missing", 128, -1, kNoFile},
      {"both missing", -1, -1, kNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "t.bin");
    fs::remove(dir / "k.bin");
    if (c.table_size >= 0) Put("t.bin", test::RandomBytes(c.table_size, 2));
    if (c.key_size >= 0) Put("k.bin", test::RandomBytes(c.key_size, 3));
    for (const char* mode : kModes)
      FailsLeavingOutput(Cat(Names("in.bin", "out.bin", "k.bin", "t.bin"), {"/Ф", mode, "/И"}),
                         c.message);
  }
}

TEST_F(CliKeyMaterial, DirectoryInsteadOfAFile) {
  Put("in.bin", test::RandomBytes(16, 4));
  fs::create_directory(dir / "d");
  Put("d/entry", "x");
  // A directory is found by name; unless its size happens to be the one
  // required, the size check refuses it, otherwise the open does.
  const long long size = StatSize(dir / "d");
  FailsLeavingOutput(Names("in.bin", "out.bin", "key.bin", "d"),
                     size == 128 ? kCannotOpen : kTableSize);
  FailsLeavingOutput(Names("in.bin", "out.bin", "d", "table.bin"),
                     size == 32 ? kCannotOpen : kKeySize);
}

TEST_F(CliKeyMaterial, LockedByAnotherWriterCannotBeOpened) {
  if (test::UnderWine()) GTEST_SKIP() << "flock; Windows sharing in windows_test";
  Put("in.bin", test::RandomBytes(16, 5));
  {
    Lock held(dir / "table.bin", LOCK_EX);
    FailsLeavingOutput(Names(), kCannotOpen);
  }
  {
    Lock held(dir / "key.bin", LOCK_EX);
    FailsLeavingOutput(Names(), kCannotOpen);
  }
}

// Any 32 bytes are a key and any 128 bytes a table, entries above 15 included.
TEST_F(CliKeyMaterial, ZeroKeyAndTableBytesAbove15Load) {
  const std::string zero_key(32, '\0');
  std::string wild_table = test::RandomBytes(128, 6);
  wild_table[0] = static_cast<char>(0xFF);
  wild_table[17] = static_cast<char>(0x80);
  Put("k.bin", zero_key);
  Put("t.bin", wild_table);
  const std::string plain = test::RandomBytes(64, 7);
  Put("in.bin", plain);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    test::RunResult r = Run(Cat(Names("in.bin", "out.bin", "k.bin", "t.bin"), {"/Ф", mode}));
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("out.bin"), ref::Transform(mode, true, zero_key, wild_table, plain, 0));
  }
}

// ------------------------------------------------------------------ inputs

using CliInput = CliFault;

TEST_F(CliInput, MissingInEveryMode) {
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    FailsLeavingOutput(Cat(Names("no-such.bin"), {"/Ф", mode, "/И"}), kNoFile);
    FailsLeavingOutput(Cat(Names("no-dir/in.bin"), {"/Ф", mode}), kNoFile);
  }
}

TEST_F(CliInput, SimpleReplacementNeedsAMultipleOf8) {
  for (std::size_t n : {1, 7, 9, 12, 15, 4097, 8191}) {
    SCOPED_TRACE(n);
    Put("in.bin", test::RandomBytes(n, 8));
    FailsLeavingOutput(Cat(Names(), {"/Ф", "П", "/И"}), kNotMultiple);
    FailsLeavingOutput(Cat(Names(), {"/Ф", "П", "/Ш", "Р"}), kNotMultiple);
  }
}

TEST_F(CliInput, DirectoryIsRefused) {
  fs::create_directory(dir / "d");
  const bool multiple = StatSize(dir / "d") % 8 == 0;
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    FailsLeavingOutput(Cat(Names("d"), {"/Ф", mode, "/И"}),
                       std::string(mode) == "П" && !multiple ? kNotMultiple : kCannotRead);
  }
}

TEST_F(CliInput, LockedByAnotherWriterIsRefused) {
  if (test::UnderWine()) GTEST_SKIP() << "flock; Windows sharing in windows_test";
  Put("in.bin", test::RandomBytes(16, 9));
  Lock held(dir / "in.bin", LOCK_EX);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    FailsLeavingOutput(Cat(Names(), {"/Ф", mode}), kCannotRead);
  }
}

// Character devices have no size to go by either.
TEST_F(CliInput, DeviceIsRefused) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux devices";
  for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(device) + " " + mode);
      FailsLeavingOutput(Cat(Names(device), {"/Ф", mode, "/И"}), kCannotRead);
    }
  }
}

// A FIFO has no size to check the data against; it is refused, and a FIFO
// with no writer must not hold the run.
TEST_F(CliInput, FifoIsRefusedWithoutBlocking) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux FIFO";
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool released = false;
    // Should the binary wait on the FIFO, a writer that comes and goes lets
    // it on, and the test fails instead of hanging.
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        released = true;
      }
    });
    test::RunResult r = Run(Cat(Names("fifo"), {"/Ф", mode}));
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(released) << "the run waited on the FIFO";
    EXPECT_EQ(r.out, Console(kCannotRead));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// A file whose reads deliver fewer bytes than its size promises (sysfs
// reports 4096 bytes and gives a few): a read failure, and the output is
// cut back to nothing.
TEST_F(CliInput, ShortReadIsAFailure) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux sysfs";
  const fs::path source = "/sys/devices/system/cpu/online";
  std::string content;
  if (!fs::exists(source) || StatSize(source) <= 8 ||
      (content = test::ReadFile(source)).size() >= static_cast<std::size_t>(StatSize(source)))
    GTEST_SKIP() << "no short sysfs file here";
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    Put("out.bin", "previous");
    Fails(Cat(Names(source.string()), {"/Ф", mode, "/И"}), kReadFailed);
    ASSERT_TRUE(Exists("out.bin"));
    EXPECT_EQ(Get("out.bin"), "");
  }
}

// ----------------------------------------------------------------- outputs

using CliOutput = CliFault;

TEST_F(CliOutput, CannotBeOpened) {
  const std::string plain = test::RandomBytes(24, 10);
  Put("in.bin", plain);
  fs::create_directory(dir / "d");
  Put("d/entry", "x");
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    Fails(Cat(Names("in.bin", "d"), {"/Ф", mode, "/И"}), kCannotWrite);
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    EXPECT_EQ(Get("d/entry"), "x");
    Fails(Cat(Names("in.bin", "no-dir/out.bin"), {"/Ф", mode}), kCannotWrite);
    EXPECT_FALSE(Exists("no-dir"));
    EXPECT_EQ(Get("in.bin"), plain);
  }
}

TEST_F(CliOutput, LockedByAReaderIsLeftAlone) {
  if (test::UnderWine()) GTEST_SKIP() << "flock; Windows sharing in windows_test";
  Put("in.bin", test::RandomBytes(24, 11));
  Put("out.bin", "previous");
  Lock held(dir / "out.bin", LOCK_SH);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    Fails(Cat(Names(), {"/Ф", mode}), kCannotWrite);
    EXPECT_EQ(Get("out.bin"), "previous");
  }
}

// The same file on both sides, however it is named, is refused untouched.
TEST_F(CliOutput, SameFileAsInput) {
  const std::string plain = test::RandomBytes(40, 12);
  Put("in.bin", plain);
  fs::create_hard_link(dir / "in.bin", dir / "hard.bin");
  fs::create_symlink("in.bin", dir / "soft.bin");
  fs::create_symlink("soft.bin", dir / "soft2.bin");
  fs::create_directory(dir / "sub");
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"in.bin", "in.bin"},   {"in.bin", "./in.bin"},    {"in.bin", "sub/../in.bin"},
      {"in.bin", "hard.bin"}, {"hard.bin", "in.bin"},    {"in.bin", "soft.bin"},
      {"soft.bin", "in.bin"}, {"soft2.bin", "hard.bin"}, {Absolute("in.bin"), "in.bin"},
  };
  for (const auto& [in, out] : pairs) {
    for (const char* mode : kModes) {
      for (const char* direction : {"З", "Р"}) {
        SCOPED_TRACE(in + " -> " + out + " " + mode + direction);
        Fails(Cat(Names(in, out), {"/Ф", mode, "/Ш", direction, "/И"}), kCannotWrite);
        EXPECT_EQ(Get("in.bin"), plain);
      }
    }
  }
}

// The checks of the input come before the output is opened.
TEST_F(CliOutput, SameFileAfterTheInputChecks) {
  Put("odd.bin", test::RandomBytes(13, 23));
  Fails(Cat(Names("odd.bin", "odd.bin"), {"/Ф", "П"}), kNotMultiple);
  EXPECT_EQ(Get("odd.bin"), test::RandomBytes(13, 23));
  Fails(Names("gone.bin", "gone.bin"), kNoFile);
  EXPECT_FALSE(Exists("gone.bin"));
  Put("empty.bin", "");
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    Fails(Cat(Names("empty.bin", "empty.bin"), {"/Ф", mode}), kCannotWrite);
  }
}

// A symbolic link to a regular file is an ordinary input.
TEST_F(CliOutput, LinkedInputIsRead) {
  const std::string plain = test::RandomBytes(21, 13);
  Put("in.bin", plain);
  fs::create_symlink("in.bin", dir / "soft.bin");
  test::RunResult r = Run(Names("soft.bin"));
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, plain, 0, false));
}

// Devices are written as they are and never cut back.
TEST_F(CliOutput, DevNullTakesTheOutput) {
  Put("in.bin", test::RandomBytes(4096 + 24, 14));
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    test::RunResult r = Run(Cat(Names("in.bin", NullDevice()), {"/Ф", mode, "/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, Get("in.bin"))) + cli::Done());
    EXPECT_EQ(r.status, 0);
  }
}

// Decrypting with /И reads the output back; a device cannot be read as a
// file. Windows opens NUL for reading like a file, and it is empty.
// The insert of a decryption is that of the plaintext the mode wrote, not of
// whatever the output reads back as: a device gets it too.
TEST_F(CliOutput, DecryptingToADeviceStillGivesTheInsert) {
  const std::string cipher = test::RandomBytes(24, 15);
  Put("in.bin", cipher);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    const std::string plain = ref::Transform(mode, false, key, table, cipher, 0);
    test::RunResult r = Run(Cat(Names("in.bin", NullDevice()), {"/Ф", mode, "/Ш", "Р", "/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(CliOutput, DevFullIsAWriteFailure) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux device; Windows write failure in windows_test";
  // Within one buffer (the failure shows at close) and across several.
  for (std::size_t n : {8, 4096, 4104, 3 * 4096 + 16}) {
    Put("in.bin", test::RandomBytes(n, 16));
    for (const char* mode : kModes) {
      for (const char* direction : {"З", "Р"}) {
        SCOPED_TRACE(std::to_string(n) + " " + mode + direction);
        Fails(Cat(Names("in.bin", "/dev/full"), {"/Ф", mode, "/Ш", direction, "/И"}), kWriteFailed);
      }
    }
  }
}

// A regular file that cannot grow past a limit: the write fails part way and
// the output is cut back to length 0. Under Wine the limit stands in for a
// full disk, and the write fails through its own handle as well.
TEST_F(CliOutput, FileSizeLimitCutsTheOutputBack) {
  const std::string plain = test::RandomBytes(5 * 4096 + 8, 17);
  Put("in.bin", plain);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The child inherits the limit and the default action of SIGXFSZ, which
  // would kill it: the Linux binary must turn the signal into a plain write
  // error. Wine's own process would be killed by it, so Wine gets it ignored.
  auto old_handler = signal(SIGXFSZ, test::UnderWine() ? SIG_IGN : SIG_DFL);
  for (rlim_t limit : {rlim_t{4096}, rlim_t{3 * 4096 + 100}}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::to_string(limit) + " " + mode);
      Put("out.bin", "previous");
      struct rlimit low = saved;
      low.rlim_cur = limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      test::RunResult r = Run(Cat(Names(), {"/Ф", mode, "/И"}));
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
      EXPECT_EQ(r.out, Console(kWriteFailed));
      EXPECT_EQ(r.status, 1);
      ASSERT_TRUE(Exists("out.bin"));
      EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
    }
  }
  signal(SIGXFSZ, old_handler);
}

// ----------------------------------------------------------------- console

// Runs the binary with no usable standard output: closed altogether, or a
// pipe that nobody reads. Returns the exit status.
int RunWithoutConsole(const Args& args, const fs::path& cwd, bool closed) {
  const test::Command command(args);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);  // no reader, before the child exists
  pid_t pid = fork();
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (closed)
      close(1);
    else
      dup2(fds[1], 1);
    close(fds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

using CliConsole = CliFault;

// Console text that cannot be written is dropped; it never ends the run and
// never lands in a file. The one result that exists only on the console, the
// imitation insert, is the exception: its loss is a failed run, the output
// still complete.
TEST_F(CliConsole, UnwritableStandardOutput) {
  const std::string plain = test::RandomBytes(4096 + 11, 25);
  Put("in.bin", plain);
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "broken pipe");
    for (const char* mode : kModes) {
      SCOPED_TRACE(mode);
      const std::string input = std::string(mode) == "П" ? plain.substr(0, 4096) : plain;
      Put("in.bin", input);
      for (bool imitation : {false, true}) {
        SCOPED_TRACE(imitation ? "/И" : "no /И");
        fs::remove(dir / "out.bin");
        const Args args = Cat(Names(), {"/Ф", mode});
        EXPECT_EQ(RunWithoutConsole(imitation ? Cat(args, {"/И"}) : args, dir.path(), closed),
                  imitation ? 1 : 0);
        EXPECT_EQ(Get("out.bin"), ref::Transform(mode, true, key, table, input, 0));
        EXPECT_EQ(Entries(), (std::set<std::string>{"in.bin", "key.bin", "out.bin", "table.bin"}));
      }
    }
    EXPECT_EQ(RunWithoutConsole({}, dir.path(), closed), 0);
    EXPECT_EQ(RunWithoutConsole(Names("no-such.bin"), dir.path(), closed), 1);
    EXPECT_EQ(RunWithoutConsole(Cat(Names(), {"stray"}), dir.path(), closed), 1);
  }
}

// -------------------------------------------------------------- long names

using CliLongNames = CliFault;

// Relative names of well over a thousand characters are used whole.
TEST_F(CliLongNames, DeeplyNestedPathsWork) {
  std::string rel;
  for (int level = 0; level < 24; ++level) {
    if (!rel.empty()) rel += "/";
    rel += "level" + std::to_string(level) + "-" + std::string(50, 'd');
  }
  fs::create_directories(dir / rel);
  ASSERT_GT(rel.size(), 1000u);
  const std::string plain = test::RandomBytes(77, 18);
  Put(rel + "/in.bin", plain);
  Put(rel + "/key.bin", key);
  Put(rel + "/table.bin", table);
  const Args names = Names(rel + "/in.bin", rel + "/out.bin", rel + "/key.bin", rel + "/table.bin");
  test::RunResult r = Run(Cat(names, {"/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get(rel + "/out.bin"), ref::Cfb(key, table, plain, 0, false));
  // A name that differs from an existing one only near its end is not it.
  const std::string near = rel.substr(0, rel.size() - 1) + "x/in.bin";
  Fails(Names(near, "out2.bin"), kNoFile);
}

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Parameters are measured as the system measures a name, in bytes of UTF-8:
// 4095 are held, 4096 refused, whatever characters they make.
TEST_F(CliLongNames, ParameterLengthLimit) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux path limit; Windows holds 32767 characters";
  Put("in.bin", test::RandomBytes(8, 19));
  struct Case {
    const char* what;
    std::string held;     // 4095 bytes
    std::string refused;  // 4096 bytes or more
  };
  const std::vector<Case> cases = {
      {"ASCII", std::string(4095, 'a'), std::string(4096, 'a')},
      {"Cyrillic, two bytes each", Repeat("ж", 2047) + "a", Repeat("ж", 2048)},
      {"Cyrillic, far too long", Repeat("ж", 2047) + "a", Repeat("ж", 3000)},
      {"outside the BMP, four bytes each", Repeat("😀", 1023) + "aaa", Repeat("😀", 1024)},
      {"bytes that are not UTF-8", std::string(4095, '\xFF'), std::string(4096, '\xFF')},
      {"nested", Repeat(std::string(200, 'n') + "/", 20) + std::string(75, 'n'),
       Repeat(std::string(200, 'n') + "/", 20) + std::string(76, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailsLeavingOutput(Names(c.held), kNoFile);
    FailsLeavingOutput(Names(c.refused), kBadValue);
    FailsLeavingOutput(Names("in.bin", "out.bin", c.held), kNoFile);
    FailsLeavingOutput(Names("in.bin", "out.bin", c.refused), kBadValue);
  }
  // A switch is a parameter like any other ("/К" is three bytes).
  test::RunResult r = Run(Cat({"/К" + std::string(4092, 'x'), "key.bin"}, Names()));
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(r.status, 0);
  FailsLeavingOutput(Cat({"/К" + std::string(4093, 'x'), "key.bin"}, Names()), kBadValue);
}

// Every parameter reaches the system calls byte for byte: no splitting at
// blanks, commas or quotes, no wildcards, any bytes at all.
TEST_F(CliLongNames, NamesAreTakenLiterally) {
  if (test::UnderWine()) GTEST_SKIP() << "Windows splits its command line and has wildcards";
  const std::string plain = test::RandomBytes(33, 24);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"вход файл.bin", "выход, 'итог\".bin"},
      {"a,b", "'x y'"},
      {"*.bin", "?.bin"},
      {"\xFF\xFE.in", "\x80\xC0.out"},
      {"тест\xD0.bin", "\xED\xA0\x80.bin"},  // a cut sequence, an encoded surrogate
  };
  for (const auto& [in, out] : names) {
    SCOPED_TRACE(in + " -> " + out);
    Put(in, plain);
    test::RunResult r = Run(Cat(Names(in, out), {"/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(Exists(out));
    EXPECT_EQ(Get(out), ref::Cfb(key, table, plain, 0, false));
  }
  // A pattern does not stand for the files that match it.
  Put("in.bin", plain);
  FailsLeavingOutput(Names("in*"), kNoFile);
  FailsLeavingOutput(Names("in.bin", "out.bin", "k?y.bin"), kNoFile);
  FailsLeavingOutput(Names("in.bin", "out.bin", "key.bin", "*"), kNoFile);
}

// ---------------------------------------------------------- absolute paths

using CliAbsolute = CliFault;

TEST_F(CliAbsolute, AllFourNamesAbsolute) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX absolute paths; the Windows rule in windows_test";
  const std::string plain = test::RandomBytes(50, 20);
  Put("in.bin", plain);
  auto abs = [&](const char* name) { return (dir / name).string(); };
  ASSERT_EQ(abs("x")[0], '/');
  test::RunResult r =
      Run(Cat(Names(abs("in.bin"), abs("out.bin"), abs("key.bin"), abs("table.bin")), {"/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, plain, 0, false));
  // lower-case switches, decrypting back
  r = Run({"/т", abs("table.bin"), "/к", abs("key.bin"), "/в", abs("out.bin"), "/х",
           abs("back.bin"), "/ш", "р"});
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(Get("back.bin"), plain);
}

TEST_F(CliAbsolute, SlashThenSwitchLetterIsStillASwitch) {
  Put("in.bin", test::RandomBytes(16, 21));
  for (const char* letter :
       {"К", "к", "Т", "т", "В", "в", "Х", "х", "Ш", "ш", "Ф", "ф", "И", "и", "С", "с"}) {
    for (const char* waiting : {"/К", "/Т", "/В", "/Х"}) {
      SCOPED_TRACE(std::string(waiting) + " /" + letter);
      FailsLeavingOutput(Cat(Names(), {waiting, "/" + std::string(letter) + "абв/key.bin"}),
                         kOrder);
    }
  }
}

TEST_F(CliAbsolute, OnlyNameSwitchesTakeAPath) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX absolute paths; the Windows rule in windows_test";
  Put("in.bin", test::RandomBytes(16, 22));
  const std::string path = (dir / "key.bin").string();
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"/Ш", path}, kOrder},
      {{"/Ф", path}, kOrder},
      {{"/С", path}, kOrder},
      {{"/С", "/0"}, kOrder},
      {{"/K", path}, kOrder},  // Latin K waits, but is no name switch
      {{path, "value"}, kUnknown},
      {{"/К", "/Я-нет/key.bin"}, kNoFile},  // a Cyrillic letter that is no switch
      {{"/К", "/"}, StatSize("/") == 32 ? kCannotOpen : kKeySize},
      {{"/В", "/"}, kCannotRead},
      {{"/Х", "/"}, kCannotWrite},
  };
  for (const auto& [tail, message] : cases) {
    SCOPED_TRACE(tail[0] + " " + tail[1]);
    FailsLeavingOutput(Cat(Names(), tail), message);
  }
}

}  // namespace
