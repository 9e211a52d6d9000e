// One file by two names on a FUSE mount (bindfs over a scratch folder):
// each name has a kernel inode of its own there, so locks taken through the
// two names never meet, while both names report one device and inode. An
// output that is the input, the key or the table by such a name is refused,
// and all of them stay as they were.

#include <cstdlib>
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

class Fuse : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (const auto fuse = test::HasFuse(); !fuse) GTEST_SKIP() << fuse.why;
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "mnt");
    const std::string mount = "bindfs " + (dir / "src").string() + " " + (dir / "mnt").string();
    if (std::system((mount + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "bindfs could not mount (no FUSE in this container?)";
    mounted_ = true;
  }
  void TearDown() override {
    if (!mounted_) return;
    const std::string m = (dir / "mnt").string();
    if (std::system(("fusermount3 -u " + m + " 2>/dev/null || fusermount -u " + m +
                     " 2>/dev/null || umount " + m)
                        .c_str()) != 0)
      ADD_FAILURE() << "could not unmount " << m;
  }
  fs::path Mount() const { return dir / "mnt"; }
  void PutThere(const std::string& name, const std::string& bytes) const {
    test::WriteFile(Mount() / name, bytes);
  }
  std::string GetThere(const std::string& name) const { return test::ReadFile(Mount() / name); }

  bool mounted_ = false;
};

TEST_F(Fuse, HardLinksOfOneFileAreOneFile) {
  const std::string plain = test::RandomBytes(100 * 1000, 7);
  PutThere("key.bin", key);
  PutThere("table.bin", table);
  PutThere("data.bin", plain);
  for (const char* name : {"key", "table", "data"})
    fs::create_hard_link(Mount() / (std::string(name) + ".bin"),
                         Mount() / (std::string(name) + "-link.bin"));
  for (const char* out : {"key-link.bin", "table-link.bin", "data-link.bin"}) {
    for (const char* mode : cli::kModes) {
      SCOPED_TRACE(std::string(out) + ", " + mode);
      test::RunResult r = test::Run(Cat(Names("data.bin", out), {"/Ф", mode, "/И"}), Mount());
      EXPECT_EQ(r.out, Console(kCannotWrite));
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(GetThere("key.bin") == key) << "the key changed";
      EXPECT_TRUE(GetThere("table.bin") == table) << "the table changed";
      EXPECT_TRUE(GetThere("data.bin") == plain) << "the input changed";
    }
  }
  // Another file on the same mount is written as anywhere else.
  test::RunResult r = test::Run(Names("data.bin", "out.bin"), Mount());
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_TRUE(GetThere("out.bin") == ref::Cfb(key, table, plain, 0, false));
}

}  // namespace
