// A pipe, a FIFO or a socket as the input, through the real binary: read to
// its end in every mode both ways, with and without the imitation insert and
// key meshing, at the lengths around the pieces of the parallel modes, from
// a writer that gives the bytes all at once or a few at a time; a named FIFO
// waits for its writer; simple replacement of a stream whose length is not a
// multiple of 8 fails at its end with the output cut back, and so does a
// stream whose read fails; a signal cuts a stream's output back; a
// terminal, a device and a directory stay refused without blocking.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "modes/driver.h"
#include "tests/cli_common.h"
#include "tests/meshing_ref.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using namespace cli::message;
namespace fs = std::filesystem;

constexpr std::size_t kPiece = РазмерКуска;
constexpr std::uint64_t kSync = 0x0123456789ABCDEF;
const char kSyncText[] = "0123456789ABCDEF";

// How the input reaches the binary, and the name /В gives it.
enum class Feed {
  kPipe,       // a pipe on the standard input, written all at once: /dev/stdin
  kTrickle,    // the same, written a few bytes at a time: short reads
  kSocket,     // one end of a socket pair on the standard input: /dev/stdin
  kInherited,  // a socket pair's end on descriptor 5: /dev/fd/5
  kFifo,       // a named FIFO whose writer comes after the run has started
};

const char* FeedName(Feed feed) {
  switch (feed) {
    case Feed::kPipe:
      return "pipe";
    case Feed::kTrickle:
      return "slow pipe";
    case Feed::kSocket:
      return "socket";
    case Feed::kInherited:
      return "inherited socket";
    case Feed::kFifo:
      return "FIFO";
  }
  return "";
}

// Writes all of `bytes`, in pieces of 1 to 1000 bytes with a pause now and
// then when `slowly`; stops when the reader is gone.
void WriteAll(int fd, const std::string& bytes, bool slowly) {
  std::size_t done = 0, step = 0;
  while (done < bytes.size()) {
    std::size_t n = bytes.size() - done;
    if (slowly) {
      n = std::min<std::size_t>(n, 1 + (step * 7919) % 1000);
      if (++step % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ssize_t w = write(fd, bytes.data() + done, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

// A FIFO's writer, as another program: it comes a little after the run
// has started and opens the FIFO once the binary has opened it to read (or
// gives up after a minute, so that a run that never opens it cannot hold the
// test), then writes.
void WriteToFifo(const fs::path& fifo, const std::string& bytes) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int fd;
  while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  WriteAll(fd, bytes, false);
  close(fd);
}

// The binary started in `cwd` with `in` as its standard input and `extra`
// (when not -1) as its descriptor 5, its console into a pipe.
struct Started {
  pid_t pid;
  int console;
};

Started Start(const Args& args, const fs::path& cwd, int in, int extra = -1) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const test::Command command(args);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in, 0);
    if (extra >= 0) dup2(extra, 5);
    dup2(out[1], 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  close(out[1]);
  return {pid, out[0]};
}

// Its console to the end, and its status.
test::RunResult Finish(const Started& started) {
  test::RunResult result{"", -1};
  char buffer[4096];
  for (ssize_t n; (n = read(started.console, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(started.console);
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The names but the input's, which RunFed adds as `feed` names it.
const Args kNames = {"/К", "key.bin", "/Т", "table.bin", "/Х", "out.bin"};

// A run of the binary in `cwd` over `bytes` as they come by `feed`.
test::RunResult RunFed(const Args& args, const fs::path& cwd, Feed feed, const std::string& bytes) {
  int data[2] = {-1, -1};
  const bool socket = feed == Feed::kSocket || feed == Feed::kInherited;
  const fs::path fifo = cwd / "fifo";
  if (feed == Feed::kFifo) {
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  } else if (socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data) != 0
                    : pipe2(data, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe or socket pair");
  }
  const std::string name = feed == Feed::kFifo        ? "fifo"
                           : feed == Feed::kInherited ? "/dev/fd/5"
                                                      : "/dev/stdin";
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool onStandardInput = feed != Feed::kFifo && feed != Feed::kInherited;
  const Started started =
      Start(Cat(Cat(kNames, args), {"/В", name}), cwd, onStandardInput ? data[0] : null,
            feed == Feed::kInherited ? data[0] : -1);
  close(null);
  std::thread writer;
  if (feed == Feed::kFifo) {
    writer = std::thread([&] { WriteToFifo(fifo, bytes); });
  } else {
    close(data[0]);
    writer = std::thread([&] {
      WriteAll(data[1], bytes, feed == Feed::kTrickle);
      close(data[1]);
    });
  }
  const test::RunResult result = Finish(started);
  writer.join();
  return result;
}

class CliStreams : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (test::UnderWine()) GTEST_SKIP() << "the Windows build takes disk files only";
    // A run that fails before it has read everything closes the pipe.
    signal(SIGPIPE, SIG_IGN);
  }

  // One run of `input` by `feed` to out.bin: its output, after checking
  // the console (the insert's line first when one is due) and status 0.
  std::string Pass(Feed feed, const Args& switches, const std::string& input,
                   const std::uint64_t* insert) {
    const test::RunResult r = RunFed(switches, dir.path(), feed, input);
    const std::string done = cli::Done();
    EXPECT_EQ(r.out, insert != nullptr ? cli::ImitationLine(*insert) + done : done);
    EXPECT_EQ(r.status, 0);
    return Get("out.bin");
  }

  // Every mode both ways, with and without the insert, against the
  // reference; simple replacement only where the length is whole blocks.
  void CheckModes(Feed feed, std::size_t n) {
    SCOPED_TRACE(std::string(FeedName(feed)) + ", " + std::to_string(n) + " bytes");
    const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 77);
    const std::uint64_t insert = ref::Imitation(key, table, plain);
    for (const std::string mode : cli::kModes) {
      if (mode == "П" && n % 8 != 0) continue;
      SCOPED_TRACE(mode);
      const std::string cipher = ref::Transform(mode, true, key, table, plain, kSync);
      for (const bool imitation : {false, true}) {
        Args there = {"/Ф", mode, "/С", kSyncText, "/Ш", "З"};
        Args back = {"/Ф", mode, "/С", kSyncText, "/Ш", "Р"};
        if (imitation) {
          there.push_back("/И");
          back.push_back("/И");
        }
        const std::uint64_t* due = imitation ? &insert : nullptr;
        EXPECT_TRUE(Pass(feed, there, plain, due) == cipher) << "encrypting, /И " << imitation;
        EXPECT_TRUE(Pass(feed, back, cipher, due) == plain) << "decrypting, /И " << imitation;
      }
    }
  }

  // Gamma and gamma with feedback with key meshing, both ways, against the
  // plain meshing; the insert is the engine's MAC of the plaintext.
  void CheckMeshed(Feed feed, std::size_t n) {
    SCOPED_TRACE(std::string(FeedName(feed)) + ", " + std::to_string(n) + " bytes, /П");
    const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 78);
    const std::uint64_t mac = ref::mesh::EngineMac(key, table, plain);
    const std::string gamma = ref::mesh::Gamma(key, table, plain, kSync);
    const std::string cfb = ref::mesh::Cfb(key, table, plain, kSync, false);
    const Args common = {"/С", kSyncText, "/И", "/П"};
    EXPECT_TRUE(Pass(feed, Cat(common, {"/Ф", "Г"}), plain, &mac) == gamma) << "gamma";
    EXPECT_TRUE(Pass(feed, Cat(common, {"/Ф", "Г", "/Ш", "Р"}), gamma, &mac) == plain)
        << "gamma back";
    EXPECT_TRUE(Pass(feed, Cat(common, {"/Ф", "О"}), plain, &mac) == cfb) << "feedback";
    EXPECT_TRUE(Pass(feed, Cat(common, {"/Ф", "О", "/Ш", "Р"}), cfb, &mac) == plain)
        << "feedback back";
  }
};

// Short streams go through the buffers; one that fills the input's first
// buffer (two pieces) goes through the pipeline: around both, with whole
// pieces, short pieces and tails of 1 to 7 bytes.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths = {0, 1, 7, 8, 13, 4096 + 5};
  for (std::size_t n : {2 * kPiece - 8, 2 * kPiece - 1, 2 * kPiece, 2 * kPiece + 1, 2 * kPiece + 7,
                        3 * kPiece + 3, 4 * kPiece})
    lengths.push_back(n);
  return lengths;
}

TEST_F(CliStreams, PipeInEveryModeBothWays) {
  for (std::size_t n : Lengths()) CheckModes(Feed::kPipe, n);
}

// A writer of a few bytes at a time: every read comes short, and the pieces
// are filled all the same.
TEST_F(CliStreams, SlowWriterInEveryModeBothWays) {
  for (std::size_t n : {std::size_t{4096 + 5}, 2 * kPiece + 3, 3 * kPiece})
    CheckModes(Feed::kTrickle, n);
}

TEST_F(CliStreams, SocketsInEveryModeBothWays) {
  for (Feed feed : {Feed::kSocket, Feed::kInherited})
    for (std::size_t n : {std::size_t{21}, 2 * kPiece + 5}) CheckModes(feed, n);
}

// The writer opens the FIFO only after the binary has: the run waits for
// it, as cat does, instead of taking the FIFO for empty.
TEST_F(CliStreams, FifoWaitsForItsWriter) {
  for (std::size_t n : {std::size_t{5}, 2 * kPiece + 11}) CheckModes(Feed::kFifo, n);
}

TEST_F(CliStreams, KeyMeshingBothWays) {
  for (std::size_t n : {std::size_t{1025}, 2 * kPiece + 1024 + 3, 3 * kPiece + 5})
    CheckMeshed(Feed::kPipe, n);
  CheckMeshed(Feed::kTrickle, 2 * kPiece + 9);
}

// A stream's length is known at its end only: simple replacement of one that
// ends within a block fails there with the message a file of that size
// gets, and the existing output stays as it was.
TEST_F(CliStreams, SimpleReplacementOfAStreamNotAMultipleOf8) {
  for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{4097}, 2 * kPiece + 1,
                        2 * kPiece + 7, 3 * kPiece + 4}) {
    const std::string input = test::RandomBytes(n, static_cast<std::uint32_t>(n));
    for (const char* direction : {"З", "Р"}) {
      for (const bool imitation : {false, true}) {
        SCOPED_TRACE(std::to_string(n) + " bytes, " + direction + (imitation ? " /И" : ""));
        Args args = {"/Ф", "П", "/Ш", direction};
        if (imitation) args.push_back("/И");
        Put("out.bin", "previous");
        const test::RunResult r = RunFed(args, dir.path(), Feed::kPipe, input);
        EXPECT_EQ(r.out, Console(kNotMultiple));
        EXPECT_EQ(r.status, 1);
        ASSERT_TRUE(Exists("out.bin"));
        EXPECT_EQ(Get("out.bin"), "previous");
      }
    }
  }
}

// A stream whose read fails after some bytes (a socket that its peer
// resets, on Linux by closing with bytes of its own unread) is a read
// failure, through the buffers and through the pipeline: the message,
// status 1, the old output kept.
TEST_F(CliStreams, FailedReadOfAStreamKeepsTheOldOutput) {
  for (std::size_t n : {std::size_t{1000}, 3 * kPiece + 5}) {
    for (const char* mode : cli::kModes) {
      SCOPED_TRACE(std::to_string(n) + " bytes, " + mode);
      int data[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, data), 0);
      ASSERT_EQ(write(data[0], "x", 1), 1);  // left unread at the writer's end
      Put("out.bin", "previous");
      const Started started =
          Start(Cat(kNames, {"/В", "/dev/stdin", "/Ф", mode, "/И"}), dir.path(), data[0]);
      close(data[0]);
      WriteAll(data[1], test::RandomBytes(n, 6), false);
      close(data[1]);
      const test::RunResult r = Finish(started);
      EXPECT_EQ(r.out, Console(kReadFailed));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
}

// A FIFO whose writer comes and goes without a byte is an empty input, as
// it is to cat; a regular file on the standard input is a file, of exactly
// its size.
TEST_F(CliStreams, EmptyFifoAndAFileAsStandardInput) {
  Put("out.bin", "previous");
  EXPECT_EQ(Pass(Feed::kFifo, {"/Ф", "Г"}, "", nullptr), "");
  const std::string plain = test::RandomBytes(2 * kPiece + 3, 5);
  Put("in.bin", plain);
  const int in = open((dir / "in.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const test::RunResult r = Finish(Start(Cat(kNames, {"/В", "/dev/stdin"}), dir.path(), in));
  close(in);
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, plain, 0, false));
}

// The output grows as the stream comes, and a signal that ends the run
// leaves no file, as it does a file's.
TEST_F(CliStreams, SignalLeavesNoOutputOfAStream) {
  for (const char* mode : {"Г", "О"}) {
    SCOPED_TRACE(mode);
    int data[2];
    ASSERT_EQ(pipe2(data, O_CLOEXEC), 0);
    const Started started =
        Start(Cat(kNames, {"/В", "/dev/stdin", "/Ф", mode, "/И"}), dir.path(), data[0]);
    close(data[0]);
    // Four pieces now, and the pipe held open: the run cannot end by itself.
    WriteAll(data[1], test::RandomBytes(4 * kPiece, 3), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto size = [&] {
      std::error_code error;
      const std::uintmax_t n = fs::file_size(dir / "out.bin", error);
      return std::max(test::Writing(started.pid), error ? 0 : n);
    };
    while (size() < kPiece && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(size(), kPiece) << "the output did not grow";
    kill(started.pid, SIGTERM);
    const test::RunResult r = Finish(started);
    close(data[1]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// A terminal, a character device and a directory, by name and as the
// standard input, are refused at once: a run that waited on one would be
// let go by the watchdog, and the test fails instead of hanging.
TEST_F(CliStreams, TerminalDeviceAndDirectoryRefusedWithoutBlocking) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  fs::create_directory(dir / "d");
  std::atomic<bool> done{false}, released{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done.load()) {
      released = true;
      close(master);  // the terminal hangs up: its reader ends
    }
  });
  for (const std::string& name : {terminal, std::string("/dev/zero"), (dir / "d").string()}) {
    for (const bool asStandardInput : {false, true}) {
      SCOPED_TRACE(name + (asStandardInput ? " as the standard input" : ""));
      Put("out.bin", "previous");
      const int in = asStandardInput
                         ? open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
                         : open("/dev/null", O_RDONLY | O_CLOEXEC);
      EXPECT_GE(in, 0);
      if (in < 0) continue;
      const test::RunResult r =
          Finish(Start(Cat(kNames, {"/В", asStandardInput ? "/dev/stdin" : name}), dir.path(), in));
      close(in);
      EXPECT_EQ(r.out, Console(kCannotRead));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
  done = true;
  watchdog.join();
  EXPECT_FALSE(released.load()) << "a run waited on its input";
  if (!released.load()) close(master);
}

}  // namespace
