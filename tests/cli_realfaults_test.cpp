// Real trouble that the other command-line fault tests leave out: a socket
// on either side, empty names, an output beneath a regular file, and a full
// device behind a link.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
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

class CliRealFault : public cli::CliFixture {
 protected:
  // Runs in every mode, with the imitation insert asked for: the message,
  // status 1, the input as it was and no output file left behind.
  void FailsEverywhere(const Args& names, const std::string& message,
                       const std::string& out = "out.bin") {
    for (const char* mode : kModes) {
      SCOPED_TRACE(mode);
      test::RunResult r = Run(Cat(names, {"/Ф", mode, "/И"}));
      EXPECT_EQ(r.out, Console(message));
      EXPECT_EQ(r.status, 1);
      if (!out.empty()) {
        EXPECT_FALSE(Exists(out));
      }
      if (Exists("in.bin")) {
        EXPECT_EQ(Get("in.bin"), plain);
      }
    }
  }

  // A listening Unix socket bound at `name` in the scratch directory.
  int Socket(const std::string& name) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / name).string();
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
  }

  const std::string plain = test::RandomBytes(40, 41);
};

// A socket has a name and a size of 0, yet cannot be opened as a file.
TEST_F(CliRealFault, SocketOnEitherSide) {
  Put("in.bin", plain);
  int fd = Socket("sock");
  if (fd < 0) GTEST_SKIP() << "the scratch path is too long for a socket address";
  FailsEverywhere(Names("sock"), kCannotRead);
  FailsEverywhere(Names("in.bin", "sock"), kCannotWrite, "");
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
  close(fd);
}

// An empty parameter is a name that nothing has: the file is not found (or,
// as output, cannot be created), whatever other switch follows.
TEST_F(CliRealFault, EmptyNames) {
  Put("in.bin", plain);
  FailsEverywhere(Names("in.bin", "out.bin", ""), kNoFile);
  FailsEverywhere(Names("in.bin", "out.bin", "key.bin", ""), kNoFile);
  FailsEverywhere(Names(""), kNoFile);
  FailsEverywhere(Names("in.bin", ""), kCannotWrite, "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"in.bin", "key.bin", "table.bin"}));
}

// An output beneath a regular file cannot be created; the file stays.
TEST_F(CliRealFault, OutputBeneathARegularFile) {
  Put("in.bin", plain);
  FailsEverywhere(Names("in.bin", "in.bin/out.bin"), kCannotWrite, "");
  EXPECT_TRUE(fs::is_regular_file(dir / "in.bin"));
}

// A symbolic link to /dev/full is a device like the one it names.
TEST_F(CliRealFault, LinkToAFullDevice) {
  Put("in.bin", test::RandomBytes(3 * 4096 + 5, 42));
  fs::create_symlink("/dev/full", dir / "full");
  for (const char* mode : {"Г", "О"}) {
    SCOPED_TRACE(mode);
    test::RunResult r = Run(Cat(Names("in.bin", "full"), {"/Ф", mode, "/И"}));
    EXPECT_EQ(r.out, Console(kWriteFailed));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_symlink(dir / "full"));
  }
}

}  // namespace
