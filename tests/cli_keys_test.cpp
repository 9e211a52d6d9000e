// The key and the table files: wrong sizes, missing files and the order in
// which they are reported, a directory in their place, a lock of another
// writer, any bytes at all as key and table, and never the output, by any
// name.
#include <sys/file.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::kModes;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

using CliKeyMaterial = cli::CliFixture;

TEST_F(CliKeyMaterial, WrongSizesMissingFilesAndTheirOrder) {
  Put("in.bin", test::RandomBytes(16, 1));
  struct Case {
    const char* what;
    long table_size;  // -1: no such file
    long key_size;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty table", 0, 32, kTableSize},
      {"table of 127", 127, 32, kTableSize},
      {"table of 129", 129, 32, kTableSize},
      {"table of 32", 32, 32, kTableSize},
      {"empty key", 128, 0, kKeySize},
      {"key of 31", 128, 31, kKeySize},
      {"key of 33", 128, 33, kKeySize},
      {"key of 128", 128, 128, kKeySize},
      {"both wrong: only the table is reported", 127, 31, kTableSize},
      {"table missing, key wrong", -1, 33, kNoFile},
      {"table missing", -1, 32, kNoFile},
      {"key missing", 128, -1, kNoFile},
      {"both missing", -1, -1, kNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "t.bin");
    fs::remove(dir / "k.bin");
    if (c.table_size >= 0) Put("t.bin", test::RandomBytes(c.table_size, 2));
    if (c.key_size >= 0) Put("k.bin", test::RandomBytes(c.key_size, 3));
    for (const char* mode : kModes)
      FailsLeavingOutput(Cat(Names("in.bin", "out.bin", "k.bin", "t.bin"), {"/Ф", mode, "/И"}),
                         c.message);
  }
}

TEST_F(CliKeyMaterial, DirectoryInsteadOfAFile) {
  Put("in.bin", test::RandomBytes(16, 4));
  fs::create_directory(dir / "d");
  Put("d/entry", "x");
  // A directory is found by name; unless its size happens to be the one
  // required, the size check refuses it, otherwise the open does.
  const long long size = cli::StatSize(dir / "d");
  FailsLeavingOutput(Names("in.bin", "out.bin", "key.bin", "d"),
                     size == 128 ? kCannotOpen : kTableSize);
  FailsLeavingOutput(Names("in.bin", "out.bin", "d", "table.bin"),
                     size == 32 ? kCannotOpen : kKeySize);
}

TEST_F(CliKeyMaterial, LockedByAnotherWriterCannotBeOpened) {
  if (test::UnderWine()) GTEST_SKIP() << "flock; Windows sharing in windows_test";
  Put("in.bin", test::RandomBytes(16, 5));
  {
    cli::Lock held(dir / "table.bin", LOCK_EX);
    FailsLeavingOutput(Names(), kCannotOpen);
  }
  {
    cli::Lock held(dir / "key.bin", LOCK_EX);
    FailsLeavingOutput(Names(), kCannotOpen);
  }
}

// Any 32 bytes are a key and any 128 bytes a table, entries above 15 included.
TEST_F(CliKeyMaterial, ZeroKeyAndTableBytesAbove15Load) {
  const std::string zero_key(32, '\0');
  std::string wild_table = test::RandomBytes(128, 6);
  wild_table[0] = static_cast<char>(0xFF);
  wild_table[17] = static_cast<char>(0x80);
  Put("k.bin", zero_key);
  Put("t.bin", wild_table);
  const std::string plain = test::RandomBytes(64, 7);
  Put("in.bin", plain);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    test::RunResult r = Run(Cat(Names("in.bin", "out.bin", "k.bin", "t.bin"), {"/Ф", mode}));
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("out.bin"), ref::Transform(mode, true, zero_key, wild_table, plain, 0));
  }
}

// The key and the table stay open for reading while the run lasts: an output
// that is either of them, by whatever name, is refused like one that is the
// input, and both stay as they were.
TEST_F(CliKeyMaterial, IsNeverTheOutput) {
  Put("in.bin", test::RandomBytes(40, 1));
  fs::create_hard_link(dir / "key.bin", dir / "key-link.bin");
  fs::create_hard_link(dir / "table.bin", dir / "table-link.bin");
  fs::create_symlink("key.bin", dir / "key-symlink.bin");
  fs::create_symlink("table.bin", dir / "table-symlink.bin");
  const std::vector<std::pair<const char*, std::vector<std::string>>> targets = {
      {"key", {"key.bin", Absolute("key.bin"), "key-link.bin", "key-symlink.bin"}},
      {"table", {"table.bin", Absolute("table.bin"), "table-link.bin", "table-symlink.bin"}},
  };
  for (const auto& [what, spellings] : targets) {
    for (const std::string& out : spellings) {
      for (const char* mode : kModes) {
        for (const char* direction : {"З", "Р"}) {
          SCOPED_TRACE(std::string(what) + " as " + out + ", " + mode + direction);
          Fails(Cat(Names("in.bin", out), {"/Ф", mode, "/Ш", direction, "/И"}), kCannotWrite);
          EXPECT_EQ(Get("key.bin"), key);
          EXPECT_EQ(Get("table.bin"), table);
        }
      }
    }
  }
  // Both the key and the table may still be the input.
  test::RunResult r = Run(Names("key.bin", "out.bin"));
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, key, 0, false));
}

}  // namespace
