// Signals in the middle of a run: every catchable one that ends a process
// cuts the output back and ends it by that signal, with no core file, even
// with no descriptor to spare.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Cat;
using cli::Console;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

// A large sparse input, free to make: a run over it is still going when a
// signal comes.
void SparseInput(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
  close(fd);
}

// Returns once the run has written 3 MiB, into its output or into the new
// file that is to replace it: the run is under way.
void WaitForTheRun(const test::Child& child, const fs::path& out) {
  auto written = [&] {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(out, error);
    return std::max(test::Writing(child.pid()), error ? 0 : size);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (written() < 3 * 1024 * 1024 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(written(), 3u * 1024 * 1024) << "the run never got going";
}

using CliSignals = cli::CliFixture;

// Every signal that ends a process and can be caught, in the middle of a run,
// ends the process by that signal, without the closing message and without
// a core file (which would hold the key): an existing output keeps its old
// bytes, a new one leaves no file, one of two links is cut back to length
// 0. Under Wine a SIGINT arrives as the console's Ctrl+C. ThreadSanitizer
// delivers the signals it takes for a fault of the thread (SIGABRT among
// those sent here) at once, even inside its own runtime, where the handler
// then deadlocks on the runtime's lock: sent from outside, they are left to
// the other builds.
TEST_F(CliSignals, MidRunLeavesNoPartialOutput) {
  SparseInput(dir / "in.bin");
  std::vector<int> signals =
      test::UnderWine() ? std::vector<int>{SIGINT}
                        : std::vector<int>{SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGXCPU, SIGALRM,
                                           SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL};
  if (!test::UnderWine() && !test::kThreadSanitizer) signals.push_back(SIGABRT);
  // qemu-user keeps real-time signals of its own and cannot pass every one.
  if (!test::UnderWine() && !test::UnderEmulator())
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMAX});
  const char* kOutputs[] = {"previous", "none", "linked"};
  std::size_t round = 0;
  for (int number : signals) {
    for (const char* mode : {"О", "Г"}) {
      const std::string output = kOutputs[round++ % std::size(kOutputs)];
      SCOPED_TRACE(std::string(strsignal(number)) + ", " + mode + ", " + output);
      fs::remove(dir / "out.bin");
      fs::remove(dir / "link.bin");
      if (output != "none") Put("out.bin", "previous");
      if (output == "linked") fs::create_hard_link(dir / "out.bin", dir / "link.bin");
      // A core file, should one be made, lands beside the files.
      test::Child child(Cat(Names(), {"/Ф", mode, "/И"}), dir.path(), dir / "console", dir / "err",
                        test::Limits{{RLIMIT_CORE, RLIM_INFINITY}});
      WaitForTheRun(child, dir / "out.bin");
      ASSERT_EQ(kill(child.pid(), number), 0);
      const int status = child.Wait();
      // Windows ends a process on Ctrl+C with STATUS_CONTROL_C_EXIT, which
      // Wine hands on cut to its low byte.
      EXPECT_EQ(status, test::UnderWine() ? 0x3A : 128 + number);
      EXPECT_FALSE(child.DumpedCore()) << "a core file holds the key";
      if (output == "none") {
        EXPECT_FALSE(Exists("out.bin"));
      } else {
        EXPECT_EQ(Get("out.bin"), output == "linked" ? "" : "previous");
      }
      EXPECT_EQ(Get("console"), "");
      EXPECT_EQ(Get("err"), "");
      for (const std::string& name : Entries())
        EXPECT_EQ(name.rfind(".gost89-", 0), std::string::npos) << name;
    }
  }
  for (const std::string& name : Entries()) EXPECT_NE(name.rfind("core", 0), 0u) << name;
}

// Whatever a signal needs is had when the output opens: with no descriptor
// to spare (exactly the run's own: the three standard ones, the key, the
// table, the input, the old output, its folder, the new file and its copy)
// a signal still leaves the old output as it was, pieces and chains alike.
// One descriptor fewer (a new output needs no old one), and the output is
// refused: a new one is not made, an old one stays as it was.
TEST_F(CliSignals, NoDescriptorToSpare) {
  if (const auto limit = test::CanLimitDescriptors(); !limit) GTEST_SKIP() << limit.why;
  SparseInput(dir / "in.bin");
  for (const char* mode : {"Г", "П", "О"}) {
    SCOPED_TRACE(mode);
    Put("out.bin", "previous");
    test::Child child(Cat(Names(), {"/Ф", mode, "/Ш", "Р"}), dir.path(), dir / "console",
                      dir / "err", test::Limits{{RLIMIT_NOFILE, 10}});
    WaitForTheRun(child, dir / "out.bin");
    ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 128 + SIGTERM);
    EXPECT_EQ(Get("out.bin"), "previous");
    EXPECT_EQ(Get("console"), "");
  }
  Put("in.bin", test::RandomBytes(4096, 9));
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an existing output" : "a new output");
    fs::remove(dir / "out.bin");
    if (existed) Put("out.bin", "previous");
    test::Child child(Names(), dir.path(), dir / "console", dir / "err",
                      test::Limits{{RLIMIT_NOFILE, existed ? 9u : 8u}});
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(Get("console"), Console(kCannotWrite));
    EXPECT_EQ(Exists("out.bin"), existed);
    if (existed) {
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
}

}  // namespace
