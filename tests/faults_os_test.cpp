// Faults of the system injected through the POSIX layer's table of system
// calls: reads that fail or end early at the first, a middle and the last
// refill, of the input, the key and the table; partial reads and writes and
// EINTR, which must change nothing; a full disk at the first, a middle and
// the final flush, with and without a short write before it; a close that
// reports a failure, of the output or of its held copy; no descriptor for
// that copy; an output that cannot be opened or emptied; an input that
// shrinks or vanishes between its size lookup and its opening, or grows or
// is replaced during the run; the new file that replaces an output (no
// O_TMPFILE, no privilege for AT_EMPTY_PATH, a folder that refuses it, a
// failed rename, no room, a signal) and the reservation of an output
// written in place. Each run goes in a child process
// over real files, through the same run phase as the binary, and is judged by
// what a user sees: the console bytes, the exit status and both files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "os/calls.h"
#include "services/files.h"
#include "tests/cli_common.h"
#include "tests/unit_support.h"

namespace {

using cli::Console;
using cli::Outcome;
using namespace cli::message;
namespace fs = std::filesystem;

// ------------------------------------------------- what the faults act on

// A file known by its identity, whatever name or descriptor reaches it.
struct Target {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  bool set = false;
};

Target g_input, g_output, g_key, g_table;
std::string g_input_path, g_output_path;
// The byte offset at which a fault strikes, and the calls seen so far.
off_t g_at = 0;
std::atomic<int> g_calls{0};

Target Identify(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, true};
}

bool Is(int fd, const Target& t) {
  struct stat st;
  return t.set && ::fstat(fd, &st) == 0 && st.st_dev == t.dev && st.st_ino == t.ino;
}

// The file the run writes: the output itself where it is written in place
// (a file of several links), else the new file that is to take its place,
// which has no name or one of its own: any regular file but the console
// and the others.
bool IsOutput(int fd) {
  struct stat st;
  if (fd == 1 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (Is(fd, g_input) || Is(fd, g_key) || Is(fd, g_table)) return false;
  return !Is(fd, g_output) || st.st_nlink > 1;
}

off_t Position(int fd) {
  return ::lseek(fd, 0, SEEK_CUR);
}

// Whether a call of `n` bytes at the descriptor's position reaches g_at.
bool Reaches(int fd, std::size_t n) {
  off_t pos = Position(fd);
  return pos <= g_at && g_at < pos + static_cast<off_t>(n);
}

const Target* g_read_target = &g_input;

// Leaves a mark for the parent the first time a fault is injected, so that a
// test knows its fault struck.
std::string g_mark_path;
bool g_fired = false;

void Fired() {
  if (g_fired) return;
  g_fired = true;
  int fd = ::open(g_mark_path.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd >= 0) ::close(fd);
}

// ------------------------------------------------------------ replacements

ssize_t ReadFailsAt(int fd, void* buffer, size_t n) {
  if (Is(fd, *g_read_target) && Reaches(fd, n)) {
    Fired();
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, n);
}

// The file seems to end at g_at: the read that reaches it delivers fewer
// bytes, and every read after it none.
ssize_t ReadEndsAt(int fd, void* buffer, size_t n) {
  if (Is(fd, *g_read_target)) {
    off_t pos = Position(fd);
    if (pos + static_cast<off_t>(n) > g_at) Fired();
    if (pos >= g_at) return 0;
    n = std::min<size_t>(n, static_cast<size_t>(g_at - pos));
  }
  return ::read(fd, buffer, n);
}

// A third of what was asked for, at least one byte: the data is all there.
ssize_t ReadPartial(int fd, void* buffer, size_t n) {
  if ((Is(fd, g_input) || Is(fd, g_key) || Is(fd, g_table)) && n > 1) {
    Fired();
    n = std::max<size_t>(1, n / 3);
  }
  return ::read(fd, buffer, n);
}

ssize_t ReadInterrupted(int fd, void* buffer, size_t n) {
  if ((Is(fd, g_input) || Is(fd, g_key) || Is(fd, g_table)) && g_calls++ % 2 == 0) {
    Fired();
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buffer, n);
}

// Another program appends to the input once the read reaches g_at: the
// file grows during the run.
ssize_t ReadThenGrow(int fd, void* buffer, size_t n) {
  if (Is(fd, g_input) && Reaches(fd, n) && g_calls++ == 0) {
    Fired();
    int other = ::open(g_input_path.c_str(), O_WRONLY | O_APPEND);
    if (other >= 0) {
      (void)!::write(other, "grown", 5);
      ::close(other);
    }
  }
  return ::read(fd, buffer, n);
}

// Another program puts a file of another length in the input's place once
// the read reaches its middle; the run goes on with the file it opened.
ssize_t ReadThenReplace(int fd, void* buffer, size_t n) {
  if (Is(fd, g_input) && Reaches(fd, n) && g_calls++ == 0) {
    Fired();
    const std::string other = g_input_path + ".new";
    int f = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (f >= 0) {
      (void)!::write(f, "another file", 12);
      ::close(f);
      (void)!::rename(other.c_str(), g_input_path.c_str());
    }
  }
  return ::read(fd, buffer, n);
}

ssize_t WriteNoSpaceAt(int fd, const void* buffer, size_t n) {
  if (IsOutput(fd) && Reaches(fd, n)) {
    Fired();
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buffer, n);
}

// A disk that fills up at g_at: the write that reaches it is short, the
// next one fails.
ssize_t WriteShortThenNoSpace(int fd, const void* buffer, size_t n) {
  if (IsOutput(fd)) {
    off_t pos = Position(fd);
    if (pos >= g_at) {
      Fired();
      errno = ENOSPC;
      return -1;
    }
    if (pos + static_cast<off_t>(n) > g_at) Fired();
    n = std::min<size_t>(n, static_cast<size_t>(g_at - pos));
  }
  return ::write(fd, buffer, n);
}

ssize_t WritePartial(int fd, const void* buffer, size_t n) {
  if (IsOutput(fd) && n > 1) {
    Fired();
    n = std::max<size_t>(1, n / 3);
  }
  return ::write(fd, buffer, n);
}

// Every other write to the output and to the console is interrupted.
ssize_t WriteInterrupted(int fd, const void* buffer, size_t n) {
  if ((fd == 1 || IsOutput(fd)) && g_calls++ % 2 == 0) {
    Fired();
    errno = EINTR;
    return -1;
  }
  return ::write(fd, buffer, n);
}

int OpenInterrupted(const char* path, int flags, mode_t mode) {
  if (g_calls++ % 2 == 0) {
    Fired();
    errno = EINTR;
    return -1;
  }
  return ::open(path, flags, mode);
}

// The descriptor goes, as on Linux, but the close reports a delayed write
// that failed; only the close of the output numbered g_at (from 0) does.
int CloseFailsOnOutput(int fd) {
  bool fail = IsOutput(fd) && g_calls++ == g_at;
  int r = ::close(fd);
  if (!fail) return r;
  Fired();
  errno = EIO;
  return -1;
}

// No descriptor is free for a copy of the output: every copy from the one
// numbered g_at (from 0) on fails.
int DupFailsOnOutput(int fd) {
  if (IsOutput(fd) && g_calls++ >= g_at) {
    Fired();
    errno = EMFILE;
    return -1;
  }
  return ::dup(fd);
}

// No descriptor is free once the whole output is written: at its close.
int DupFailsAtClose(int fd) {
  struct stat st;
  if (IsOutput(fd) && ::fstat(fd, &st) == 0 && st.st_size == g_output.size) {
    Fired();
    errno = EMFILE;
    return -1;
  }
  return ::dup(fd);
}

int OpenRefusesOutput(const char* path, int flags, mode_t mode) {
  if (g_output_path == path) {
    Fired();
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}

int FtruncateFailsOnce(int fd, off_t length) {
  if (IsOutput(fd) && g_calls++ == 0) {
    Fired();
    errno = EIO;
    return -1;
  }
  return ::ftruncate(fd, length);
}

// The file system refuses to reserve the output's blocks (it has no such
// call, or no room): the mark only for a reservation of the output's whole
// length that keeps its size.
int g_reserve_error = EOPNOTSUPP;
int (*g_own_fallocate)(int, int, off_t, off_t) = nullptr;
int FallocateRefused(int fd, int mode, off_t offset, off_t length) {
  if (!IsOutput(fd)) return g_own_fallocate(fd, mode, offset, length);
  if (mode == test::kReservationMode && offset == 0 && length == g_output.size) Fired();
  errno = g_reserve_error;
  return -1;
}

// Another program cuts the input to half its size, or removes it, just
// after its size was looked up.
int StatThenTruncate(const char* path, struct stat* st) {
  int r = ::stat(path, st);
  if (r == 0 && g_input_path == path && g_calls++ == 0) {
    Fired();
    (void)!::truncate(path, st->st_size / 2);
  }
  return r;
}

int StatThenRemove(const char* path, struct stat* st) {
  int r = ::stat(path, st);
  if (r == 0 && g_input_path == path) {
    Fired();
    ::unlink(path);
  }
  return r;
}

// Locks of two names of one file that never meet (FUSE gives each name an
// inode of its own), or a file system without locks: the error of g_errno.
int g_errno = 0;
int FlockNeverMeets(int, int) {
  Fired();
  return 0;
}
int FlockWithoutLocks(int, int) {
  Fired();
  errno = g_errno;
  return -1;
}
// Another program holds the output's lock.
int FlockHeldByAnother(int fd, int operation) {
  if (Is(fd, g_output)) {
    Fired();
    errno = EWOULDBLOCK;
    return -1;
  }
  return ::flock(fd, operation);
}

// A folder that refuses a file without a name (FUSE, NFS): new files need
// one.
int OpenatWithoutTmpfile(int dir, const char* path, int flags, mode_t mode) {
  if (test::OpensWithoutName(flags)) {
    Fired();
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::openat(dir, path, flags, mode);
}

// A folder that refuses any new file.
int OpenatRefused(int dir, const char* path, int flags, mode_t mode) {
  if (test::OpensWithoutName(flags) || (flags & O_CREAT) != 0) {
    Fired();
    errno = EACCES;
    return -1;
  }
  return ::openat(dir, path, flags, mode);
}

// A process without the privilege that a link by the descriptor needs.
int LinkatUnprivileged(int from, const char* old, int to, const char* name, int flags) {
  if (test::LinksByDescriptor(flags)) {
    Fired();
    errno = ENOENT;
    return -1;
  }
  return ::linkat(from, old, to, name, flags);
}

int RenameatFails(int, const char*, int, const char*) {
  Fired();
  errno = EIO;
  return -1;
}

// --------------------------------------------------------------- the runs

struct Case {
  std::string what;
  std::function<void()> install;  // in the child, before the run
  Outcome outcome;
  std::string message;  // unless the run succeeds
  bool input_kept = true;
  // A fault that may find no call to strike (a pass that the run need not
  // make): the run must then succeed.
  bool may_miss = false;
  std::size_t buffers = 3;  // the input's length, in stream buffers
  // The output as it is before the run: "previous", none at all (""),
  // "previous" with a second link ("linked", written in place), or a hard
  // link to the input, the key or the table ("in.bin", ...), which an
  // untouched output then leaves as it was.
  std::string output = "previous";
};

struct Pass {
  const char* mode;
  bool encrypt;
};
const Pass kRuns[] = {{"П", true}, {"П", false}, {"Г", true}, {"О", true}, {"О", false}};

class FaultInjection : public cli::CliFixture {
 protected:
  // Large enough for a first, a middle and a last refill and flush whatever
  // the stream buffers are (or, with `buffers` 1, for two of each); simple
  // replacement takes whole blocks.
  static off_t InputSize(const Pass& r, std::size_t buffers) {
    std::size_t n = std::max<std::size_t>(buffers * РазмерБуфера, 64 * 1024) + 13;
    return static_cast<off_t>(std::string(r.mode) == "П" ? n / 8 * 8 : n);
  }

  // The run of in.bin to out.bin, with the key and the table of the fixture.
  Настройки Settings(const Pass& r, bool imitation) const {
    Настройки н{};
    auto set = [](char16_t* to, const fs::path& p) {
      std::u16string name = unit::Utf16(p.string());
      std::copy(name.begin(), name.end(), to);
      to[name.size()] = 0;
    };
    set(н.файлТаблицыЗамен, dir / "table.bin");
    set(н.файлКлюча, dir / "key.bin");
    set(н.вхФайл, dir / "in.bin");
    set(н.выхФайл, dir / "out.bin");
    н.зашифровать = r.encrypt;
    н.вИмитовставку = imitation;
    н.типШифрования = unit::Utf16(r.mode)[0];
    н.синхропосылка = 0x0123456789ABCDEF;
    return н;
  }

  // In the child: what the faults act on, the output as long as it will be.
  void Identities(off_t size) const {
    g_mark_path = (dir / "fired").string();
    g_input = Identify(dir / "in.bin");
    g_output = Identify(dir / "out.bin");
    g_output.size = size;
    g_key = Identify(dir / "key.bin");
    g_table = Identify(dir / "table.bin");
    g_input_path = (dir / "in.bin").string();
    g_output_path = (dir / "out.bin").string();
  }

  void Check(const Case& c, const Pass& r, bool imitation = false) {
    SCOPED_TRACE(c.what + ", " + r.mode + (r.encrypt ? "З" : "Р"));
    const off_t size = InputSize(r, c.buffers);
    const std::string plain = test::RandomBytes(static_cast<std::size_t>(size), 31);
    Put("in.bin", plain);
    fs::remove(dir / "out.bin");
    fs::remove(dir / "other.bin");
    if (c.output == "previous" || c.output == "linked") Put("out.bin", "previous");
    if (c.output == "linked")
      fs::create_hard_link(dir / "out.bin", dir / "other.bin");
    else if (!c.output.empty() && c.output != "previous")
      fs::create_hard_link(dir / c.output, dir / "out.bin");
    const std::string before = c.output.empty() ? "" : Get("out.bin");
    const std::string console = (dir / "console").string();
    const Настройки н = Settings(r, imitation);
    const fs::path mark = dir / "fired";
    fs::remove(mark);
    int status = -1;
    EXPECT_EXIT(
        {
          unit::RedirectStdout(console);
          Identities(size);
          c.install();
          Выполнить(н);
          ОС::Выход(0);
        },
        [&status](int s) {
          status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
          return status == 0 || status == 1;
        },
        "");
    const bool fired = fs::exists(mark);
    EXPECT_TRUE(fired || c.may_miss) << "the fault never struck";
    const Outcome outcome = fired ? c.outcome : Outcome::kSucceeds;
    const bool succeeds = outcome == Outcome::kSucceeds;
    EXPECT_EQ(status, succeeds ? 0 : 1);

    // The right output, worked out only where the run must have written it.
    const bool written = succeeds || outcome == Outcome::kOutputComplete;
    const std::string output = written ? ref::Transform(r.mode, r.encrypt, key, table, plain,
                                                        static_cast<std::uint64_t>(н.синхропосылка))
                                       : std::string();
    std::string expected_console = succeeds ? cli::Done() : Console(c.message);
    if (succeeds && imitation)
      expected_console =
          cli::ImitationLine(ref::Imitation(key, table, r.encrypt ? plain : output)) +
          expected_console;
    EXPECT_EQ(test::ReadFile(console), expected_console);
    if (c.input_kept) {
      EXPECT_TRUE(test::ReadFile(dir / "in.bin") == plain) << "input changed";
    }
    for (const std::string& name : Entries())
      EXPECT_EQ(name.rfind(".gost89-", 0), std::string::npos) << "left behind: " << name;
    if (outcome == Outcome::kNoOutput) {
      EXPECT_FALSE(Exists("out.bin")) << "a refused output was left behind";
      return;
    }
    ASSERT_TRUE(Exists("out.bin"));
    const std::string got = Get("out.bin");
    switch (outcome) {
      case Outcome::kSucceeds:
      case Outcome::kOutputComplete:
        EXPECT_TRUE(got == output) << "output of " << got.size() << " bytes is wrong";
        break;
      case Outcome::kCutBack:
        EXPECT_EQ(got.size(), 0u);
        break;
      case Outcome::kOutputUntouched:
      case Outcome::kNoOutput:  // no file, above
        EXPECT_TRUE(got == before) << "output of " << got.size() << " bytes";
        break;
    }
  }
};

// In the child: a table that refuses the entry ends it with a status of its own.
template <typename F>
void Install(const char* call, F* f) {
  if (!ОС::Заменить(call, f)) _exit(98);
}

template <typename F>
std::function<void()> Replace(const char* call, F* f, const Target* target = &g_input,
                              double where = 0) {
  return [=] {
    g_read_target = target;
    const off_t size = target->size;
    g_at = std::min<off_t>(size - 1, static_cast<off_t>(where * static_cast<double>(size)));
    Install(call, f);
  };
}

// Where in the file a fault strikes: its first byte, its middle, its last;
// and the output before the run that each place is tried with.
const struct {
  const char* what;
  double where;
  const char* output;
} kPlaces[] = {{"first", 0, "previous"}, {"middle", 0.5, ""}, {"last", 1, "linked"}};

// A run that fails once its output is open: an existing output keeps its
// bytes and a new one leaves no file, but one written in place (of two
// links) is cut back to length 0.
Case Failing(const std::string& what, std::function<void()> install, const std::string& message,
             const std::string& output = "previous") {
  Case c{what + ", output " + (output.empty() ? "new" : output), std::move(install),
         output == "linked" ? Outcome::kCutBack
         : output.empty()   ? Outcome::kNoOutput
                            : Outcome::kOutputUntouched,
         message};
  c.output = output;
  return c;
}

TEST_F(FaultInjection, ReadFailures) {
  for (const auto& p : kPlaces) {
    const std::string at = std::string(" at the ") + p.what + " refill";
    const std::vector<Case> cases = {
        Failing("read fails" + at, Replace("read", &ReadFailsAt, &g_input, p.where), kReadFailed,
                p.output),
        Failing("input ends early" + at, Replace("read", &ReadEndsAt, &g_input, p.where),
                kReadFailed, p.output),
    };
    for (const Case& c : cases)
      for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
  }
}

TEST_F(FaultInjection, WriteFailures) {
  for (const auto& p : kPlaces) {
    const std::string at = std::string(" at the ") + p.what + " flush";
    const std::vector<Case> cases = {
        Failing("ENOSPC" + at, Replace("write", &WriteNoSpaceAt, &g_output, p.where), kWriteFailed,
                p.output),
        Failing("short write, then ENOSPC" + at,
                Replace("write", &WriteShortThenNoSpace, &g_output, p.where), kWriteFailed,
                p.output),
    };
    for (const Case& c : cases)
      for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
  }
}

// Which call of a kind a fault strikes, counted from 0.
std::function<void()> Nth(std::function<void()> install, off_t n) {
  return [=] {
    install();
    g_at = n;
  };
}

TEST_F(FaultInjection, CloseAndOpenFailures) {
  std::vector<Case> cases;
  // Closes: of a new file, before it takes the output's place; of an output
  // written in place, which is then cut back.
  for (const char* output : {"previous", "linked"}) {
    cases.push_back(Failing("close of the output fails",
                            Nth(Replace("close", &CloseFailsOnOutput), 0), kWriteFailed, output));
    cases.push_back(Failing("close of the output's held copy fails",
                            Nth(Replace("close", &CloseFailsOnOutput), 1), kWriteFailed, output));
    cases.push_back(Failing(
        "no descriptor for a copy at the close, and the close fails",
        [] {
          Install("dup", &DupFailsAtClose);
          Install("close", &CloseFailsOnOutput);
          g_at = 0;
        },
        kWriteFailed, output));
  }
  cases.push_back({"no descriptor for the copy at the opening",
                   Nth(Replace("dup", &DupFailsOnOutput), 0), Outcome::kOutputUntouched,
                   kCannotWrite});
  cases.push_back({"output cannot be opened", Replace("open", &OpenRefusesOutput),
                   Outcome::kOutputUntouched, kCannotWrite});
  Case emptied{"output written in place cannot be emptied",
               Replace("ftruncate", &FtruncateFailsOnce), Outcome::kOutputUntouched, kCannotWrite};
  emptied.output = "linked";
  cases.push_back(emptied);
  for (const Case& c : cases)
    for (const Pass& r : kRuns) Check(c, r);
}

// An output that did not exist and is refused leaves no file behind.
TEST_F(FaultInjection, RefusedNewOutputLeavesNoFile) {
  // The new file has no identity before the run: any copy of an empty
  // regular file (the output just made) fails.
  Case c{"no descriptor for the copy of a new output",
         [] {
           Install(
               "dup", +[](int fd) -> int {
                 struct stat st;
                 if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
                   Fired();
                   errno = EMFILE;
                   return -1;
                 }
                 return ::dup(fd);
               });
         },
         Outcome::kNoOutput, kCannotWrite};
  c.output = "";
  for (const Pass& r : kRuns) Check(c, r);
}

// Where locks of two names never meet, or where the file system has none,
// the identity of the open files still refuses an output that is the input,
// the key or the table; a file system without locks is otherwise usable,
// while a lock held by another program is still a refusal.
TEST_F(FaultInjection, SameFileWithoutLocks) {
  const struct {
    const char* what;
    int error;  // 0: the locks never meet
  } kinds[] = {
      {"locks never meet", 0}, {"ENOLCK", ENOLCK}, {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP}};
  for (const auto& kind : kinds) {
    const int error = kind.error;
    auto install = [error] {
      g_errno = error;
      if (error == 0)
        Install("flock", &FlockNeverMeets);
      else
        Install("flock", &FlockWithoutLocks);
    };
    for (const char* same : {"in.bin", "key.bin", "table.bin"}) {
      Case c{std::string(kind.what) + ", the output a link to " + same, install,
             Outcome::kOutputUntouched, kCannotWrite};
      c.buffers = 1;
      c.output = same;
      for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
    }
    Case other{std::string(kind.what) + ", another output", install, Outcome::kSucceeds, ""};
    other.buffers = 1;
    for (const Pass& r : kRuns) Check(other, r, /*imitation=*/true);
  }
  const Case held{"the output's lock held by another program",
                  Replace("flock", &FlockHeldByAnother), Outcome::kOutputUntouched, kCannotWrite};
  for (const Pass& r : kRuns) Check(held, r);
}

// Key and table are read before the output is opened: it stays as it was.
TEST_F(FaultInjection, KeyMaterialReadFailures) {
  const std::vector<Case> cases = {
      {"key read fails", Replace("read", &ReadFailsAt, &g_key), Outcome::kOutputUntouched,
       kReadFailed},
      {"key ends early", Replace("read", &ReadEndsAt, &g_key, 0.5), Outcome::kOutputUntouched,
       kReadFailed},
      {"table read fails", Replace("read", &ReadFailsAt, &g_table, 0.5), Outcome::kOutputUntouched,
       kReadFailed},
      {"table ends early", Replace("read", &ReadEndsAt, &g_table, 1), Outcome::kOutputUntouched,
       kReadFailed},
  };
  for (const Case& c : cases) Check(c, kRuns[2]);
}

// Calls that do less than asked, or are interrupted, are carried on: the run,
// the imitation insert's second pass over a file included, is exactly the
// one without them.
TEST_F(FaultInjection, PartialAndInterruptedCallsChangeNothing) {
  const std::vector<Case> cases = {
      {"partial reads", Replace("read", &ReadPartial), Outcome::kSucceeds, ""},
      {"EINTR on reads", Replace("read", &ReadInterrupted), Outcome::kSucceeds, ""},
      {"partial writes", Replace("write", &WritePartial), Outcome::kSucceeds, ""},
      {"EINTR on writes and the console", Replace("write", &WriteInterrupted), Outcome::kSucceeds,
       ""},
      {"EINTR on opens", Replace("open", &OpenInterrupted), Outcome::kSucceeds, ""},
  };
  for (Case c : cases) {
    c.buffers = 1;  // the calls repeat at every refill: two of each suffice
    for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
  }
}

// The output's blocks are reserved for its whole length; where the system
// refuses (no such call, or room in place only), the run goes on as
// without, through the buffers and through the pipeline.
TEST_F(FaultInjection, RefusedReservationChangesNothing) {
  if (const auto reserves = test::PortReserves(dir.path()); !reserves) GTEST_SKIP() << reserves.why;
  for (const int error : {EOPNOTSUPP, ENOSPC})
    for (const std::size_t buffers : {1, 6}) {
      Case c{"reservation refused, errno " + std::to_string(error) + ", " +
                 std::to_string(buffers) + " buffers",
             [error] {
               g_reserve_error = error;
               g_own_fallocate =
                   reinterpret_cast<decltype(g_own_fallocate)>(ОС::ТекущийВызов("fallocate"));
               Install("fallocate", &FallocateRefused);
             },
             Outcome::kSucceeds, ""};
      c.buffers = buffers;
      for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
    }
  // No room for the new file, nor in place: the run fails at once, and the
  // old output stays (a new one is not made).
  for (const char* output : {"previous", ""}) {
    Case c = Failing(
        "no room for both, nor in place",
        [] {
          g_reserve_error = ENOSPC;
          Install("fallocate", &FallocateRefused);
          if (!test::ReportNoRoomFor(&IsOutput)) _exit(98);
        },
        kWriteFailed, output);
    c.buffers = 1;
    for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
  }
}

// The reservation of an output written in place, step by step: each step
// reaches at most one step (64 MiB) and one write beyond the file's length
// at its call, so that a killed run holds no more; a second step marks the
// fault as struck, a step too far leaves the file "too-far".
int FallocateFollowingTheWrites(int fd, int mode, off_t offset, off_t length) {
  struct stat st;
  if (IsOutput(fd) && ::fstat(fd, &st) == 0) {
    if (offset > 0) Fired();
    if (offset + length > st.st_size + (off_t{64} << 20) + 2 * static_cast<off_t>(РазмерБуфера))
      test::WriteFile(fs::path(g_mark_path).parent_path() / "too-far", "");
  }
  return g_own_fallocate(fd, mode, offset, length);
}

TEST_F(FaultInjection, ReservationInPlaceFollowsTheWrites) {
  if (const auto reserves = test::PortReserves(dir.path()); !reserves) GTEST_SKIP() << reserves.why;
  Case c{"an output of two links, 66 MiB",
         [] {
           g_own_fallocate =
               reinterpret_cast<decltype(g_own_fallocate)>(ОС::ТекущийВызов("fallocate"));
           Install("fallocate", &FallocateFollowingTheWrites);
         },
         Outcome::kSucceeds, ""};
  c.output = "linked";
  c.buffers = 66;
  Check(c, kRuns[2]);
  EXPECT_FALSE(Exists("too-far"));
}

// A new file is had in whatever way the folder allows: by a name of its
// own where O_TMPFILE is refused, linked through /proc where AT_EMPTY_PATH
// needs a privilege; where the folder refuses one, the output is written in
// place. A new file that cannot be put in place is removed, the old output
// kept; so is a new file with a name of its own after a failed write.
TEST_F(FaultInjection, ReplacementFallbacks) {
  auto both = [](auto first, auto second) {
    return [=] {
      first();
      second();
    };
  };
  const auto no_tmpfile = Replace("openat", &OpenatWithoutTmpfile);
  const auto no_space = Replace("write", &WriteNoSpaceAt, &g_output, 0.5);
  std::vector<Case> cases = {
      {"O_TMPFILE refused", no_tmpfile, Outcome::kSucceeds, ""},
      {"AT_EMPTY_PATH needs a privilege", Replace("linkat", &LinkatUnprivileged),
       Outcome::kSucceeds, ""},
      {"the folder refuses a new file", Replace("openat", &OpenatRefused), Outcome::kSucceeds, ""},
      {"the rename fails", Replace("renameat", &RenameatFails), Outcome::kOutputUntouched,
       kWriteFailed},
  };
  for (const char* output : {"previous", ""})
    cases.push_back(Failing("O_TMPFILE refused, then ENOSPC", both(no_tmpfile, no_space),
                            kWriteFailed, output));
  // A port without files that have no name names every new file: the
  // first two find nothing to refuse (the runs still must succeed).
  const bool nameless = test::OpensWithoutName(~0);
  for (Case c : cases) {
    c.buffers = 1;
    c.may_miss = c.may_miss || (!nameless && c.what.find("O_TMPFILE") == 0) ||
                 (!nameless && c.what.find("AT_EMPTY_PATH") == 0);
    for (const Pass& r : kRuns) Check(c, r);
  }
}

// The input changes between its size lookup and its opening.
TEST_F(FaultInjection, InputChangesAfterItsSizeLookup) {
  const std::vector<Case> cases = {
      {"input cut to half its size", Replace("stat", &StatThenTruncate), Outcome::kOutputUntouched,
       kReadFailed, /*input_kept=*/false},
      {"input removed", Replace("stat", &StatThenRemove), Outcome::kOutputUntouched, kCannotRead,
       /*input_kept=*/false},
  };
  for (const Case& c : cases)
    for (const Pass& r : kRuns) Check(c, r);
}

// The input grows during the run: more bytes than its size is a read
// failure, at the first refill as at the last. An input replaced by another
// file meanwhile is read to its end as it was opened, and the insert is that
// of the bytes that passed: the input is opened once, never read again.
TEST_F(FaultInjection, InputChangesDuringTheRun) {
  for (const auto& p : kPlaces) {
    const Case c{std::string("input grows at the ") + p.what + " refill",
                 Replace("read", &ReadThenGrow, &g_input, p.where), Outcome::kOutputUntouched,
                 kReadFailed, /*input_kept=*/false};
    for (const Pass& r : kRuns) Check(c, r, /*imitation=*/true);
  }
  const Case replaced{"input replaced in the middle",
                      Replace("read", &ReadThenReplace, &g_input, 0.5), Outcome::kSucceeds, "",
                      /*input_kept=*/false};
  for (const Pass& r : kRuns) {
    Check(replaced, r, /*imitation=*/true);
    EXPECT_EQ(test::ReadFile(dir / "in.bin"), "another file");
  }
}

// A write to the output that takes half a second: a signal comes while one
// is under way.
ssize_t WriteSlowly(int fd, const void* buffer, size_t n) {
  if (IsOutput(fd)) {
    Fired();
    const struct timespec half { 0, 500 * 1000 * 1000 };
    nanosleep(&half, nullptr);
  }
  return ::write(fd, buffer, n);
}

// A second signal while the first one's handler waits for a slow write and
// cuts an output written in place back: it waits in turn, so the output
// ends at length 0 and the process ends by the first signal. Chains and
// pieces alike.
TEST_F(FaultInjection, SecondSignalWaitsForTheCut) {
  const struct {
    int first, second;
  } pairs[] = {{SIGTERM, SIGINT}, {SIGINT, SIGINT}, {SIGHUP, SIGTERM}, {SIGTERM, SIGQUIT}};
  const Pass passes[] = {{"О", true}, {"Г", true}};
  for (const auto& pair : pairs) {
    for (const Pass& r : passes) {
      SCOPED_TRACE(std::string(strsignal(pair.first)) + " then " + strsignal(pair.second) + ", " +
                   r.mode);
      const off_t size = 8 << 20;
      Put("in.bin", test::RandomBytes(static_cast<std::size_t>(size), 37));
      Put("out.bin", "previous");
      // Written in place (a second link): the cut-back is what is tried.
      fs::remove(dir / "other.bin");
      fs::create_hard_link(dir / "out.bin", dir / "other.bin");
      fs::remove(dir / "fired");
      const Настройки н = Settings(r, /*imitation=*/true);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        char name[] = "gost89";
        char* argv[] = {name, nullptr};
        ОС::Начать(1, argv);  // the handlers, as the program has them
        unit::RedirectStdout((dir / "console").string());
        Identities(size);
        Install("write", &WriteSlowly);
        Выполнить(н);
        _exit(0);
      }
      // Once one write has reached the file, the next one is under way.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (fs::file_size(dir / "out.bin") == std::strlen("previous") ||
             fs::file_size(dir / "out.bin") == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run never wrote";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(kill(child, pair.first), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(child, pair.second);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
      // ThreadSanitizer holds a signal back until the thread it reached
      // leaves instrumented code, which on a loaded machine may outlast the
      // gap: the second signal's handler may then be the one at work first.
      if (test::kThreadSanitizer) {
        EXPECT_TRUE(WTERMSIG(status) == pair.first || WTERMSIG(status) == pair.second);
      } else {
        EXPECT_EQ(WTERMSIG(status), pair.first);
      }
      EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
      EXPECT_EQ(Get("console"), "");
    }
  }
}

// Where the new file has a name of its own (no O_TMPFILE), a signal in the
// middle of the run removes it: the old output stays, nothing is left.
TEST_F(FaultInjection, SignalRemovesANamedNewFile) {
  const Pass r{"Г", true};
  const off_t size = 8 << 20;
  Put("in.bin", test::RandomBytes(static_cast<std::size_t>(size), 38));
  Put("out.bin", "previous");
  const Настройки н = Settings(r, /*imitation=*/false);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char name[] = "gost89";
    char* argv[] = {name, nullptr};
    ОС::Начать(1, argv);  // the handlers, as the program has them
    unit::RedirectStdout((dir / "console").string());
    Identities(size);
    Install("openat", &OpenatWithoutTmpfile);
    Install("write", &WriteSlowly);
    Выполнить(н);
    _exit(0);
  }
  // The named file appears once the output is open; a slow write follows.
  auto named = [&] {
    for (const std::string& entry : Entries())
      if (entry.rfind(".gost89-", 0) == 0) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!named()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no named new file";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  // ThreadSanitizer holds a signal back for the thread it reached, and one
  // that reached a pipeline thread about to end is lost with it: there the
  // signal is sent again until the process ends (a second one waits for
  // the handler, which ends the process by the first).
  pid_t ended = 0;
  if (test::kThreadSanitizer) {
    while ((ended = waitpid(child, &status, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(child, SIGTERM);
    }
  } else {
    ended = waitpid(child, &status, 0);
  }
  ASSERT_EQ(ended, child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(named());
  EXPECT_EQ(Get("out.bin"), "previous");
  EXPECT_EQ(Get("console"), "");
}

// The table itself: names it does not hold are refused, restoring works.
TEST(SystemCallTable, ReplaceAndRestore) {
  EXPECT_FALSE(ОС::Заменить("no-such-call", &ReadPartial));
  EXPECT_EQ(ОС::ТекущийВызов("no-such-call"), nullptr);
  ОС::СистемныйВызов own = ОС::ТекущийВызов("read");
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(ОС::Заменить("read", &ReadPartial));
  EXPECT_EQ(ОС::ТекущийВызов("read"), reinterpret_cast<ОС::СистемныйВызов>(&ReadPartial));
  ОС::ВосстановитьВызовы();
  EXPECT_EQ(ОС::ТекущийВызов("read"), own);
  ASSERT_TRUE(ОС::Заменить("read", &ReadPartial));
  ASSERT_TRUE(ОС::ЗаменитьВызов("read", nullptr));
  EXPECT_EQ(ОС::ТекущийВызов("read"), own);
}

}  // namespace
