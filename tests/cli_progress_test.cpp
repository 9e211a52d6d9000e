// The line of progress of a long run on a terminal: the run writes its
// output to a pipe that the test reads slowly (/Х /dev/fd/3), so that it
// lasts a few seconds, with its standard error on a pseudo-terminal (and
// its standard output there too, or on a pipe of its own). The line
// appears, in ASCII with its fields, is blanked before any console text, at
// the end of a failed run and by a signal; and on a pipe nothing at all.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using namespace cli::message;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How the test ends the run early, once the line has shown.
enum class Stop {
  kNone,
  kCloseOutput,  // the reader goes: the next write fails
  kSignal,       // SIGTERM
};

struct Where {
  bool err_on_terminal;  // else a pipe
  bool out_on_terminal;  // else a pipe of its own
};

struct SlowRun {
  std::string terminal;  // all that the pseudo-terminal received
  std::string out;       // the standard output, when on a pipe of its own
  std::string err;       // the standard error, when on a pipe
  std::string output;    // what the run wrote to /dev/fd/3
  int status = -1;
};

// The run's line appears once it has lasted a second: the percent it shows.
bool LineShown(const std::string& terminal) {
  return terminal.find('%') != std::string::npos || terminal.find("/s") != std::string::npos;
}

// Runs gost89 with `args` (its output /dev/fd/3), reading fd 3 in pieces of
// 64 KiB every 30 ms (about 2 MiB a second).
SlowRun RunSlowly(const Args& args, const fs::path& cwd, Where where, Stop stop = Stop::kNone) {
  SlowRun run;
  int master = -1, slave = -1;
  if (where.err_on_terminal || where.out_on_terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    // Raw: the bytes reach the test as they were written.
    termios mode{};
    EXPECT_EQ(tcgetattr(slave, &mode), 0);
    cfmakeraw(&mode);
    EXPECT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
  }
  int data[2], out[2] = {-1, -1}, err[2] = {-1, -1};
  EXPECT_EQ(pipe(data), 0);
  if (!where.out_on_terminal) {
    EXPECT_EQ(pipe(out), 0);
  }
  if (!where.err_on_terminal) {
    EXPECT_EQ(pipe(err), 0);
  }
  // The console text as code page 866 bytes on the terminal too, as the
  // references have it: a UTF-8 locale would make it UTF-8 there.
  const test::Command command(test::Binary(), Cat(args, {"/Х", "/dev/fd/3"}), {"LC_ALL=C"});
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(where.out_on_terminal ? slave : out[1], 1);
    dup2(where.err_on_terminal ? slave : err[1], 2);
    dup2(data[1], 3);
    for (int fd = 4; fd < 256; ++fd) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  for (int fd : {slave, data[1], out[1], err[1]})
    if (fd >= 0) close(fd);
  fcntl(data[0], F_SETFL, O_NONBLOCK);
  // Everything the run writes, until each of its ends is closed.
  struct Source {
    int fd;
    std::string* into;
  };
  std::vector<Source> sources = {{master, &run.terminal}, {out[0], &run.out}, {err[0], &run.err}};
  std::erase_if(sources, [](const Source& s) { return s.fd < 0; });
  int reader = data[0];
  auto next_read = Clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  bool signalled = false;
  while ((!sources.empty() || reader >= 0) && Clock::now() < deadline) {
    std::vector<pollfd> ready;
    for (const Source& s : sources) ready.push_back({s.fd, POLLIN, 0});
    const bool may_read = reader >= 0 && Clock::now() >= next_read;
    if (may_read) ready.push_back({reader, POLLIN, 0});
    if (poll(ready.data(), ready.size(), 10) < 0) continue;
    char buffer[64 * 1024];
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (ready[i].revents == 0) continue;
      const ssize_t n = read(sources[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].into->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a terminal whose last writer went: EIO
        close(sources[i].fd);
        sources[i].fd = -1;
      }
    }
    std::erase_if(sources, [](const Source& s) { return s.fd < 0; });
    if (may_read && ready.back().revents != 0) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) {
        close(reader);
        reader = -1;
      }
      next_read = Clock::now() + std::chrono::milliseconds(30);
    }
    const bool shown = LineShown(run.terminal);
    if (stop == Stop::kCloseOutput && shown && reader >= 0) {
      close(reader);
      reader = -1;
    }
    if (stop == Stop::kSignal && shown && !signalled) {
      EXPECT_EQ(kill(pid, SIGTERM), 0);
      signalled = true;
    }
  }
  EXPECT_LT(Clock::now(), deadline) << "the run did not end";
  if (Clock::now() >= deadline) kill(pid, SIGKILL);
  for (const Source& s : sources) close(s.fd);
  if (reader >= 0) close(reader);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The terminal's bytes before the console text: lines drawn over each other
// from the start of the line, ASCII, each with the fields of a run of
// `total` bytes, then the blanks over the longest of them and a carriage
// return. Returns the number of lines drawn.
int CheckLines(const std::string& drawn, const std::string& total) {
  for (char c : drawn) EXPECT_TRUE(c == '\r' || (c >= 0x20 && c < 0x7F)) << "not ASCII";
  EXPECT_TRUE(drawn.size() >= 2 && drawn.front() == '\r' && drawn.back() == '\r');
  if (drawn.size() < 2) return 0;
  const std::size_t blank = drawn.rfind('\r', drawn.size() - 2);
  const std::string blanks = drawn.substr(blank + 1, drawn.size() - blank - 2);
  EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << "the line is not blanked";
  const std::regex line(" *[0-9]{1,3}%  [0-9]+(\\.[0-9])? (B|KiB|MiB) / " + total +
                        "  [0-9]+(\\.[0-9])? (B|KiB|MiB)/s  ([0-9]+:[0-9]{2}|--:--) left *");
  int lines = 0;
  std::size_t longest = 0;
  for (std::size_t at = 1; at < blank; ++lines) {
    const std::size_t end = drawn.find('\r', at);
    const std::string text = drawn.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(text, line)) << '"' << text << '"';
    longest = std::max(longest, text.find_last_not_of(' ') + 1);
    at = end + 1;
  }
  EXPECT_GE(blanks.size(), longest) << "blanks shorter than the line";
  return lines;
}

class CliProgress : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (test::UnderWine()) GTEST_SKIP() << "Wine gives a Windows program no pseudo-terminal";
    const int probe = posix_openpt(O_RDWR | O_NOCTTY);
    if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
    close(probe);
    Put("in.bin", test::RandomBytes(kSize, 21));
  }
  // The console text and the output of the same run without a terminal.
  test::RunResult Reference(const Args& args) {
    test::RunResult r = Run(Cat(args, {"/Х", "ref.bin"}));
    EXPECT_EQ(r.status, 0);
    return r;
  }
  static constexpr std::size_t kSize = 6 << 20;
  static constexpr const char* kTotal = "6\\.0 MiB";
  const Args names = {"/К", "key.bin", "/Т", "table.bin", "/В", "in.bin"};
};

// A run of a few seconds shows the line, then blanks it and prints exactly
// the console text of the run without a terminal, where its standard output
// is the terminal too and where it is a pipe of its own; its output is that
// of the run without a terminal. The pieces' path (gamma) and the buffered
// one (feedback, with the insert's line).
TEST_F(CliProgress, ShownThenErasedBeforeTheConsoleText) {
  struct Case {
    const char* what;
    Args mode;
    bool out_on_terminal;
  };
  const Case cases[] = {
      {"gamma, the console on the terminal", {"/Ф", "Г"}, true},
      {"feedback with /И, the console on a pipe", {"/Ф", "О", "/И"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Args args = Cat(names, c.mode);
    const test::RunResult reference = Reference(args);
    const SlowRun run = RunSlowly(args, dir.path(), {true, c.out_on_terminal});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output == Get("ref.bin")) << "the output differs";
    std::string drawn = run.terminal;
    if (c.out_on_terminal) {
      ASSERT_TRUE(drawn.ends_with(reference.out)) << "no closing message after the line";
      drawn.resize(drawn.size() - reference.out.size());
    } else {
      EXPECT_EQ(run.out, reference.out);
    }
    EXPECT_GE(CheckLines(drawn, kTotal), 1);
  }
}

// A run that fails (its reader went) or that a signal ends blanks the line
// before the message, or as the signal cuts the output back.
TEST_F(CliProgress, ErasedWhenTheRunFailsOrASignalEndsIt) {
  SlowRun failed = RunSlowly(Cat(names, {"/Ф", "Г"}), dir.path(), {true, true}, Stop::kCloseOutput);
  EXPECT_EQ(failed.status, 1);
  ASSERT_TRUE(failed.terminal.ends_with(Console(kWriteFailed)));
  failed.terminal.resize(failed.terminal.size() - Console(kWriteFailed).size());
  EXPECT_GE(CheckLines(failed.terminal, kTotal), 1);

  const SlowRun ended = RunSlowly(Cat(names, {"/Ф", "О"}), dir.path(), {true, true}, Stop::kSignal);
  EXPECT_EQ(ended.status, 128 + SIGTERM);
  EXPECT_GE(CheckLines(ended.terminal, kTotal), 1);
}

// With its standard error on a pipe the same long run writes not one byte
// there, whether its standard output is a terminal or a pipe.
TEST_F(CliProgress, NothingWhenTheStandardErrorIsNoTerminal) {
  const Args args = Cat(names, {"/Ф", "Г", "/И"});
  const test::RunResult reference = Reference(args);
  for (const bool out_on_terminal : {true, false}) {
    SCOPED_TRACE(out_on_terminal ? "the console on a terminal" : "the console on a pipe");
    const SlowRun run = RunSlowly(args, dir.path(), {false, out_on_terminal});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(out_on_terminal ? run.terminal : run.out, reference.out);
    EXPECT_TRUE(run.output == Get("ref.bin")) << "the output differs";
  }
}

}  // namespace
