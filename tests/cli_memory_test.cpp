// Runs with little memory: with little address space a run takes less and
// still gives the same bytes, and a start without memory for its own
// command line says so.
#include <sys/resource.h>

#include <string>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::kModes;
using cli::Names;
using namespace cli::message;

using CliMemory = cli::CliFixture;

// With little address space a run takes less (smaller buffers, no helper
// threads) and still gives the same bytes: no abort, nothing on stderr.
TEST_F(CliMemory, LittleAddressSpace) {
  if (const auto limit = test::CanLimitAddressSpace(); !limit) GTEST_SKIP() << limit.why;
  const std::string plain = test::RandomBytes(3 * 1024 * 1024 + 5, 3);
  for (const char* mode : kModes) {
    // Simple replacement takes whole blocks.
    const std::string input =
        std::string(mode) == "П" ? plain.substr(0, plain.size() / 8 * 8) : plain;
    Put("in.bin", input);
    for (bool encrypt : {true, false}) {
      const std::string want = ref::Transform(mode, encrypt, key, table, input, 0);
      const std::string console =
          cli::ImitationLine(ref::Imitation(key, table, encrypt ? input : want)) + cli::Done();
      for (rlim_t megabytes : {8, 10, 12, 16, 20, 24, 32, 40, 64}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB, " + mode + (encrypt ? "З" : "Р"));
        test::Child child(Cat(Names(), {"/Ф", mode, "/Ш", encrypt ? "З" : "Р", "/И"}), dir.path(),
                          dir / "console", dir / "err", test::Limits{{RLIMIT_AS, megabytes << 20}});
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_TRUE(Get("out.bin") == want) << "the output differs";
        EXPECT_EQ(Get("console"), console);
        EXPECT_EQ(Get("err"), "");
      }
    }
  }
}

// Just above what the dynamic loader needs, a start has too little memory
// for its own command line: it says so, with status 1, and never aborts, nor
// blames the parameters. Every limit from where the loader fails (status
// 127, before the program runs) to where the run succeeds, page by page.
TEST_F(CliMemory, StartWithTooLittleMemory) {
  if (const auto limit = test::CanLimitAddressSpace(); !limit) GTEST_SKIP() << limit.why;
  // Names of some kilobytes, as deep paths of one file.
  std::string deep;
  while (deep.size() < 2800) deep += "./";
  Put("in.bin", test::RandomBytes(64 * 1024, 5));
  const std::string help = Run({}).out;
  const std::string done =
      cli::ImitationLine(ref::Imitation(key, table, Get("in.bin"))) + cli::Done();
  const struct {
    Args args;
    std::string succeeds;
  } starts[] = {
      {{}, help},
      {Cat(Names(deep + "in.bin", deep + "out.bin", deep + "key.bin", deep + "table.bin"), {"/И"}),
       done}};
  for (const auto& start : starts) {
    bool loaded = false, succeeded = false;
    for (rlim_t kilobytes = 5000; kilobytes <= 8192 && !succeeded; kilobytes += 4) {
      SCOPED_TRACE(std::to_string(kilobytes) + " KB, " + std::to_string(start.args.size()) +
                   " parameters");
      test::Child child(start.args, dir.path(), dir / "console", dir / "err",
                        test::Limits{{RLIMIT_AS, kilobytes << 10}});
      const int status = child.Wait();
      if (status == 127 && !loaded) continue;  // the loader itself, before the program
      loaded = true;
      succeeded = status == 0;
      if (succeeded) {
        EXPECT_EQ(Get("console"), start.succeeds);
      } else {
        ASSERT_EQ(status, 1) << Get("err");
        EXPECT_EQ(Get("console"), Console(kNoMemory));
      }
      EXPECT_EQ(Get("err"), "");
    }
    EXPECT_TRUE(succeeded) << "no limit up to 8 MB let the start through";
  }
}

}  // namespace
