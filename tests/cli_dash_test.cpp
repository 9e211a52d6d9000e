// "-" as the standard streams: /В - reads the standard input from where it
// stands, /Х - writes the ciphertext to the standard output with the console
// text on the standard error; the same bytes as a run on named files. "-"
// is refused on a terminal, when the standard error is the same file or pipe,
// and when it is the input's file; a failed run cuts a file on the standard
// output back to its length at the start. "-" as a key stays a file.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::kModes;
using namespace cli::message;
namespace fs = std::filesystem;

struct Streams {
  std::string out, err;
  int status = -1;
};

// What reaches each of the standard streams: a pipe of the test's, or a
// descriptor the test gives.
struct Ends {
  int in = -1;   // -1: a pipe fed with `feed`
  int out = -1;  // -1: a pipe read into Streams::out
  int err = -1;  // -1: a pipe read into Streams::err; -2: the same as `out`
};

void Drain(int fd, std::string* into) {
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    into->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
}

Streams RunWith(const Args& args, const fs::path& cwd, Ends ends, const std::string& feed = "") {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if ((ends.in == -1 && pipe2(in, O_CLOEXEC) != 0) ||
      (ends.out == -1 && pipe2(out, O_CLOEXEC) != 0) ||
      (ends.err == -1 && pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  const test::Command command(args);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(ends.in == -1 ? in[0] : ends.in, 0);
    dup2(ends.out == -1 ? out[1] : ends.out, 1);
    dup2(ends.err == -1 ? err[1] : ends.err == -2 ? 1 : ends.err, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  for (int fd : {in[0], out[1], err[1]})
    if (fd >= 0) close(fd);
  Streams streams;
  std::thread writer, reader;
  if (in[1] >= 0)
    writer = std::thread([&] {
      for (std::size_t done = 0; done < feed.size();) {
        const ssize_t n = write(in[1], feed.data() + done, feed.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(in[1]);
    });
  if (out[0] >= 0) reader = std::thread([&] { Drain(out[0], &streams.out); });
  if (err[0] >= 0) Drain(err[0], &streams.err);
  if (reader.joinable()) reader.join();
  if (writer.joinable()) writer.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  streams.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return streams;
}

// A file of the scratch directory opened as a standard stream is.
int OpenIn(const fs::path& p, int flags, off_t offset = 0) {
  const int fd = open(p.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 || lseek(fd, offset, SEEK_SET) != offset) throw std::runtime_error("open failed");
  return fd;
}

// A pseudo-terminal, both of its ends closed with it.
struct Terminal {
  Terminal() : master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("no pseudo-terminal");
  }
  ~Terminal() {
    close(slave);
    close(master);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  int master, slave = -1;
};

const Args kKeys = {"/К", "key.bin", "/Т", "table.bin"};

class CliDash : public cli::CliFixture {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

// Each mode both ways, with and without the insert, on pipes at both ends
// and with "-" at one end: stdout holds exactly the output of the run on
// named files, and the console text of that run is on stderr.
TEST_F(CliDash, BothWaysInEveryModeAsOnNamedFiles) {
  // Past the pieces of the parallel modes and the buffers of the streams.
  const std::string plain = test::RandomBytes((2 << 20) + 8 * 3, 28);
  Put("in.bin", plain);
  for (const char* mode : kModes)
    for (const char* way : {"З", "Р"})
      for (bool insert : {false, true}) {
        SCOPED_TRACE(std::string(mode) + way + (insert ? " /И" : ""));
        Args common = Cat(kKeys, {"/Ф", mode, "/Ш", way, "/С", "0123456789ABCDEF"});
        if (insert) common.push_back("/И");
        const test::RunResult named = Run(Cat(common, {"/В", "in.bin", "/Х", "named.bin"}));
        ASSERT_EQ(named.status, 0);
        const std::string expected = Get("named.bin");
        const struct {
          const char* what;
          Args names;
          bool feed;
        } ways[] = {
            {"both", {"/В", "-", "/Х", "-"}, true},
            {"in", {"/В", "-", "/Х", "out.bin"}, true},
            {"out", {"/В", "in.bin", "/Х", "-"}, false},
        };
        for (const auto& w : ways) {
          SCOPED_TRACE(w.what);
          const bool to_out = w.names.back() == "-";
          const Streams r = RunWith(Cat(common, w.names), dir.path(), {}, w.feed ? plain : "");
          EXPECT_EQ(to_out ? r.out : Get("out.bin"), expected);
          EXPECT_EQ(to_out ? r.err : r.out, named.out);
          EXPECT_EQ(to_out ? r.out.size() : r.err.size(), to_out ? expected.size() : 0u);
          EXPECT_EQ(r.status, 0);
          fs::remove(dir / "out.bin");
        }
      }
}

// The parse's own messages go to stderr once the line names /Х -, in any
// of its spellings; stdout stays empty.
TEST_F(CliDash, EveryConsoleTextOnTheStandardError) {
  const struct {
    Args args;
    std::string message;
  } cases[] = {
      {Cat(kKeys, {"/В", "in.bin", "/Х", "-", "/Ф", "Ж"}), kBadValue},
      {Cat(kKeys, {"/Х", "-", "/В", "in.bin", "stray"}), kOrder},
      {Cat(kKeys, {"/В", "nothing.bin", "/х", "-"}), kNoFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Streams r = RunWith(c.args, dir.path(), {});
    EXPECT_EQ(r.err, Console(c.message));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

// Refused with the message on stderr and nothing written: a terminal on
// stdout; stderr the same pipe or file as stdout; stdin and stdout one file.
TEST_F(CliDash, RefusedWhereTheCiphertextWouldMixOrBeLost) {
  Put("in.bin", test::RandomBytes(100, 3));
  const Args out = Cat(kKeys, {"/В", "in.bin", "/Х", "-"});
  if (!test::UnderWine()) {  // Windows tells no two pipes apart
    SCOPED_TRACE("2>&1 on a pipe");
    const Streams r = RunWith(out, dir.path(), {-1, -1, -2});
    EXPECT_EQ(r.out, Console(kCannotWrite));
    EXPECT_EQ(r.status, 1);
  }
  {
    SCOPED_TRACE("2>&1 on a file");
    Put("log", "previous");
    const int log = OpenIn(dir / "log", O_WRONLY | O_APPEND);
    const Streams r = RunWith(out, dir.path(), {-1, log, log});
    close(log);
    EXPECT_EQ(Get("log"), "previous" + Console(kCannotWrite));
    EXPECT_EQ(r.status, 1);
  }
  {
    SCOPED_TRACE("the input's file");
    const std::string plain = Get("in.bin");
    const int in = OpenIn(dir / "in.bin", O_RDONLY);
    const int same = OpenIn(dir / "in.bin", O_WRONLY | O_APPEND);
    const Streams r = RunWith(Cat(kKeys, {"/В", "-", "/Х", "-"}), dir.path(), {in, same, -1});
    close(in);
    close(same);
    EXPECT_EQ(r.err, Console(kCannotWrite));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Get("in.bin"), plain);
  }
  if (test::UnderWine()) return;  // a pseudo-terminal is no Windows console
  {
    SCOPED_TRACE("a terminal");
    const Terminal terminal;
    const Streams r = RunWith(out, dir.path(), {-1, terminal.slave, -1});
    EXPECT_EQ(r.err, Console(kCannotWrite));
    EXPECT_EQ(r.status, 1);
  }
}

// /В - takes no terminal and no device: refused at once, without waiting
// for a line that nobody types.
TEST_F(CliDash, TheStandardInputIsNoTerminalAndNoDevice) {
  const Args args = Cat(kKeys, {"/В", "-", "/Х", "out.bin"});
  const int null = OpenIn("/dev/null", O_RDONLY);
  const Streams device = RunWith(args, dir.path(), {null, -1, -1});
  close(null);
  EXPECT_EQ(device.out, Console(kCannotRead));
  EXPECT_EQ(device.status, 1);
  EXPECT_FALSE(Exists("out.bin"));
  if (test::UnderWine()) return;  // a pseudo-terminal is no Windows console
  const Terminal terminal;
  const Streams typed = RunWith(args, dir.path(), {terminal.slave, -1, -1});
  EXPECT_EQ(typed.out, Console(kCannotRead));
  EXPECT_EQ(typed.status, 1);
  EXPECT_FALSE(Exists("out.bin"));
}

// A failed run (simple replacement of a stream that ends within a block,
// after 1 MiB has been written) cuts a file on stdout back to where it
// stood at the start: the end of a file opened to append, or the place of
// one opened at an offset; the bytes before it stay.
TEST_F(CliDash, AFailedRunCutsBackToTheStartNeverBelow) {
  // Under Wine a standard handle made from a file descriptor is not cut back
  // (the Windows build keeps such a file as the run left it).
  if (test::UnderWine()) GTEST_SKIP() << "Wine's standard handles of a file";
  const std::string plain = test::RandomBytes((1 << 20) + 3, 5);
  const Args args = Cat(kKeys, {"/Ф", "П", "/В", "-", "/Х", "-"});
  const struct {
    const char* what;
    int flags;
    off_t offset;
    std::string after;
  } cases[] = {
      {"appended", O_WRONLY | O_APPEND, 0, "0123456789"},
      {"at an offset", O_WRONLY, 4, "0123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("log", "0123456789");
    const int log = OpenIn(dir / "log", c.flags, c.offset);
    const Streams r = RunWith(args, dir.path(), {-1, log, -1}, plain);
    close(log);
    EXPECT_EQ(r.err, Console(kNotMultiple));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Get("log"), c.after);
  }
}

// /В - from a regular file reads it from where it stands, the rest of it
// being the input: the same output as the named file of those bytes; /Х -
// into a file at an offset writes from there.
TEST_F(CliDash, RegularFilesFromWhereTheyStand) {
  const std::string plain = test::RandomBytes(70000, 9);
  Put("whole.bin", "head" + plain);
  Put("in.bin", plain);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    const Args common = Cat(kKeys, {"/Ф", mode, "/И"});
    const test::RunResult named = Run(Cat(common, {"/В", "in.bin", "/Х", "named.bin"}));
    const int in = OpenIn(dir / "whole.bin", O_RDONLY, 4);
    Put("out.bin", "kept");
    const int out = OpenIn(dir / "out.bin", O_WRONLY, 4);
    const Streams r = RunWith(Cat(common, {"/В", "-", "/Х", "-"}), dir.path(), {in, out, -1});
    close(in);
    close(out);
    EXPECT_EQ(r.err, named.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("out.bin"), "kept" + Get("named.bin"));
  }
}

// "-" is a stream only as /В and /Х: a key or table named "-" is a file,
// and a file named "-" is reachable as ./- for /В and /Х.
TEST_F(CliDash, AFileNamedDash) {
  const std::string plain = test::RandomBytes(1000, 10);
  Put("in.bin", plain);
  const test::RunResult named = Run(Cat(kKeys, {"/В", "in.bin", "/Х", "named.bin"}));
  Put("-", key);
  const Streams as_key =
      RunWith({"/К", "-", "/Т", "table.bin", "/В", "in.bin", "/Х", "out.bin"}, dir.path(), {});
  EXPECT_EQ(as_key.out, named.out);
  EXPECT_EQ(Get("out.bin"), Get("named.bin"));
  Put("-", plain);
  const Streams as_input = RunWith(Cat(kKeys, {"/В", "./-", "/Х", "./-"}), dir.path(), {});
  EXPECT_EQ(as_input.out, Console(kCannotWrite));
  const Streams to_file = RunWith(Cat(kKeys, {"/В", "./-", "/Х", "out.bin"}), dir.path(), {});
  EXPECT_EQ(to_file.out, named.out);
  EXPECT_EQ(Get("out.bin"), Get("named.bin"));
  fs::remove(dir / "-");
  const Streams from_file = RunWith(Cat(kKeys, {"/В", "in.bin", "/Х", "./-"}), dir.path(), {});
  EXPECT_EQ(from_file.out, named.out);
  EXPECT_EQ(Get("-"), Get("named.bin"));
}

}  // namespace
