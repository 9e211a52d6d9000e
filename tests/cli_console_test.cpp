// The console, the standard output: closed or a pipe that nobody reads,
// where only the imitation insert's loss fails the run, and never the
// output, whether it is a pipe or a regular file, by any of its names.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::kModes;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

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

using CliConsole = cli::CliFixture;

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

// An output that is the very file, pipe or socket the console writes to is
// refused before anything is written; devices stay usable.
TEST_F(CliConsole, IsNeverTheOutput) {
  if (const auto proc = test::HasProc(); !proc) GTEST_SKIP() << proc.why;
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
    test::Child child(Cat(Names("in.bin", out), {"/И"}), dir.path(), dir / "console.txt",
                      dir / "err");
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(Get("console.txt"), Console(kCannotWrite));
    EXPECT_EQ(Get("err"), "");
  }
  // The console on /dev/null, and /dev/null as the output as well.
  test::Child child(Names("in.bin", "/dev/null"), dir.path(), "/dev/null", dir / "err");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Get("err"), "");
}

}  // namespace
