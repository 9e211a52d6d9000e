// An output is replaced only by a complete run: the expected insert that
// decides whether a run is complete, the old file's permission bits on the
// new one, a symbolic link's target replaced in its own folder, the files
// written in place (several links), and the standard streams that were
// closed at the start, which are no outputs.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli_common.h"
#include "tests/meshing_ref.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::kModes;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

const std::string kMismatch = "^Ошибка: имитовставка не совпадает.^";

// The run's own insert in the forms /И takes: as printed, small letters,
// and without the "." after the digits.
std::vector<std::string> Forms(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(value));
  std::string small = digits;
  for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {std::string(digits) + ".", small, digits};
}

using CliReplace = cli::CliFixture;

// In every mode, both ways, with and without key meshing: the insert the
// user expects is a success when it is the run's own, in any of its forms;
// any other value is a failed run after the run's own line, the old output
// kept, a new one not made.
TEST_F(CliReplace, ExpectedInsert) {
  const std::string plain = test::RandomBytes(3 * 4096 + 8, 51);
  Put("in.bin", plain);
  for (const char* mode : kModes) {
    for (const char* way : {"З", "Р"}) {
      for (const bool meshing : {false, true}) {
        if (meshing && std::string(mode) == "П") continue;  // no key meshing in ECB
        SCOPED_TRACE(std::string(mode) + way + (meshing ? " /П" : ""));
        const bool encrypt = std::string(way) == "З";
        const std::string output = !meshing ? ref::Transform(mode, encrypt, key, table, plain, 0)
                                   : std::string(mode) == "Г"
                                       ? ref::mesh::Gamma(key, table, plain, 0)
                                       : ref::mesh::Cfb(key, table, plain, 0, !encrypt);
        const std::uint64_t value = meshing
                                        ? ref::mesh::Imitation(key, table, encrypt ? plain : output)
                                        : ref::Imitation(key, table, encrypt ? plain : output);
        Args switches = {"/Ф", mode, "/Ш", way};
        if (meshing) switches.push_back("/П");
        for (const std::string& form : Forms(value)) {
          SCOPED_TRACE(form);
          Put("out.bin", "previous");
          const test::RunResult r = Run(Cat(Cat(Names(), switches), {"/И", form}));
          EXPECT_EQ(r.out, cli::ImitationLine(value) + cli::Done());
          EXPECT_EQ(r.status, 0);
          EXPECT_TRUE(Get("out.bin") == output);
        }
        for (const bool existed : {true, false}) {
          fs::remove(dir / "out.bin");
          if (existed) Put("out.bin", "previous");
          const test::RunResult r = Run(Cat(Cat(Names(), switches), {"/И", Forms(value ^ 1)[0]}));
          EXPECT_EQ(r.out, cli::ImitationLine(value) + Console(kMismatch));
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(Exists("out.bin"), existed);
          if (existed) {
            EXPECT_EQ(Get("out.bin"), "previous");
          }
        }
      }
    }
  }
  for (const std::string& name : Entries())
    EXPECT_EQ(name.rfind(".gost89-", 0), std::string::npos) << name;
}

// The new file takes the old one's permission bits; a new name gets those
// of the process's mask, as any new file.
TEST_F(CliReplace, PermissionBitsKept) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX permission bits";
  Put("in.bin", test::RandomBytes(5000, 52));
  for (const fs::perms perms :
       {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0604)}) {
    SCOPED_TRACE(static_cast<int>(perms));
    Put("out.bin", "previous");
    fs::permissions(dir / "out.bin", perms);
    EXPECT_EQ(Run(Names()).status, 0);
    EXPECT_EQ(fs::status(dir / "out.bin").permissions(), perms);
  }
  fs::remove(dir / "out.bin");
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Run(Names()).status, 0);
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "out.bin").permissions()), 0666 & ~mask);
}

// An output of several links is written in place: every name has the new
// bytes, the file is the same. A symbolic link stays a link, and the file
// it leads to is replaced in that file's own folder.
TEST_F(CliReplace, LinksKeptAsTheyAre) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX links";
  const std::string plain = test::RandomBytes(5000, 53);
  Put("in.bin", plain);
  const std::string output = ref::Cfb(key, table, plain, 0, false);
  Put("out.bin", "previous");
  fs::create_hard_link(dir / "out.bin", dir / "other.bin");
  struct stat before, after;
  ASSERT_EQ(stat((dir / "out.bin").c_str(), &before), 0);
  EXPECT_EQ(Run(Names()).status, 0);
  ASSERT_EQ(stat((dir / "out.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(Get("out.bin") == output && Get("other.bin") == output);

  fs::create_directory(dir / "sub");
  Put("sub/target.bin", "previous");
  fs::create_symlink("sub/target.bin", dir / "link.bin");
  fs::create_symlink("link.bin", dir / "link2.bin");
  EXPECT_EQ(Run(Names("in.bin", "link2.bin")).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin") && fs::is_symlink(dir / "link2.bin"));
  EXPECT_EQ(fs::read_symlink(dir / "link.bin"), "sub/target.bin");
  EXPECT_TRUE(Get("sub/target.bin") == output);
  for (const fs::path& folder : {dir.path(), dir / "sub"})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().rfind(".gost89-", 0), std::string::npos)
          << entry.path();
}

// A standard descriptor closed at the start holds the /dev/null that the
// start put there: its names are refused as outputs, judged by the number,
// so that /dev/null itself still takes one.
TEST_F(CliReplace, ClosedStandardStreamsAreNoOutputs) {
  if (const auto proc = test::HasProc(); !proc) GTEST_SKIP() << proc.why;
  Put("in.bin", test::RandomBytes(4096, 54));
  const struct {
    const char* out;
    const char* close;  // the shell's redirection that closes it
    int status;
  } cases[] = {
      {"/dev/stdout", ">&-", 1},  {"/dev/fd/1", ">&-", 1},  {"/proc/self/fd/1", ">&-", 1},
      {"/dev/stderr", "2>&-", 1}, {"/dev/fd/2", "2>&-", 1}, {"/dev/fd/0", "<&-", 1},
      {"/dev/null", ">&-", 0},    {"/dev/fd/0", ">&-", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.out) + " " + c.close);
    const Args names = Names("in.bin", c.out);
    // Under qemu-user the shell execs the emulator with the binary.
    std::string script = "exec";
    for (const std::string& word : test::Emulator()) script += " '" + word + "'";
    script += " \"$0\"";
    for (std::size_t i = 0; i < names.size(); ++i) script += " \"$" + std::to_string(i + 1) + "\"";
    script += std::string(" ") + c.close;
    Args args = {"-c", script, test::Binary()};
    args.insert(args.end(), names.begin(), names.end());
    const test::RunResult r = test::Run(test::Command("/bin/sh", args), dir.path());
    EXPECT_EQ(r.status, c.status);
    // The message is seen where the standard output stays open.
    if (std::string(c.close) != ">&-") {
      EXPECT_EQ(r.out, c.status == 0 ? cli::Done() : Console(kCannotWrite));
    }
  }
}

}  // namespace
