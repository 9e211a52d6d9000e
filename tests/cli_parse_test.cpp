// The command line as the user types it: the help text, switch letters in
// both cases, values, the order rules, the parameter limit and every message
// of the parse phase, with the exit status and the files it leaves.
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "os/calls.h"
#include "services/params.h"
#include "tests/cli_common.h"
#include "tests/unit_support.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::Names;
using cli::Repeat;
using namespace cli::message;

// ---------------------------------------------------------------- help text

// The 17 lines as given, code page 866 with CR LF line breaks.
std::string HelpText() {
  // Eighteen columns is where the text starts after "  /Ш <значение> - " (2 + 2 + 1 + 10 + 3), so
  // the continuation lines stand under it. The /И line takes no value and reaches the same column
  // with 4 + 12 blanks and "- ".
  const std::string pad(18, ' ');
  // Each ^ in these literals marks a line break that Console puts in, and there are 17 of them,
  // one for each line. A line added or dropped here also changes the count in the test's name.
  return Console(
      "Программа для шифрования по ГОСТ 28147-89.^"
      "В командной строке укажите нужные ключи:^"
      " обязательные:^"
      "  /К <значение> - имя файла ключа;^"
      "  /Т <значение> - имя файла таблицы замен;^"
      "  /В <значение> - имя входного файла;^"
      "  /Х <значение> - имя выходного файла;^"
      " необязательные (используется умолчание*):^"
      "  /Ш <значение> - зашифровать или расшифровать,^" +
      pad + "<значение> = \"З\"* | \"Р\";^" + "  /Ф <значение> - режим шифрования,^" + pad +
      "<значение> = \"П\" | \"Г\" | \"О\"*,^" + pad +
      "где \"П\" - простая замена, \"Г\" - гаммирование,^" + pad +
      "\"О\" - гаммирование с обратной связью;^" + "  /И" + std::string(12, ' ') +
      "- вывести имитовставку;^" + "  /С <значение> - значение синхропосылки,^" + pad +
      "шестнадцатеричное число.^");
}

// Asked for by name, the help goes on with the long options, one a line.
std::string LongOptionsText() {
  // This holds just the addition, with no copy of the short help: the callers append it to
  // HelpText(), so a change to the first 17 lines is made in one place.
  return Console(
      "  --key <значение>        - то же, что /К;^"
      "  --table <значение>      - то же, что /Т;^"
      "  --in <значение>         - то же, что /В;^"
      "  --out <значение>        - то же, что /Х;^"
      "  --encrypt               - то же, что /Ш З;^"
      "  --decrypt               - то же, что /Ш Р;^"
      "  --mode <значение>       - то же, что /Ф: ecb, gamma, cfb, с /М также cbc, ofb;^"
      "  --iv <значение>         - то же, что /С;^"
      "  --mac                   - то же, что /И;^"
      "  --expect-mac <значение> - то же, что /И <значение>;^"
      "  --mesh                  - то же, что /П;^"
      "  --magma                 - то же, что /М.^");
}

// Runs without the CLI fixture, in a directory with no key, table or input, so the help cannot
// depend on a file being there. The empty directory afterwards shows that no file was created
// either.
TEST(CliHelp, NoParametersPrintsTheSeventeenLines) {
  test::TempDir dir;
  test::RunResult r = test::Run({}, dir.path());
  EXPECT_EQ(r.out, HelpText());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --help, -h and /? alone give the help text and the long options, --version alone the version
// line (ASCII, with the line break of the system the binary is built for);
// nothing is read or written.
TEST(CliHelp, AParameterAloneAsksForTheHelpOrTheVersion) {
  // The expected line is built from the same macro the project defines for its version, so a new
  // version number needs no change here.
  const std::string version =
      std::string("gost89 ") + GOST89_VERSION + (test::UnderWine() ? "\r\n" : "\n");
  // The regular expression must match the whole string. Comparing the output with the macro alone
  // would accept a malformed macro on both sides, such as "1.2" with two parts; this check stops
  // the test before that can happen.
  ASSERT_TRUE(std::regex_match(version, std::regex("gost89 [0-9]+\\.[0-9]+\\.[0-9]+\r?\n")));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--help", HelpText() + LongOptionsText()},
      {"-h", HelpText() + LongOptionsText()},
      {"/?", HelpText() + LongOptionsText()},
      {"--version", version}};
  // A fresh directory per parameter keeps a file left by one run from being blamed on the next.
  for (const auto& [parameter, expected] : cases) {
    SCOPED_TRACE(parameter);
    test::TempDir dir;
    test::RunResult r = test::Run({parameter}, dir.path());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// Beside other parameters they are parsed as they always were: the three
// with a dash are values, /? a switch with an unknown letter.
using CliHelpAmongOthers = cli::CliFixture;

// The input is valid and the fixture supplies key and table, so the message can only come from how
// the extra parameter is read.
TEST_F(CliHelpAmongOthers, IsParsedAsAnyOtherParameter) {
  Put("in.bin", test::RandomBytes(24, 6));
  // A dashed word in a free position is a value nobody asked for, hence the order fault. After a
  // switch it becomes that switch's value: /И refuses "--help", and /К takes "--version" as a key
  // file name that does not exist. The switch /? waits for a value like any letter, so its letter
  // is reported as unknown only once "x" or "-h" has arrived; a second /? in that place is an
  // order fault.
  const std::vector<std::pair<Args, std::string>> faults = {
      {{"--help", "--help"}, kOrder},
      {Cat({"--help"}, Names()), kOrder},
      {Cat(Names(), {"-h"}), kOrder},
      {Cat({"-h"}, Names()), kOrder},
      {Cat(Names(), {"--version"}), kOrder},
      {{"--version", "/И"}, kOrder},
      {{"/?", "/?"}, kOrder},
      {Cat({"/?"}, Names()), kOrder},
      {Cat(Names(), {"/?", "x"}), kUnknown},
      {{"/?", "-h"}, kUnknown},
      {{"/И", "--help"}, kBadValue},
      {{"/К", "--version"}, kNoFile},
      // a /? left waiting for its value at the end
      {Cat(Names(), {"/?"}), kOrder},
  };
  for (const auto& [args, message] : faults) {
    // Reads two parameters, so each row of the table needs at least two.
    SCOPED_TRACE(args[0] + " " + args[1] + " …");
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, Console(message));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// One empty parameter still makes the parameter count 1, which is what separates this line from
// the one that prints the help.
TEST(CliHelp, AnEmptyParameterIsAValueNotTheHelp) {
  test::TempDir dir;
  test::RunResult r = test::Run({""}, dir.path());
  EXPECT_EQ(r.out, Console(kOrder));
  EXPECT_EQ(r.status, 1);
}

// ------------------------------------------------------ parse-phase messages

struct Fault {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits. A name that begins with "Long" also makes the test skip itself under Wine.
  const char* name;
  Args tail;  // appended to a complete, valid command line
  // The text before Console converts it, with ^ for line breaks.
  std::string message;
};

// The rows fix which fault wins. A switch letter is judged when its value arrives: "/K key.bin" is
// unknown, but "/K" at the end is an order fault. The length of a synchro-message is judged before
// its digits: 17 times "g" is a bad value, "1g" a bad digit. A value directly after /И belongs to
// it and is refused as a bad value, while after "--mac --mesh" the same word is a stray. The two
// Long rows come to 4096 characters each.
std::vector<Fault> ParseFaults() {
  return {
      // order
      {"ValueWithoutSwitch", {"stray"}, kOrder},
      {"EmptyValueWithoutSwitch", {""}, kOrder},
      {"SwitchWhileNameAwaited", {"/К", "/Т", "table.bin"}, kOrder},
      {"SwitchWhileModeAwaited", {"/Ф", "/Ш", "Р"}, kOrder},
      {"ImitationWhileSyncAwaited", {"/С", "/И"}, kOrder},
      {"ImitationFollowedByValue", {"/И", "stray"}, kBadValue},
      {"LowerImitationFollowedByValue", {"/и", "stray"}, kBadValue},
      {"KeyFollowedByImitation", {"/К", "/И"}, kOrder},
      {"KeyFollowedByLowerImitation", {"/К", "/и"}, kOrder},
      // a switch still waiting for its value at the end, whatever its letter
      {"TrailingKey", {"/К"}, kOrder},
      {"TrailingDirection", {"/Ф", "П", "/Ш"}, kOrder},
      {"TrailingSync", {"/С", "3", "/С"}, kOrder},
      {"TrailingMode", {"/Ф"}, kOrder},
      {"TrailingUnknownLetter", {"/Z"}, kOrder},
      {"TrailingLatinK", {"/K"}, kOrder},
      {"TrailingSlashAlone", {"/"}, kOrder},
      {"TrailingValueGluedToDirection", {"/ШР"}, kOrder},
      {"TrailingValueGluedToSync", {"/С0123456789ABCDEF"}, kOrder},
      {"TrailingValueGluedToMode", {"/ФГ"}, kOrder},
      {"TrailingLongKey", {"--key"}, kOrder},
      {"TrailingLongMode", {"--mode"}, kOrder},
      {"TrailingLongIv", {"--iv"}, kOrder},
      {"TrailingExpectedInsert", {"--expect-mac"}, kOrder},
      // letters that are no switch
      {"LatinK", {"/K", "key.bin"}, kUnknown},
      {"LatinSmallK", {"/k", "key.bin"}, kUnknown},
      {"LatinT", {"/T", "table.bin"}, kUnknown},
      {"LatinB", {"/B", "in.bin"}, kUnknown},
      {"LatinX", {"/X", "out.bin"}, kUnknown},
      {"LatinSmallX", {"/x", "out.bin"}, kUnknown},
      {"LatinC", {"/C", "1"}, kUnknown},
      {"LatinSmallC", {"/c", "1"}, kUnknown},
      {"LatinO", {"/O", "О"}, kUnknown},
      {"SlashAlone", {"/", "x"}, kUnknown},
      {"CyrillicNonSwitch", {"/Я", "x"}, kUnknown},
      {"CyrillicEnLooksLikeH", {"/Н", "x"}, kUnknown},
      {"Digit", {"/1", "x"}, kUnknown},
      // direction values
      {"DirectionLatinP", {"/Ш", "P"}, kBadValue},
      {"DirectionLatinSmallP", {"/Ш", "p"}, kBadValue},
      {"DirectionLatinD", {"/Ш", "D"}, kBadValue},
      {"DirectionDigitThree", {"/Ш", "3"}, kBadValue},
      {"DirectionEmpty", {"/Ш", ""}, kBadValue},
      {"DirectionLeadingBlank", {"/Ш", " З"}, kBadValue},
      {"DirectionOtherCyrillic", {"/Ш", "Ш"}, kBadValue},
      // mode values
      {"ModeEmpty", {"/Ф", ""}, kBadValue},
      {"ModeLatinO", {"/Ф", "O"}, kBadValue},
      {"ModeLatinSmallO", {"/Ф", "o"}, kBadValue},
      {"ModeLatinN", {"/Ф", "n"}, kBadValue},
      {"ModeLatinR", {"/Ф", "r"}, kBadValue},
      {"ModeDigitZero", {"/Ф", "0"}, kBadValue},
      {"ModeCyrillicEr", {"/Ф", "Р"}, kBadValue},
      {"ModeCyrillicZe", {"/Ф", "З"}, kBadValue},
      {"ModeCyrillicVe", {"/Ф", "В"}, kBadValue},
      // synchro-message
      {"SyncSeventeenZeros", {"/С", std::string(17, '0')}, kBadValue},
      {"SyncSeventeenDigits", {"/С", "0123456789ABCDEF0"}, kBadValue},
      {"SyncSeventeenInvalid", {"/С", std::string(17, 'g')}, kBadValue},
      {"SyncSeventeenCyrillic", {"/С", Repeat("А", 17)}, kBadValue},
      {"SyncLatinG", {"/С", "1g"}, kBadDigit},
      {"SyncHexPrefix", {"/С", "0x10"}, kBadDigit},
      {"SyncMinus", {"/С", "-1"}, kBadDigit},
      {"SyncPlus", {"/С", "+1"}, kBadDigit},
      {"SyncInnerBlank", {"/С", "1 2"}, kBadDigit},
      {"SyncBlank", {"/С", " "}, kBadDigit},
      {"SyncCyrillicEs", {"/С", "С"}, kBadDigit},
      {"SyncCyrillicZhe", {"/С", "Ж"}, kBadDigit},
      {"SyncLatinCapitalG", {"/С", "ABCDEFG"}, kBadDigit},
      {"SyncDot", {"/С", "1.0"}, kBadDigit},
      // long options
      {"OptionUnknown", {"--foo"}, kUnknown},
      {"OptionUnknownWithValue", {"--foo=1"}, kUnknown},
      {"OptionCapitalised", {"--Key", "key.bin"}, kUnknown},
      {"OptionDashesAlone", {"--"}, kUnknown},
      {"OptionModeUnknown", {"--mode", "simple"}, kBadValue},
      {"OptionModeCyrillic", {"--mode", "П"}, kBadValue},
      {"OptionModeCbcWithoutMagma", {"--mode", "cbc"}, kBadValue},
      {"OptionModeOfbWithoutMagma", {"--mode=ofb"}, kBadValue},
      {"OptionIvBadDigit", {"--iv", "1g"}, kBadDigit},
      {"OptionIvSeventeenDigits", {"--iv=0123456789ABCDEF0"}, kBadValue},
      {"OptionExpectedInsertShort", {"--expect-mac", "0123"}, kBadValue},
      {"OptionFlagWithValue", {"--encrypt=yes"}, kBadValue},
      {"OptionMeshInSimpleReplacement", {"--mode", "ecb", "--mesh"}, kBadValue},
      {"OptionWhileValueAwaitedIsTheValue", {"/Ш", "--decrypt"}, kBadValue},
      {"OptionStrayValue", {"--mac", "--mesh", "stray"}, kOrder},
      // the first fault ends the run
      {"BadValueBeforeStray", {"/Ф", "x", "stray"}, kBadValue},
      {"StrayBeforeBadValue", {"stray", "/Ф", "x"}, kOrder},
      {"BadDigitBeforeBadValue", {"/С", "1g", "/Ф", "x"}, kBadDigit},
      // a parameter longer than any name is refused whole
      {"LongDirectionValue", {"/Ш", "З" + std::string(4095, 'x')}, kBadValue},
      {"LongSwitch", {"/И" + std::string(4094, 'x')}, kBadValue},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Fault.
// Without it a failing case would be shown as raw bytes of the struct.
void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside the one CliFixture already has.
class CliParseFault : public cli::CliFixture, public ::testing::WithParamInterface<Fault> {};

// Runs the same line twice, first with no output file and then with one in place, because a run
// that opened its output too early would create it in the first case and empty it in the second.
TEST_P(CliParseFault, PrintsItsMessageAndTouchesNoFile) {
  const Fault& f = GetParam();
  // A Windows command line holds parameters of up to 32767 characters whole.
  if (test::UnderWine() && std::string(f.name).rfind("Long", 0) == 0)
    GTEST_SKIP() << "a name on Windows, not a fault";
  // Names and input are valid, so the appended tail is the only thing that can be refused.
  Put("in.bin", test::RandomBytes(24, 1));
  test::RunResult r = Run(Cat(Names(), f.tail));
  EXPECT_EQ(r.out, Console(f.message));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("out.bin"));

  // The old content must survive byte for byte; checking only that the file exists would miss a
  // truncation.
  Put("out.bin", "kept");
  r = Run(Cat(Names(), f.tail));
  EXPECT_EQ(r.out, Console(f.message));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Get("out.bin"), "kept");
}

// The generator replaces the default numbering, so a failure is reported by its row's name and
// rows can be inserted without renaming the others.
INSTANTIATE_TEST_SUITE_P(Table, CliParseFault, ::testing::ValuesIn(ParseFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

// The command line is judged whole before any file is looked at.
using CliParseOrder = cli::CliFixture;

// Neither the input, the key nor the table named here exists. If files were opened before the line
// had been parsed to its end, the message would be kNoFile instead of the one in the row.
TEST_F(CliParseOrder, FaultsComeBeforeMissingFiles) {
  const Args missing = Names("no-in.bin", "out.bin", "no-key.bin", "no-table.bin");
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"/Ф", "x"}, kBadValue},
      {{"/С", "1g"}, kBadDigit},
      {{"/K", "x"}, kUnknown},
      {{"stray"}, kOrder},
  };
  for (const auto& [tail, message] : cases) {
    SCOPED_TRACE(tail[0]);
    test::RunResult r = Run(Cat(missing, tail));
    EXPECT_EQ(r.out, Console(message));
    EXPECT_EQ(r.status, 1);
  }
}

// ------------------------------------------- switch letters and their values

struct Spelling {
  const char* name;
  Args args;
  std::string mode;  // "П", "Г" or "О"
  // For Г this decides only which side counts as plaintext for the insert, since adding the gamma
  // is the same in both directions. That is why the row GammaDecryptIsTheSame can hold true
  // although its line says /Ш Р.
  bool encrypt;
  // The numeric value the digits are expected to have, not their spelling: sixteen Cyrillic "Б"
  // stand for 0xBBBBBBBBBBBBBBBB, and "аб" for 0xCB.
  std::uint64_t sync;
  bool imitation;
};

// Only the first letter of a switch or a word value counts, in either case, so "/Ключ" is /К and
// "Расшифровать" is Р. Text glued to a switch is dropped: in "/Кno-key.bin key.bin" the key is
// key.bin. A repeated switch takes its last value, so the "no-such.bin" of InputTwice must not be
// opened.
std::vector<Spelling> Spellings() {
  const Args n = Names();
  return {
      {"Defaults", n, "О", true, 0, false},
      {"LowerCaseNames",
       {"/к", "key.bin", "/т", "table.bin", "/в", "in.bin", "/х", "out.bin"},
       "О",
       true,
       0,
       false},
      {"WholeWordsCount",
       {"/Ключ", "key.bin", "/ТАБЛИЦА", "table.bin", "/вход", "in.bin", "/Хранилище", "out.bin"},
       "О",
       true,
       0,
       false},
      {"AnyOrder",
       {"/Х", "out.bin", "/В", "in.bin", "/К", "key.bin", "/Т", "table.bin"},
       "О",
       true,
       0,
       false},
      {"NameGluedToSwitchIsIgnored",
       {"/Кno-key.bin", "key.bin", "/Т", "table.bin", "/В", "in.bin", "/Х", "out.bin"},
       "О",
       true,
       0,
       false},
      {"EncryptCapital", Cat(n, {"/Ш", "З"}), "О", true, 0, false},
      {"EncryptSmall", Cat(n, {"/ш", "з"}), "О", true, 0, false},
      {"EncryptWord", Cat(n, {"/Ш", "Зашифровать"}), "О", true, 0, false},
      {"DecryptCapital", Cat(n, {"/Ш", "Р"}), "О", false, 0, false},
      {"DecryptSmall", Cat(n, {"/ш", "р"}), "О", false, 0, false},
      {"DecryptWord", Cat(n, {"/Ш", "Расшифровать"}), "О", false, 0, false},
      {"DecryptSmallWord", Cat(n, {"/Шифр", "расшифровать"}), "О", false, 0, false},
      {"SimpleCapital", Cat(n, {"/Ф", "П"}), "П", true, 0, false},
      {"SimpleSmall", Cat(n, {"/ф", "п"}), "П", true, 0, false},
      {"SimpleWord", Cat(n, {"/Ф", "Простая"}), "П", true, 0, false},
      {"SimpleDecrypt", Cat(n, {"/Ф", "П", "/Ш", "Р"}), "П", false, 0, false},
      {"GammaCapital", Cat(n, {"/Ф", "Г"}), "Г", true, 0, false},
      {"GammaSmall", Cat(n, {"/ф", "г"}), "Г", true, 0, false},
      {"GammaWord", Cat(n, {"/Формат", "гаммирование"}), "Г", true, 0, false},
      {"GammaDecryptIsTheSame", Cat(n, {"/Ф", "Г", "/Ш", "Р"}), "Г", true, 0, false},
      {"FeedbackCapital", Cat(n, {"/Ф", "О"}), "О", true, 0, false},
      {"FeedbackSmall", Cat(n, {"/ф", "о"}), "О", true, 0, false},
      {"FeedbackSmallDecrypt", Cat(n, {"/ф", "обратная", "/ш", "р"}), "О", false, 0, false},
      {"SyncCapital", Cat(n, {"/С", "1"}), "О", true, 1, false},
      {"SyncSmall", Cat(n, {"/с", "1"}), "О", true, 1, false},
      {"SyncWord", Cat(n, {"/Синхропосылка", "1"}), "О", true, 1, false},
      {"SyncEmptyIsZero", Cat(n, {"/С", ""}), "О", true, 0, false},
      {"SyncSixteenDigits", Cat(n, {"/С", "FEDCBA9876543210"}), "О", true, 0xFEDCBA9876543210,
       false},
      {"SyncSixteenCyrillicDigits", Cat(n, {"/С", Repeat("Б", 16)}), "О", true, 0xBBBBBBBBBBBBBBBB,
       false},
      {"ImitationCapital", Cat(n, {"/И"}), "О", true, 0, true},
      {"ImitationSmall", Cat(n, {"/и"}), "О", true, 0, true},
      {"ImitationWord", Cat(n, {"/Имитовставка"}), "О", true, 0, true},
      {"ImitationFirst", Cat({"/И"}, n), "О", true, 0, true},
      {"ImitationTwice", Cat(n, {"/И", "/и"}), "О", true, 0, true},
      {"AllLowerCase",
       {"/и", "/с", "аб", "/ф", "г", "/ш", "р", "/к", "key.bin", "/т", "table.bin", "/в", "in.bin",
        "/х", "out.bin"},
       "Г",
       false,
       0xCB,
       true},
      // the later of two values counts
      {"ModeTwice", Cat(n, {"/Ф", "П", "/Ф", "Г"}), "Г", true, 0, false},
      {"DirectionTwice", Cat(n, {"/Ш", "Р", "/Ш", "З"}), "О", true, 0, false},
      {"SyncTwice", Cat(n, {"/С", "5", "/С", "7"}), "О", true, 7, false},
      {"InputTwice", Cat({"/В", "no-such.bin"}, n), "О", true, 0, false},
      {"OutputTwice", Cat({"/Х", "other.bin"}, n), "О", true, 0, false},
  };
}

// Serves the same purpose as the PrintTo for Fault: a failing row is shown by name.
void PrintTo(const Spelling& s, std::ostream* os) {
  *os << s.name;
}

class CliSpelling : public cli::CliFixture, public ::testing::WithParamInterface<Spelling> {};

TEST_P(CliSpelling, SelectsTheSettings) {
  const Spelling& s = GetParam();
  // 45 - 5 is 40 bytes, five whole blocks. Simple replacement refuses other lengths, while the
  // remaining modes get "tail!" added and so run on 45 bytes with an incomplete last block of 5.
  const std::string plain = test::RandomBytes(45 - 5, 2);  // a multiple of 8 for П
  const std::string input = s.mode == "П" ? plain : plain + "tail!";
  Put("in.bin", input);
  test::RunResult r = Run(s.args);
  // The expected bytes come from the reference implementation and not from a stored result, so a
  // row needs only its settings.
  const std::string out = ref::Transform(s.mode, s.encrypt, key, table, input, s.sync);
  // The insert is computed over the plaintext, which is the input when encrypting and the output
  // when decrypting.
  const std::string plaintext = s.encrypt ? input : out;
  EXPECT_EQ(r.out, (s.imitation ? cli::ImitationLine(ref::Imitation(key, table, plaintext))
                                : std::string()) +
                       cli::Done());
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(Exists("out.bin"));
  EXPECT_EQ(Get("out.bin"), out);
  // Comparing the complete directory catches stray files as well: a leftover temporary file, or
  // the "other.bin" that OutputTwice names first and then replaces.
  EXPECT_EQ(Entries(), (std::set<std::string>{"in.bin", "key.bin", "out.bin", "table.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Table, CliSpelling, ::testing::ValuesIn(Spellings()),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ long options

// Each long option gives the very bytes of its switch: the console and the
// output alike, mixed with the switches in one line.
using CliLongOptions = cli::CliFixture;

// Compares two runs with each other instead of with fixed results. A pair that is refused in the
// same way is equal too, which lets a row pass an insert value without knowing the right one for
// the data.
TEST_F(CliLongOptions, GiveTheBytesOfTheirSwitches) {
  const std::string sync = "0123456789ABCDEF";
  struct Case {
    const char* name;
    // Two complete command lines, both run on the same input; the switches give the yardstick for
    // the options.
    Args options, switches;
  };
  const Args n = Names();
  const Case cases[] = {
      {"names",
       {"--key", "key.bin", "--table", "table.bin", "--in", "in.bin", "--out", "out.bin"},
       n},
      {"names with =", {"--key=key.bin", "--table=table.bin", "--in=in.bin", "--out=out.bin"}, n},
      {"names mixed", {"--key", "key.bin", "/Т", "table.bin", "--in=in.bin", "/Х", "out.bin"}, n},
      {"absolute name",
       {"--key", Absolute("key.bin"), "/Т", "table.bin", "/В", "in.bin", "/Х", "out.bin"},
       n},
      {"encrypt", Cat(n, {"--encrypt"}), Cat(n, {"/Ш", "З"})},
      {"decrypt", Cat(n, {"--decrypt"}), Cat(n, {"/Ш", "Р"})},
      {"ecb", Cat(n, {"--mode", "ecb"}), Cat(n, {"/Ф", "П"})},
      {"gamma", Cat(n, {"--mode=gamma"}), Cat(n, {"/Ф", "Г"})},
      {"cfb decrypt", Cat(n, {"--mode", "cfb", "--decrypt"}), Cat(n, {"/Ф", "О", "/Ш", "Р"})},
      {"iv", Cat(n, {"--iv", sync}), Cat(n, {"/С", sync})},
      {"iv with =", Cat(n, {"--mode", "gamma", "--iv=1a"}), Cat(n, {"/Ф", "Г", "/С", "1a"})},
      {"mac", Cat(n, {"--mac"}), Cat(n, {"/И"})},
      {"mac with its value", Cat(n, {"--mac", sync}), Cat(n, {"/И", sync})},
      {"expected mac", Cat(n, {"--expect-mac", sync}), Cat(n, {"/И", sync})},
      {"expected mac with =", Cat(n, {"--expect-mac=" + sync + "."}), Cat(n, {"/И", sync + "."})},
      {"mesh", Cat(n, {"--mesh", "--mode", "gamma"}), Cat(n, {"/П", "/Ф", "Г"})},
      {"magma", Cat(n, {"--magma", "--mode", "ecb"}), Cat(n, {"/М", "/Ф", "П"})},
      {"all",
       {"--decrypt", "--mode=gamma", "--iv", sync, "--mesh", "--mac", "--key", "key.bin", "--table",
        "table.bin", "--in", "in.bin", "--out", "out.bin"},
       Cat(n, {"/Ш", "Р", "/Ф", "Г", "/С", sync, "/П", "/И"})},
  };
  // 2400 bytes, a multiple of 8, because the ecb rows share this input with the others.
  Put("in.bin", test::RandomBytes(8 * 300, 7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the result of the previous row, which would otherwise be read as this row's output if
    // the run wrote none.
    std::filesystem::remove(dir / "out.bin");
    const test::RunResult a = Run(c.switches);
    // The marker stands for an absent file, so "no output" can be compared like any content.
    const std::string expected = Exists("out.bin") ? Get("out.bin") : "(none)";
    // Needed a second time: if the options run wrote nothing, the file of the switches run would
    // still be there and the comparison below would pass.
    std::filesystem::remove(dir / "out.bin");
    const test::RunResult b = Run(c.options);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(Exists("out.bin") ? Get("out.bin") : "(none)", expected);
  }
}

// ------------------------------------------------- the warning about /С

// Digits that read otherwise than they look: one line on the standard
// error, with the Latin capitals they look like; the standard output and the
// file exactly as without it.
using CliSyncWarning = cli::CliFixture;

TEST_F(CliSyncWarning, OnTheStandardErrorOnly) {
  // The tail must have at least two parameters, since the trace prints the second one.
  struct Case {
    Args tail;
    std::uint64_t sync;    // the value the digits have
    std::string capitals;  // empty: no warning
  };
  // Capital Cyrillic digits follow their alphabet, А to Е for ten to fifteen, so "ВЕ" is 0xCF
  // although it looks like BE. The small letters come out 0x20 higher than their capitals: "0f" is
  // 0x2F, and "1е" is 0x10 + 0x2F = 0x3F. For "ab" the sum 0x2A0 + 0x2B is 0x2CB, and the expected
  // 0xCB is its low byte. "АБГД" gives no warning because it has neither small letters nor В or Е.
  const Case cases[] = {
      {{"/С", "0f"}, 0x2F, "0F"},
      {{"--iv", "ab"}, 0xCB, "AB"},
      {{"/с", "аб"}, 0xCB, "AB"},
      {{"/С", "ВЕ"}, 0xCF, "BE"},
      {{"/С", "1е", "/Ф", "Г"}, 0x3F, "1E"},
      {{"/С", "АБГД"}, 0xABDE, ""},
      {{"/С", "0F"}, 0x0F, ""},
      {{"/С", "0f", "/С", "0F"}, 0x0F, ""},  // the later value counts
  };
  // 323 bytes, forty blocks and a rest of 3, which both modes used here accept.
  const std::string input = test::RandomBytes(8 * 40 + 3, 11);
  Put("in.bin", input);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail[1]);
    // The two streams go to separate files, so a warning that strayed onto the standard output
    // would show up in "console" and be absent from "err".
    test::Child child(Cat(Names(), c.tail), dir.path(), dir / "console", dir / "err");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Get("console"), cli::Done());
    // A row selects gamma by ending in "Г"; the others run in the default mode. The row with /С
    // twice also has more than two parameters, so the length alone would not tell them apart.
    const std::string mode = c.tail.size() > 2 && c.tail.back() == "Г" ? "Г" : "О";
    // The warning changes nothing in the encryption: the value used is the one the digits really
    // have, not the one they resemble.
    EXPECT_EQ(Get("out.bin"), ref::Transform(mode, true, key, table, input, c.sync));
    EXPECT_EQ(Get("err"),
              c.capitals.empty()
                  ? ""
                  : Console("Внимание: строчные буквы и кириллические В, Е в синхропосылке имеют "
                            "другие значения, чем похожие заглавные латинские; заглавными "
                            "латинскими она была бы " +
                            c.capitals + ".^"));
  }
}

// ------------------------------------------------------------ /М, parsed

// The parse phase in this process, where the settings it leaves can be
// seen (a run of /М is not what these rows look at): the settings, or the
// console text and status it ends with.
struct Parsed {
  // Stays false when the parser ends through exit, because the assignment in Parse is then
  // skipped. In the same way status stays 0 when exit was not called.
  bool accepted = false;
  std::string out, err;
  int status = 0;
};

// Carries the exit code from ThrowExit to the catch in Parse, which lets the test process outlive
// a refused line.
struct ParseExit {
  int code;
};

// Indexed by file descriptor, so 1 is the standard output and 2 the standard error. Parse empties
// both before each run.
std::string captured[3];

// Stands in for the write call while Parse runs. Descriptors other than 1 and 2 go to the real
// write, and the full length is returned so that the caller sees a complete write and has no rest
// to send again.
ssize_t CaptureWrite(int fd, const void* buffer, size_t n) {
  if (fd != 1 && fd != 2) return ::write(fd, buffer, n);
  captured[fd].append(static_cast<const char*>(buffer), n);
  return static_cast<ssize_t>(n);
}

// A replaced exit must not return to its caller, which would go on parsing after the fault. The
// exception leaves the parser at that point and ends up in Parse.
void ThrowExit(int code) {
  throw ParseExit{code};
}

// Shared by Parse, InitialValue and the test below, and filled anew by the next Parse, so a row
// must be checked before the next one is parsed. Parse itself does not reset it: the row
// DefaultIsFeedback, which follows a gamma row, relies on the parser to start from its defaults.
Настройки settings;

// Takes the arguments as the tests write them, turns them into the command line structure, and
// runs only the parser with exit and write replaced. Whatever the outcome, the calls are restored
// and the parameters released before the result is returned.
Parsed Parse(const Args& args) {
  // The program name takes the first place, as in argv, and is counted in the number of arguments
  // below.
  std::vector<std::u16string> texts{u"gost89"};
  for (const std::string& a : args) texts.push_back(unit::Utf16(a));
  // Collected in a second pass, once texts has stopped growing. A push_back may move the strings,
  // and pointers taken earlier to short ones, which keep their characters inside the object, would
  // then dangle.
  std::vector<const char16_t*> pointers;
  for (const std::u16string& t : texts) pointers.push_back(t.c_str());
  // Holds only a pointer into the local vectors, which therefore have to live until the parameters
  // are cleared at the end.
  ОС::КоманднаяСтрока line;
  line.аргументы = pointers.data();
  line.число = pointers.size();
  EXPECT_TRUE(Параметр::Подготовить(line));
  captured[1].clear();
  captured[2].clear();
  Parsed p;
  // The replacement is made as late as possible, after the parameters are prepared, so that only
  // the parser itself runs with the substituted calls.
  EXPECT_TRUE(ОС::Заменить("exit", &ThrowExit) && ОС::Заменить("write", &CaptureWrite));
  try {
    p.accepted = РазобратьКоманднуюСтроку(settings);
  } catch (const ParseExit& e) {
    p.status = e.code;
  }
  // Reached both after a normal return and after the catch, so neither substitute stays in force
  // for the next row or for another test in this process.
  ОС::ВосстановитьВызовы();
  Параметр::Очистить();
  p.out = captured[1];
  p.err = captured[2];
  return p;
}

// Prints two capital digits for each byte in use, so 8 bytes give 16 characters and a length of 0
// gives the empty string that a MagmaCase expects by default.
std::string InitialValue() {
  std::string hex;
  // Two digits and the terminating zero that snprintf adds.
  char digits[3];
  for (std::size_t i = 0; i < settings.длинаНачального; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", settings.начальное[i]);
    hex += digits;
  }
  return hex;
}

struct MagmaCase {
  const char* name;
  Args args;
  std::string message;  // empty: the line is accepted with the settings below
  // The defaults from here on describe a line with nothing but /М. A row that expects a message
  // can stop after it, since its settings are not looked at.
  char16_t mode = u'О';
  bool magma = true;
  bool mesh = false;
  std::string iv = "";  // the initial value's bytes in hexadecimal
};

TEST(CliMagmaParse, JudgesEveryValueByTheSystemOfTheLine) {
  // 48 digits are 24 bytes, three blocks of 8. The input is in small letters and the expectation
  // in capitals because under /М both cases have the same value, unlike the digits of a /С without
  // it.
  const std::string d48 = Repeat("0123456789abcdef", 3), h48 = Repeat("0123456789ABCDEF", 3);
  // With a "1" in front this makes 17 digits, one more than a block holds; the value is then
  // filled up to two blocks, 15 zeros before the 1.
  const std::string z16(16, '0');
  // The parser has to know about /М before it judges any value. In "/Ф З stray /М" the mode is
  // valid and the stray word is the first fault; without the /М the mode itself is. For gamma at
  // most 8 digits are taken, and they are counted as written: "000000001" is refused in spite of
  // its small value. An empty /С, which means zero without /М, is refused here.
  const MagmaCase cases[] = {
      // /М anywhere on the line, as a switch or a long option
      {"MagmaFirst", {"/М", "/Ф", "З"}, "", u'З'},
      {"MagmaLast", {"/Ф", "З", "/м"}, "", u'З'},
      {"MagmaWord", {"/Ф", "в", "/Магма"}, "", u'В'},
      {"MagmaLong", {"/ф", "В", "--magma"}, "", u'В'},
      {"ModeNamesCbcOfb", {"--mode", "cbc", "--magma"}, "", u'З'},
      {"ModeNameOfb", {"--magma", "--mode=ofb"}, "", u'В'},
      {"SimpleGammaFeedback", {"/М", "/Ф", "Г"}, "", u'Г'},
      {"DefaultIsFeedback", {"/М"}, "", u'О'},
      {"NoMagma", {"/Ф", "Г"}, "", u'Г', false},
      // a value of a switch is no /М
      {"InputNamedMagma", {"/В", "--magma"}, "", u'О', false},
      {"ModeZeWithoutMagma", {"/Ф", "З"}, kBadValue},
      {"ModeVeWithoutMagma", {"/Ф", "В", "/В", "--magma"}, kBadValue},

      // the first fault on the line, /М or not
      {"FaultAfterMagmaMode", {"/Ф", "З", "stray", "/М"}, kOrder},
      {"FaultAfterModeWithout", {"/Ф", "З", "stray"}, kBadValue},
      // /П only with gamma (CTR-ACPKM)
      {"MeshGamma", {"/М", "/Ф", "Г", "/П"}, "", u'Г', true, true},
      {"MeshFeedback", {"/М", "/П"}, kBadValue},
      {"MeshSimple", {"/П", "/Ф", "П", "/М"}, kBadValue},
      {"MeshCbc", {"/М", "/Ф", "З", "--mesh"}, kBadValue},
      {"MeshOfb", {"/М", "/Ф", "В", "/П"}, kBadValue},
      // /С: ordinary hexadecimal, whole blocks with zeros in front
      {"IvCtr", {"/М", "/Ф", "Г", "/С", "12345678"}, "", u'Г', true, false, "0000000012345678"},
      {"IvCtrShort", {"/С", "abc", "/Ф", "Г", "/М"}, "", u'Г', true, false, "0000000000000ABC"},
      {"IvCtrNineDigits", {"/М", "/Ф", "Г", "/С", "123456789"}, kBadValue},
      {"IvCtrNineDigitsBefore", {"/С", "000000001", "/Ф", "Г", "/М"}, kBadValue},
      {"IvSixteen", {"/М", "/С", "FEDCBA9876543210"}, "", u'О', true, false, "FEDCBA9876543210"},
      {"IvSeventeen",
       {"--iv", "1" + z16, "/М", "/Ф", "З"},
       "",
       u'З',
       true,
       false,
       std::string(15, '0') + "1" + z16},
      {"IvFortyEight", {"/М", "/Ф", "В", "/С", d48}, "", u'В', true, false, h48},
      {"IvFortyNine", {"/М", "/С", "1" + d48}, kBadValue},
      {"IvEmpty", {"/М", "/С", ""}, kBadValue},
      {"IvCyrillicDigit", {"/М", "/С", "А"}, kBadDigit},
      {"IvLatinG", {"/М", "/С", "12g"}, kBadDigit},
      {"IvIgnoredInSimple", {"/М", "/Ф", "П", "/С", d48}, "", u'П', true, false, h48},
      // М is a switch letter: an absolute path that begins with it is
      // written otherwise
      {"AbsolutePathWithMe", {"/К", "/Мои/key.bin"}, kOrder},
      {"AbsolutePathWithMeDoubled", {"/К", "//Мои/key.bin", "/М"}, "", u'О'},
  };
  for (const MagmaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.args);
    if (!c.message.empty()) {
      EXPECT_FALSE(p.accepted);
      EXPECT_EQ(p.out, Console(c.message));
      EXPECT_EQ(p.status, 1);
      // After a refusal the settings have no defined content to compare.
      continue;
    }
    // Stops the test at the first line refused by mistake and shows the parser's message, since
    // the settings compared below would mean nothing.
    ASSERT_TRUE(p.accepted) << p.out;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");  // no warning under /М, whatever the digits
    EXPECT_EQ(settings.типШифрования, c.mode);
    EXPECT_EQ(settings.магма, c.magma);
    EXPECT_EQ(settings.преобразование, c.mesh);
    EXPECT_EQ(InitialValue(), c.iv);
  }
}

// ------------------------------------------------------- parameter limit

class CliParameterLimit : public cli::CliFixture {
 protected:
  // 19 bytes, two blocks and a rest of 3, which suits the default feedback mode that these lines
  // use.
  void SetUp() override { Put("in.bin", test::RandomBytes(19, 3)); }
  // The names (8 parameters) and `n` times /И.
  static Args Imitations(int n) {
    // Repeating /И is harmless, so it can fill a line to any length: the total is 8 + n
    // parameters.
    Args a = Names();
    for (int i = 0; i < n; ++i) a.push_back("/И");
    return a;
  }
};

// The 29th parameter is the last one the line may hold, and it counts.
TEST_F(CliParameterLimit, TheTwentyNinthParameterIsSeen) {
  const std::string input = Get("in.bin");
  // 8 + 19 + 2 is exactly 29, with the Р in the last place. If it were lost, /Ш would be left
  // without its value and the run would end in an order fault instead of decrypting.
  test::RunResult r = Run(Cat(Imitations(19), {"/Ш", "Р"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, Get("out.bin"))) + cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get("out.bin"), ref::Cfb(key, table, input, 0, true));
}

// A line of more is refused whole, whatever stands beyond the 29th.
TEST_F(CliParameterLimit, MoreThanTwentyNineAreRefused) {
  // The lines hold 30 or 31 parameters. Each must give kBadValue, although a stray word would
  // otherwise be an order fault and "zz" a bad digit, so the count is judged first. In "switch cut
  // from its value" the 29th parameter is /Ф and the 30th its value: a parser that merely dropped
  // the excess would report a waiting switch.
  const std::vector<std::pair<const char*, Args>> cases = {
      {"a thirtieth /И", Imitations(22)},
      {"stray value", Cat(Imitations(21), {"stray"})},
      {"mode switch", Cat(Imitations(21), {"/Ф", "Г"})},
      {"switch cut from its value", Cat(Imitations(20), {"/Ф", "Г"})},
      {"bad sync", Cat(Imitations(21), {"/С", "zz"})},
      {"overlong parameter", Cat(Imitations(21), {std::string(5000, 'x')})},
  };
  for (const auto& [what, args] : cases) {
    SCOPED_TRACE(what);
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, Console(kBadValue));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// ---------------------------------------------------------- missing names

using CliMissingName = cli::CliFixture;

TEST_F(CliMissingName, ReportsTheFileAsMissing) {
  Put("in.bin", test::RandomBytes(16, 4));
  // A name that was not given ends in the same message as a name that does not exist. The line
  // with /И alone passes the parser, because /И needs no value, and fails only for want of files.
  // In the last row the empty name replaces the good key name given before it. The 16 bytes of
  // input suit every mode, so its length cannot be the fault.
  const std::vector<std::pair<const char*, Args>> cases = {
      {"no key", {"/Т", "table.bin", "/В", "in.bin", "/Х", "out.bin"}},
      {"no table", {"/К", "key.bin", "/В", "in.bin", "/Х", "out.bin"}},
      {"no input", {"/К", "key.bin", "/Т", "table.bin", "/Х", "out.bin"}},
      {"no input, simple", {"/К", "key.bin", "/Т", "table.bin", "/Х", "out.bin", "/Ф", "П"}},
      {"no input, gamma", {"/К", "key.bin", "/Т", "table.bin", "/Х", "out.bin", "/Ф", "Г"}},
      {"neither key nor table", {"/В", "in.bin", "/Х", "out.bin"}},
      {"only a switch without value", {"/И"}},
      {"empty key name", Cat(Names(), {"/К", ""})},
  };
  for (const auto& [what, args] : cases) {
    SCOPED_TRACE(what);
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, Console(kNoFile));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// An output name that was never given names nothing that can be created.
TEST_F(CliMissingName, OutputCannotBeOpened) {
  Put("in.bin", test::RandomBytes(16, 5));
  for (const char* mode : cli::kModes) {
    SCOPED_TRACE(mode);
    // /И is given too, and the exact comparison below shows that no insert is printed when the
    // output cannot be opened.
    test::RunResult r = Run({"/К", "key.bin", "/Т", "table.bin", "/В", "in.bin", "/Ф", mode, "/И"});
    // The message is written out here instead of taken from a constant, which also pins its
    // wording and the line break in front of it.
    EXPECT_EQ(r.out, Console("^Ошибка: невозможно открыть файл для письма.^"));
    EXPECT_EQ(r.status, 1);
    // The directory must hold just the files put there beforehand, so a file created under some
    // substitute name would be noticed.
    EXPECT_EQ(Entries(), (std::set<std::string>{"in.bin", "key.bin", "table.bin"}));
  }
}

}  // namespace
