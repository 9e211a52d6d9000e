// The input: missing, of a length simple replacement refuses, a directory,
// a device or a socket's name, locked by another writer, shorter or longer
// than its size says, and a symbolic link to a regular file, which is read
// as that file. Pipes, FIFOs and sockets as streams: cli_streams_test.
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Cat;
using cli::Console;
using cli::kModes;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

using CliInput = cli::CliFixture;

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
  const bool multiple = cli::StatSize(dir / "d") % 8 == 0;
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    FailsLeavingOutput(Cat(Names("d"), {"/Ф", mode, "/И"}),
                       std::string(mode) == "П" && !multiple ? kNotMultiple : kCannotRead);
  }
}

TEST_F(CliInput, LockedByAnotherWriterIsRefused) {
  if (test::UnderWine()) GTEST_SKIP() << "flock; Windows sharing in windows_test";
  Put("in.bin", test::RandomBytes(16, 9));
  cli::Lock held(dir / "in.bin", LOCK_EX);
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

// A socket has a name and a size of 0, yet cannot be opened as a file, on
// either side.
TEST_F(CliInput, SocketOnEitherSide) {
  Put("in.bin", test::RandomBytes(40, 41));
  // A listening Unix socket bound in the scratch directory.
  const std::string path = (dir / "sock").string();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path)
    GTEST_SKIP() << "the scratch path is too long for a socket address";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  FailsInEveryMode(Names("sock"), kCannotRead);
  FailsInEveryMode(Names("in.bin", "sock"), kCannotWrite, "");
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
  close(fd);
}

// A file whose reads deliver fewer bytes than its size promises (sysfs
// reports 4096 bytes and gives a few): a read failure, and the existing
// output stays as it was.
TEST_F(CliInput, ShortReadIsAFailure) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux sysfs";
  const fs::path source = "/sys/devices/system/cpu/online";
  std::string content;
  if (!fs::exists(source) || cli::StatSize(source) <= 8 ||
      (content = test::ReadFile(source)).size() >= static_cast<std::size_t>(cli::StatSize(source)))
    GTEST_SKIP() << "no short sysfs file here";
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    Put("out.bin", "previous");
    Fails(Cat(Names(source.string()), {"/Ф", mode, "/И"}), kReadFailed);
    ASSERT_TRUE(Exists("out.bin"));
    EXPECT_EQ(Get("out.bin"), "previous");
  }
}

// A file that delivers more than its size (the /proc files report 0) is a
// read failure, never a short or empty result; the output stays as it was.
TEST_F(CliInput, LongerThanItsSize) {
  if (const auto proc = test::HasProc(); !proc) GTEST_SKIP() << proc.why;
  ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
  for (const char* mode : kModes) {
    for (const char* direction : {"З", "Р"}) {
      SCOPED_TRACE(std::string(mode) + direction);
      Put("out.bin", "previous");
      Fails(Cat(Names("/proc/self/status"), {"/Ф", mode, "/Ш", direction, "/И"}), kReadFailed);
      ASSERT_TRUE(Exists("out.bin"));
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
  // The key and the table the same way: their size is checked first.
  Fails(Names("in.bin", "out.bin", "/proc/self/status"), kKeySize);
}

// A symbolic link to a regular file is an ordinary input.
TEST_F(CliInput, LinkIsRead) {
  const std::string plain = test::RandomBytes(21, 13);
  Put("in.bin", plain);
  fs::create_symlink("in.bin", dir / "soft.bin");
  test::RunResult r = Run(Names("soft.bin"));
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, plain, 0, false));
}

}  // namespace
