// The output: one that cannot be opened or created, locked by a reader, the
// input itself by any name, a device that takes it or refuses every write,
// and a regular file that cannot grow, which is cut back.
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Cat;
using cli::Console;
using cli::kModes;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

// The null device, as the binary under test spells it.
std::string NullDevice() {
  return test::UnderWine() ? "NUL" : "/dev/null";
}

using CliOutput = cli::CliFixture;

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

// An output beneath a regular file cannot be created; the file stays.
TEST_F(CliOutput, BeneathARegularFile) {
  Put("in.bin", test::RandomBytes(40, 41));
  FailsInEveryMode(Names("in.bin", "in.bin/out.bin"), kCannotWrite, "");
  EXPECT_TRUE(fs::is_regular_file(dir / "in.bin"));
}

TEST_F(CliOutput, LockedByAReaderIsLeftAlone) {
  if (test::UnderWine()) GTEST_SKIP() << "flock; Windows sharing in windows_test";
  Put("in.bin", test::RandomBytes(24, 11));
  Put("out.bin", "previous");
  cli::Lock held(dir / "out.bin", LOCK_SH);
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
  if (const auto full = test::HasDevFull(); !full) GTEST_SKIP() << full.why;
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

// A symbolic link to /dev/full is a device like the one it names.
TEST_F(CliOutput, LinkToAFullDevice) {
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

// A regular file that cannot grow past a limit: the write fails part way;
// an existing output keeps its bytes, one written in place (of two links)
// is cut back to length 0. Under Wine the limit stands in for a full disk,
// and the write fails through its own handle as well.
TEST_F(CliOutput, FileSizeLimitLeavesNoPartialOutput) {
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
      const bool linked = limit == 4096;
      SCOPED_TRACE(std::to_string(limit) + " " + mode);
      fs::remove(dir / "other.bin");
      Put("out.bin", "previous");
      if (linked) fs::create_hard_link(dir / "out.bin", dir / "other.bin");
      struct rlimit low = saved;
      low.rlim_cur = limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      test::RunResult r = Run(Cat(Names(), {"/Ф", mode, "/И"}));
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
      EXPECT_EQ(r.out, Console(kWriteFailed));
      EXPECT_EQ(r.status, 1);
      ASSERT_TRUE(Exists("out.bin"));
      EXPECT_EQ(Get("out.bin"), linked ? "" : "previous");
    }
  }
  signal(SIGXFSZ, old_handler);
}

}  // namespace
