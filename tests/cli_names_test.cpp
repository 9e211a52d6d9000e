// The names of the four files as the command line gives them: empty ones,
// any bytes taken literally, deeply nested paths and the length limit, and
// absolute paths, which on POSIX a switch letter after the "/" still keeps
// from being a name.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Names;
using cli::Repeat;
using namespace cli::message;
namespace fs = std::filesystem;

using CliNames = cli::CliFixture;

// An empty parameter is a name that nothing has: the file is not found (or,
// as output, cannot be created), whatever other switch follows.
TEST_F(CliNames, Empty) {
  Put("in.bin", test::RandomBytes(40, 41));
  FailsInEveryMode(Names("in.bin", "out.bin", ""), kNoFile);
  FailsInEveryMode(Names("in.bin", "out.bin", "key.bin", ""), kNoFile);
  FailsInEveryMode(Names(""), kNoFile);
  FailsInEveryMode(Names("in.bin", ""), kCannotWrite, "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"in.bin", "key.bin", "table.bin"}));
}

// Every parameter reaches the system calls byte for byte: no splitting at
// blanks, commas or quotes, no wildcards, any bytes at all.
TEST_F(CliNames, TakenLiterally) {
  if (test::UnderWine()) GTEST_SKIP() << "Windows splits its command line and has wildcards";
  const std::string plain = test::RandomBytes(33, 24);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"вход файл.bin", "выход, 'итог\".bin"},
      {"a,b", "'x y'"},
      {"*.bin", "?.bin"},
      {"\xFF\xFE.in", "\x80\xC0.out"},
      {"тест\xD0.bin", "\xED\xA0\x80.bin"},  // a cut sequence, an encoded surrogate
  };
  for (const auto& [in, out] : names) {
    SCOPED_TRACE(in + " -> " + out);
    Put(in, plain);
    test::RunResult r = Run(Cat(Names(in, out), {"/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(Exists(out));
    EXPECT_EQ(Get(out), ref::Cfb(key, table, plain, 0, false));
  }
  // A pattern does not stand for the files that match it.
  Put("in.bin", plain);
  FailsLeavingOutput(Names("in*"), kNoFile);
  FailsLeavingOutput(Names("in.bin", "out.bin", "k?y.bin"), kNoFile);
  FailsLeavingOutput(Names("in.bin", "out.bin", "key.bin", "*"), kNoFile);
}

// -------------------------------------------------------------- long names

using CliLongNames = cli::CliFixture;

// Relative names of well over a thousand characters are used whole.
TEST_F(CliLongNames, DeeplyNestedPathsWork) {
  std::string rel;
  for (int level = 0; level < 24; ++level) {
    if (!rel.empty()) rel += "/";
    rel += "level" + std::to_string(level) + "-" + std::string(50, 'd');
  }
  fs::create_directories(dir / rel);
  ASSERT_GT(rel.size(), 1000u);
  const std::string plain = test::RandomBytes(77, 18);
  Put(rel + "/in.bin", plain);
  Put(rel + "/key.bin", key);
  Put(rel + "/table.bin", table);
  const Args names = Names(rel + "/in.bin", rel + "/out.bin", rel + "/key.bin", rel + "/table.bin");
  test::RunResult r = Run(Cat(names, {"/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get(rel + "/out.bin"), ref::Cfb(key, table, plain, 0, false));
  // A name that differs from an existing one only near its end is not it.
  const std::string near = rel.substr(0, rel.size() - 1) + "x/in.bin";
  Fails(Names(near, "out2.bin"), kNoFile);
}

// Parameters are measured as the system measures a name, in bytes of UTF-8:
// 4095 are held, 4096 refused, whatever characters they make.
TEST_F(CliLongNames, ParameterLengthLimit) {
  if (test::UnderWine()) GTEST_SKIP() << "Linux path limit; Windows holds 32767 characters";
  Put("in.bin", test::RandomBytes(8, 19));
  struct Case {
    const char* what;
    std::string held;     // 4095 bytes
    std::string refused;  // 4096 bytes or more
  };
  const std::vector<Case> cases = {
      {"ASCII", std::string(4095, 'a'), std::string(4096, 'a')},
      {"Cyrillic, two bytes each", Repeat("ж", 2047) + "a", Repeat("ж", 2048)},
      {"Cyrillic, far too long", Repeat("ж", 2047) + "a", Repeat("ж", 3000)},
      {"outside the BMP, four bytes each", Repeat("😀", 1023) + "aaa", Repeat("😀", 1024)},
      {"bytes that are not UTF-8", std::string(4095, '\xFF'), std::string(4096, '\xFF')},
      {"nested", Repeat(std::string(200, 'n') + "/", 20) + std::string(75, 'n'),
       Repeat(std::string(200, 'n') + "/", 20) + std::string(76, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailsLeavingOutput(Names(c.held), kNoFile);
    FailsLeavingOutput(Names(c.refused), kBadValue);
    FailsLeavingOutput(Names("in.bin", "out.bin", c.held), kNoFile);
    FailsLeavingOutput(Names("in.bin", "out.bin", c.refused), kBadValue);
  }
  // A switch is a parameter like any other ("/К" is three bytes).
  test::RunResult r = Run(Cat({"/К" + std::string(4092, 'x'), "key.bin"}, Names()));
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(r.status, 0);
  FailsLeavingOutput(Cat({"/К" + std::string(4093, 'x'), "key.bin"}, Names()), kBadValue);
}

// ---------------------------------------------------------- absolute paths

using CliAbsolute = cli::CliFixture;

TEST_F(CliAbsolute, AllFourNamesAbsolute) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX absolute paths; the Windows rule in windows_test";
  const std::string plain = test::RandomBytes(50, 20);
  Put("in.bin", plain);
  auto abs = [&](const char* name) { return (dir / name).string(); };
  ASSERT_EQ(abs("x")[0], '/');
  test::RunResult r =
      Run(Cat(Names(abs("in.bin"), abs("out.bin"), abs("key.bin"), abs("table.bin")), {"/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, plain, 0, false));
  // lower-case switches, decrypting back
  r = Run({"/т", abs("table.bin"), "/к", abs("key.bin"), "/в", abs("out.bin"), "/х",
           abs("back.bin"), "/ш", "р"});
  EXPECT_EQ(r.out, cli::Done());
  EXPECT_EQ(Get("back.bin"), plain);
}

TEST_F(CliAbsolute, SlashThenSwitchLetterIsStillASwitch) {
  Put("in.bin", test::RandomBytes(16, 21));
  for (const char* letter :
       {"К", "к", "Т", "т", "В", "в", "Х", "х", "Ш", "ш", "Ф", "ф", "И", "и", "С", "с"}) {
    for (const char* waiting : {"/К", "/Т", "/В", "/Х"}) {
      SCOPED_TRACE(std::string(waiting) + " /" + letter);
      FailsLeavingOutput(Cat(Names(), {waiting, "/" + std::string(letter) + "абв/key.bin"}),
                         kOrder);
    }
  }
}

TEST_F(CliAbsolute, OnlyNameSwitchesTakeAPath) {
  if (test::UnderWine()) GTEST_SKIP() << "POSIX absolute paths; the Windows rule in windows_test";
  Put("in.bin", test::RandomBytes(16, 22));
  const std::string path = (dir / "key.bin").string();
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"/Ш", path}, kOrder},
      {{"/Ф", path}, kOrder},
      {{"/С", path}, kOrder},
      {{"/С", "/0"}, kOrder},
      {{"/K", path}, kOrder},  // Latin K waits, but is no name switch
      {{path, "value"}, kUnknown},
      {{"/К", "/Я-нет/key.bin"}, kNoFile},  // a Cyrillic letter that is no switch
      {{"/К", "/"}, cli::StatSize("/") == 32 ? kCannotOpen : kKeySize},
      {{"/В", "/"}, kCannotRead},
      {{"/Х", "/"}, kCannotWrite},
  };
  for (const auto& [tail, message] : cases) {
    SCOPED_TRACE(tail[0] + " " + tail[1]);
    FailsLeavingOutput(Cat(Names(), tail), message);
  }
}

}  // namespace
