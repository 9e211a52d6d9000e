// ВЧисло: the /С value, hexadecimal digits read from the right, two to a byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/cli.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

struct NumberCase {
  const char16_t* text;
  std::uint64_t value;
};

TEST(Number, ConvertsDigits) {
  const NumberCase cases[] = {
      {u"", 0},
      {u"0", 0},
      {u"0000000000000000", 0},
      {u"FF", 255},
      {u"100", 256},
      {u"8", 8},
      {u"0123456789ABCDEF", 0x0123456789ABCDEFull},
      {u"FFFFFFFFFFFFFFFF", ~0ull},
      {u"8000000000000000", 0x8000000000000000ull},
      {u"ABC", 0xABC},  // the leading digit makes its byte alone
      {u"10000", 0x10000},
      // Latin and Cyrillic capitals.
      {u"AB", 171},
      {u"АБ", 171},
      {u"ВЕ", 0xCF},  // Cyrillic В is 12 and Е is 15, not look-alikes of B and E
      {u"ГД", 0xDE},
      // Small letters count 42 to 47: in the high place of a byte they act like
      // capitals, in the low place they add 32 to the byte, modulo 256.
      {u"ab", 203},
      {u"Ab", 203},
      {u"аб", 203},
      {u"aB", 171},
      {u"a", 42},
      {u"е", 47},
      {u"a0", 0xA0},
      {u"fa", 0x1A},
      {u"ffffffffffffffff", 0x1F1F1F1F1F1F1F1Full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unit::Utf8(c.text));
    EXPECT_EQ(static_cast<std::uint64_t>(ВЧисло(c.text)), c.value);
  }
}

TEST(NumberDeathTest, RejectsNonDigitsWithMessageAndStatus1) {
  // Cyrillic С, signs, blanks, x, and the neighbours of every digit range:
  // "/" ":" "@" "G" "`" "g", U+040F before А, Ж after Е, Я before а, ж after е.
  const char16_t* cases[] = {u"С", u"1g", u"0x10", u"-1", u"1 2",    u"+", u"/", u":",
                             u"@", u"G",  u"`",    u"g",  u"\u040F", u"Ж", u"Я", u"ж"};
  test::TempDir dir;
  const std::string out = (dir / "out").string();
  const std::string message = test::Cp866("Неопознанный знак в числе.");
  for (const char16_t* text : cases) {
    SCOPED_TRACE(unit::Utf8(text));
    EXPECT_EXIT(
        {
          unit::RedirectStdout(out);
          ВЧисло(text);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(test::ReadFile(out), message);
  }
}

}  // namespace
