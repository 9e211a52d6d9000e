// ВЧисло: the /С value, hexadecimal digits read from the right, two to a byte;
// ВНачальное: the /С value under /М, ordinary hexadecimal in whole blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// Each text ends the process in `parse` with the message of a character
// that is no digit and status 1.
template <typename Parse>
void ExpectBadDigit(const std::vector<const char16_t*>& texts, Parse parse) {
  test::TempDir dir;
  const std::string out = (dir / "out").string();
  const std::string message = test::Cp866("Неопознанный знак в числе.");
  for (const char16_t* text : texts) {
    SCOPED_TRACE(unit::Utf8(text));
    EXPECT_EXIT(
        {
          unit::RedirectStdout(out);
          parse(text);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(test::ReadFile(out), message);
  }
}

TEST(NumberDeathTest, RejectsNonDigitsWithMessageAndStatus1) {
  // Cyrillic С, signs, blanks, x, and the neighbours of every digit range:
  // "/" ":" "@" "G" "`" "g", U+040F before А, Ж after Е, Я before а, ж after е.
  ExpectBadDigit({u"С", u"1g", u"0x10", u"-1", u"1 2", u"+", u"/", u":", u"@", u"G", u"`", u"g",
                  u"\u040F", u"Ж", u"Я", u"ж"},
                 [](const char16_t* text) { ВЧисло(text); });
}

// The bytes as hexadecimal text, to compare and to show.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

TEST(InitialValue, WholeBlocksWithZerosInFront) {
  const std::pair<const char16_t*, std::string> cases[] = {
      {u"1", "0000000000000001"},
      {u"12345678", "0000000012345678"},
      {u"abcdef", "0000000000ABCDEF"},  // small letters are ordinary digits here
      {u"aBcD", "000000000000ABCD"},
      {u"FEDCBA9876543210", "FEDCBA9876543210"},
      {u"1FEDCBA9876543210", "0000000000000001FEDCBA9876543210"},
      {u"1234567890abcdef234567890abcdef1", "1234567890ABCDEF234567890ABCDEF1"},
      {u"1234567890abcdef234567890abcdef134567890abcdef12",
       "1234567890ABCDEF234567890ABCDEF134567890ABCDEF12"},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(unit::Utf8(text));
    std::uint8_t value[24];
    std::memset(value, 0xEE, sizeof value);
    const std::size_t n = ВНачальное(text, value);
    EXPECT_EQ(Hex(value, n), bytes);
  }
}

TEST(InitialValueDeathTest, RejectsNonDigitsWithMessageAndStatus1) {
  // Cyrillic letters are no digits here, neither are the neighbours of the
  // digit ranges.
  ExpectBadDigit({u"А", u"12Е", u"1g", u"G", u"/", u":", u"@", u"`", u" 1", u"0x1"},
                 [](const char16_t* text) {
                   std::uint8_t value[24];
                   ВНачальное(text, value);
                 });
}

}  // namespace
