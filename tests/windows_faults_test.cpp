// Faults of the system injected through the Windows layer's table of calls,
// under Wine: gost89 runs as tests/winfault.exe, which replaces ReadFile,
// WriteFile, CloseHandle, DuplicateHandle, CreateFileW or FindFirstFileW for
// one file of the run, or the allocator from the output's opening on. A read
// that fails or ends early, a full disk at the first, a middle and the last
// write, a close of the output or of its held copy that reports a failure,
// no copy of the output's handle, an output that cannot be opened, a file
// that the search describes as a symbolic link, calls that do less than
// asked, which must change nothing, files that meet only by their identity
// and no memory once the output is open. Each run is judged as the POSIX
// faults are: the console bytes, the exit status and both files. Skipped
// unless the binary under test is a Windows executable.
#include <filesystem>
#include <string>
#include <vector>

#include "services/files.h"
#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Console;
using cli::Outcome;
using namespace cli::message;
namespace fs = std::filesystem;

// Where a fault strikes, as a share of the file's length: its first byte,
// its middle, its last. Faults that need no place take 0.
enum Place { kNone, kFirst, kMiddle, kLast };

struct Fault {
  const char* what;
  const char* file;
  Place place = kNone;
  unsigned number = 0;  // which call, for CloseFails and DuplicateFails
};

struct Case {
  const char* what;
  std::vector<Fault> faults;
  Outcome outcome;
  std::string message;
};

struct Pass {
  const char* mode;
  bool encrypt;
};
const Pass kRuns[] = {{"П", true}, {"Г", true}, {"О", false}};

class WindowsFaults : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (!test::UnderWine()) GTEST_SKIP() << "runs only against gost89.exe under Wine";
  }

  // Three stream buffers and a few bytes: a first, a middle and a last
  // refill and flush, and pieces for the threads of the parallel modes.
  static constexpr std::size_t kLarge = 3 * РазмерБуфера + 13;

  // An input of `n` bytes, of whole blocks for simple replacement.
  void Check(const Case& c, const Pass& r, std::size_t n = kLarge) {
    SCOPED_TRACE(std::string(c.what) + ", " + r.mode + (r.encrypt ? "З" : "Р") + ", " +
                 std::to_string(n) + " bytes");
    const std::size_t size = std::string(r.mode) == "П" ? n / 8 * 8 : n;
    const std::string plain = test::RandomBytes(size, 37);
    Put("in.bin", plain);
    fs::remove(dir / "out.bin");
    if (c.outcome != Outcome::kNoOutput) Put("out.bin", "previous");
    fs::remove(dir / "fired");
    std::string faults;
    for (const Fault& f : c.faults) {
      const std::size_t length = std::string(f.file) == "in.bin" || std::string(f.file) == "out.bin"
                                     ? size
                                     : Get(f.file).size();
      const std::size_t at = f.place == kFirst    ? 0
                             : f.place == kMiddle ? length / 2
                             : f.place == kLast   ? length - 1
                                                  : f.number;
      faults +=
          std::string(faults.empty() ? "" : " ") + f.what + " " + f.file + " " + std::to_string(at);
    }
    const std::string winfault = (fs::path(test::Binary()).parent_path() / "winfault.exe").string();
    const Args args = cli::Cat(
        cli::Names(), {"/Ф", r.mode, "/Ш", r.encrypt ? "З" : "Р", "/С", "0123456789ABCDEF", "/И"});
    const test::RunResult run =
        test::Run(test::Command(winfault, args, {"GOST89_FAULT=" + faults}), dir.path());

    EXPECT_TRUE(Exists("fired")) << "the fault never struck";
    const bool succeeds = c.outcome == Outcome::kSucceeds;
    EXPECT_EQ(run.status, succeeds ? 0 : 1);
    if (succeeds) {
      const std::string output =
          ref::Transform(r.mode, r.encrypt, key, table, plain, 0x0123456789ABCDEF);
      EXPECT_EQ(
          run.out,
          cli::ImitationLine(ref::Imitation(key, table, r.encrypt ? plain : output)) + cli::Done());
      EXPECT_TRUE(Get("out.bin") == output) << "the output is wrong";
    } else {
      EXPECT_EQ(run.out, Console(c.message));
      if (c.outcome == Outcome::kNoOutput)
        EXPECT_FALSE(Exists("out.bin")) << "a refused output was left behind";
      else
        EXPECT_EQ(Get("out.bin"), c.outcome == Outcome::kCutBack ? "" : "previous");
    }
    EXPECT_TRUE(Get("in.bin") == plain) << "input changed";
    for (const std::string& name : Entries())
      EXPECT_EQ(name.rfind(".gost89-", 0), std::string::npos) << "left behind: " << name;
  }
};

TEST_F(WindowsFaults, ReadWriteCloseAndOpen) {
  const Case cases[] = {
      {"read fails at the first refill",
       {{"ReadFails", "in.bin", kFirst}},
       Outcome::kOutputUntouched,
       kReadFailed},
      {"read fails at the last refill",
       {{"ReadFails", "in.bin", kLast}},
       Outcome::kOutputUntouched,
       kReadFailed},
      {"input ends early",
       {{"ReadEnds", "in.bin", kMiddle}},
       Outcome::kOutputUntouched,
       kReadFailed},
      {"key read fails",
       {{"ReadFails", "key.bin", kFirst}},
       Outcome::kOutputUntouched,
       kReadFailed},
      {"table ends early",
       {{"ReadEnds", "table.bin", kMiddle}},
       Outcome::kOutputUntouched,
       kReadFailed},
      {"disk full at the first flush",
       {{"WriteFails", "out.bin", kFirst}},
       Outcome::kOutputUntouched,
       kWriteFailed},
      {"disk full at a middle flush",
       {{"WriteFails", "out.bin", kMiddle}},
       Outcome::kOutputUntouched,
       kWriteFailed},
      {"disk full at the final flush",
       {{"WriteFails", "out.bin", kLast}},
       Outcome::kOutputUntouched,
       kWriteFailed},
      {"close of the output fails",
       {{"CloseFails", "out.bin", kNone, 0}},
       Outcome::kOutputUntouched,
       kWriteFailed},
      // The old output's handle, which wrote nothing, is closed before the
      // new file takes its place: its failure loses nothing.
      {"close of the old output's handle fails",
       {{"CloseFails", "out.bin", kNone, 1}},
       Outcome::kSucceeds,
       ""},
      {"no copy at the close, and the close fails",
       {{"DuplicateFails", "out.bin", kNone, 1}, {"CloseFails", "out.bin", kNone, 0}},
       Outcome::kOutputUntouched,
       kWriteFailed},
      {"output cannot be opened",
       {{"OpenFails", "out.bin"}},
       Outcome::kOutputUntouched,
       kCannotWrite},
      {"no copy of the output's handle",
       {{"DuplicateFails", "out.bin", kNone, 0}},
       Outcome::kOutputUntouched,
       kCannotWrite},
      {"no copy of the handle of a new output",
       {{"DuplicateFails", "out.bin", kNone, 0}},
       Outcome::kNoOutput,
       kCannotWrite},
      {"key found as a symbolic link", {{"FindLink", "key.bin"}}, Outcome::kSucceeds, ""},
      {"table found as a symbolic link", {{"FindLink", "table.bin"}}, Outcome::kSucceeds, ""},
      {"input found as a symbolic link", {{"FindLink", "in.bin"}}, Outcome::kSucceeds, ""},
      {"partial reads", {{"ReadPartial", "in.bin"}}, Outcome::kSucceeds, ""},
      {"partial writes", {{"WritePartial", "out.bin"}}, Outcome::kSucceeds, ""},
  };
  for (const Case& c : cases)
    for (const Pass& r : kRuns) Check(c, r);
}

// Nothing is allocated once the output is open: with every allocation
// failing from its opening on, each mode still runs to the end and gives the
// same bytes, with its threads on a large file and without them on a small
// one.
TEST_F(WindowsFaults, NothingAllocatedOnceTheOutputIsOpen) {
  const Case c = {
      "no memory once the output is open", {{"NoMemory", "out.bin"}}, Outcome::kSucceeds, ""};
  const Pass passes[] = {{"П", true}, {"П", false}, {"Г", true}, {"О", true}, {"О", false}};
  for (std::size_t n : {kLarge, std::size_t{45}})
    for (const Pass& r : passes) Check(c, r, n);
}

// The input, the key or the table named as the output, opened sharing
// everything, as a file system may where two names of one file do not meet
// in the share modes: the identity of the files being read refuses it, and
// the file keeps its bytes.
TEST_F(WindowsFaults, FileBeingReadRefusedByItsIdentity) {
  Put("in.bin", test::RandomBytes(40, 38));
  const std::string winfault = (fs::path(test::Binary()).parent_path() / "winfault.exe").string();
  for (const char* file : {"in.bin", "key.bin", "table.bin"}) {
    for (const Pass& r : kRuns) {
      SCOPED_TRACE(std::string(file) + ", " + r.mode + (r.encrypt ? "З" : "Р"));
      const std::string before = Get(file);
      fs::remove(dir / "fired");
      const Args args =
          cli::Cat(cli::Names("in.bin", file), {"/Ф", r.mode, "/Ш", r.encrypt ? "З" : "Р"});
      const test::RunResult run = test::Run(
          test::Command(winfault, args, {"GOST89_FAULT=ShareAll " + std::string(file) + " 0"}),
          dir.path());
      EXPECT_TRUE(Exists("fired")) << "the fault never struck";
      EXPECT_EQ(run.out, Console(kCannotWrite));
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(Get(file) == before) << "the file changed";
    }
  }
}

}  // namespace
