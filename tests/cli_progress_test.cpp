// The line of progress of a long run on a terminal: the run writes its
// output to a pipe that the test reads slowly (/Х /dev/fd/3), so that it
// lasts a few seconds, with its standard error on a pseudo-terminal (and
// its standard output there too, or on a pipe of its own). The line
// appears, in ASCII with its fields, is blanked before any console text, at
// the end of a failed run and by a signal; and on a pipe nothing at all. On
// a terminal that is the run's controlling one: nothing from a background
// job, a line that fits the terminal's width, and a signal that ends the
// run while the terminal's output is paused.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
  kCloseOutput,      // the reader goes: the next write fails
  kSignal,           // SIGTERM
  kPauseThenSignal,  // the terminal's output paused, then SIGTERM
};

// Whose the terminal is.
enum class Job {
  kNone,        // not the run's controlling terminal
  kForeground,  // its controlling terminal, the run in the foreground
  kBackground,  // the same with the run a background job, and tostop set
};

struct Where {
  bool err_on_terminal;  // else a pipe
  bool out_on_terminal;  // else a pipe of its own
  Job job = Job::kNone;
  unsigned short columns = 0;        // the terminal's width; 0: unknown
  unsigned short columns_later = 0;  // the width once the line has shown
  const char* output = "/dev/fd/3";  // else a file, not read by the test
};

// The status of a background job that its terminal stopped.
constexpr int kStopped = 125;

struct SlowRun {
  std::string terminal;                        // all that the pseudo-terminal received
  std::string out;                             // the standard output, when on a pipe of its own
  std::string err;                             // the standard error, when on a pipe
  std::string output;                          // what the run wrote to /dev/fd/3
  std::size_t resized_at = std::string::npos;  // of `terminal`, at columns_later
  double seconds_to_end = -1;                  // from the signal to the end of the run
  int status = -1;
};

void SetColumns(int terminal, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  EXPECT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
}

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
    if (where.job == Job::kBackground) mode.c_lflag |= TOSTOP;
    EXPECT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    if (where.columns != 0) SetColumns(master, where.columns);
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
  const test::Command command(test::Binary(), Cat(args, {"/Х", where.output}), {"LC_ALL=C"});
  const pid_t pid = fork();
  if (pid == 0) {
    if (where.job != Job::kNone) {
      // A session of its own, whose controlling terminal this is.
      if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    }
    if (where.job == Job::kBackground) {
      // The session's leader stays in the foreground and waits for the job,
      // as a shell does, so that the job's group is not orphaned: a write
      // to the terminal would stop it.
      const pid_t job = fork();
      if (job > 0) {
        int status = 0;
        while (waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status)) {
          kill(job, SIGKILL);
          _exit(kStopped);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      setpgid(0, 0);
    }
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(where.out_on_terminal ? slave : out[1], 1);
    dup2(where.err_on_terminal ? slave : err[1], 2);
    dup2(data[1], 3);
    for (int fd = 4; fd < 256; ++fd) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  // The terminal's side of the run, kept where the test pauses its output.
  if (stop != Stop::kPauseThenSignal && slave >= 0) {
    close(slave);
    slave = -1;
  }
  for (int fd : {data[1], out[1], err[1]})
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
  auto deadline = Clock::now() + std::chrono::seconds(120);
  bool signalled = false;
  Clock::time_point paused, signalled_at;
  int status = 0;
  bool ended = false;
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
    if (where.columns_later != 0 && shown && run.resized_at == std::string::npos) {
      SetColumns(master, where.columns_later);
      run.resized_at = run.terminal.size();
    }
    if (stop == Stop::kPauseThenSignal) {
      // Paused once the line has shown; half a second later the line's
      // thread is in a write that waits for the terminal, and the signal
      // comes. The run must end without the terminal going on: the test
      // holds the terminal's side open, so it ends when the process does,
      // within a bound far beyond the handler's own (two seconds) that holds
      // under the sanitizers on a loaded machine; past it the output is
      // let go, so that the run ends anyway and the test fails.
      if (shown && paused == Clock::time_point{}) {
        EXPECT_EQ(tcflow(slave, TCOOFF), 0);
        paused = Clock::now();
      }
      if (!signalled && paused != Clock::time_point{} &&
          Clock::now() > paused + std::chrono::milliseconds(500)) {
        EXPECT_EQ(kill(pid, SIGTERM), 0);
        signalled = true;
        signalled_at = Clock::now();
        deadline = signalled_at + std::chrono::seconds(20);
      }
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        if (signalled)
          run.seconds_to_end = std::chrono::duration<double>(Clock::now() - signalled_at).count();
        break;
      }
    }
  }
  EXPECT_TRUE(ended || Clock::now() < deadline) << "the run did not end";
  if (!ended && Clock::now() >= deadline) {
    if (slave >= 0) tcflow(slave, TCOON);
    kill(pid, SIGKILL);
  }
  for (const Source& s : sources) close(s.fd);
  if (reader >= 0) close(reader);
  if (slave >= 0) close(slave);
  while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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

// The pieces of the terminal's bytes from `from` on, between carriage returns.
std::vector<std::string> Drawings(const std::string& terminal, std::size_t from) {
  std::vector<std::string> pieces;
  for (std::size_t at = from; at < terminal.size();) {
    std::size_t end = terminal.find('\r', at);
    if (end == std::string::npos) end = terminal.size();
    pieces.push_back(terminal.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// On its controlling terminal the run in the foreground draws the line; a
// background job there, with tostop set, neither stops nor draws a byte,
// and its run ends as the one without a terminal.
TEST_F(CliProgress, OnlyInTheForeground) {
  const Args args = Cat(names, {"/Ф", "Г"});
  const test::RunResult reference = Reference(args);
  for (const Job job : {Job::kForeground, Job::kBackground}) {
    SCOPED_TRACE(job == Job::kForeground ? "in the foreground" : "in the background");
    const SlowRun run = RunSlowly(args, dir.path(), {true, false, job});
    EXPECT_NE(run.status, kStopped) << "the terminal stopped the job";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_TRUE(run.output == Get("ref.bin")) << "the output differs";
    if (job == Job::kForeground) {
      EXPECT_GE(CheckLines(run.terminal, kTotal), 1);
    } else {
      EXPECT_EQ(run.terminal, "");
    }
  }
}

// Every drawing fits the terminal's width, one column to spare, also after
// the terminal narrows (SIGWINCH); below 20 columns there is no line.
TEST_F(CliProgress, FitsTheTerminalsWidth) {
  struct Case {
    const char* what;
    unsigned short columns, columns_later;
    bool drawn;
  };
  const Case cases[] = {
      {"30 columns", 30, 0, true},
      {"80 columns, then 30", 80, 30, true},
      {"15 columns", 15, 0, false},
  };
  const Args args = Cat(names, {"/Ф", "Г"});
  const test::RunResult reference = Reference(args);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SlowRun run =
        RunSlowly(args, dir.path(), {true, false, Job::kForeground, c.columns, c.columns_later});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, reference.out);
    if (!c.drawn) {
      EXPECT_EQ(run.terminal, "");
      continue;
    }
    const unsigned short width = c.columns_later != 0 ? c.columns_later : c.columns;
    std::vector<std::string> drawings = Drawings(run.terminal, 0);
    if (c.columns_later != 0) {
      ASSERT_NE(run.resized_at, std::string::npos) << "no line before the change";
      // The rest of the line under way at the change, and the one drawing
      // whose width may have been read before it.
      drawings = Drawings(run.terminal, run.resized_at);
      drawings.erase(drawings.begin(),
                     drawings.begin() + std::min<std::size_t>(2, drawings.size()));
    }
    int lines = 0;
    for (const std::string& d : drawings) {
      EXPECT_LT(d.size(), width) << '"' << d << '"';
      for (char ch : d) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "not ASCII";
      if (d.find('%') != std::string::npos) ++lines;
    }
    EXPECT_GE(lines, 1) << "no line at that width";
  }
}

// A signal that comes while the terminal's output is paused (Ctrl+S, a
// stalled ssh session), with the line's thread waiting in its write, ends
// the run by that signal all the same, and its new output holds nothing.
// On the run's controlling terminal and on another.
TEST_F(CliProgress, SignalEndsARunWhoseTerminalIsPaused) {
  // A large sparse input, free to make: the chain's run is still going.
  { std::ofstream(dir / "big.bin"); }
  fs::resize_file(dir / "big.bin", std::uintmax_t{4} << 30);
  const Args args = {"/К", "key.bin", "/Т", "table.bin", "/В", "big.bin", "/Ф", "О"};
  for (const Job job : {Job::kForeground, Job::kNone}) {
    SCOPED_TRACE(job == Job::kForeground ? "its controlling terminal" : "another terminal");
    fs::remove(dir / "new.bin");
    const SlowRun run =
        RunSlowly(args, dir.path(), {true, false, job, 0, 0, "new.bin"}, Stop::kPauseThenSignal);
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_GE(run.seconds_to_end, 0) << "the run ended before the signal";
    EXPECT_TRUE(!Exists("new.bin") || fs::file_size(dir / "new.bin") == 0)
        << "a partial output is left";
  }
}

}  // namespace
