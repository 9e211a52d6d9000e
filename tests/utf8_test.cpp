// The POSIX layer's UTF-8: names and text to 16-bit units and back. Valid
// forms of every length, the bytes that are no valid UTF-8 (each kept as
// one escaped unit, so that the name comes back unchanged), units that have
// no escaped byte, and the room the way back is given.
#include "os/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::u16string units;
};

// Every case comes back to its bytes unchanged.
const std::vector<Case> kCases = {
    {"empty", "", u""},
    {"ASCII", "a.txt", u"a.txt"},
    {"two-byte form", "\xD0\x96\xD1\x8F", u"\u0416\u044F"},
    {"three-byte form", "\xE2\x82\xAC\xEF\xBF\xBD", u"\u20AC\uFFFD"},
    {"four-byte form to a surrogate pair", "\xF0\x9F\x98\x80",
     std::u16string{char16_t{0xD83D}, char16_t{0xDE00}}},
    {"the last code point", "\xF4\x8F\xBF\xBF", std::u16string{char16_t{0xDBFF}, char16_t{0xDFFF}}},
    {"a byte that begins nothing", "a\xFFz", std::u16string{u'a', char16_t{0xDCFF}, u'z'}},
    {"a continuation byte alone", "\x80", std::u16string{char16_t{0xDC80}}},
    {"a form cut short", "\xD0Z", std::u16string{char16_t{0xDCD0}, u'Z'}},
    {"a form cut by the end", "\xE2\x82", std::u16string{char16_t{0xDCE2}, char16_t{0xDC82}}},
    {"overlong two-byte form", "\xC0\x80", std::u16string{char16_t{0xDCC0}, char16_t{0xDC80}}},
    {"overlong three-byte form", "\xE0\x80\x80",
     std::u16string{char16_t{0xDCE0}, char16_t{0xDC80}, char16_t{0xDC80}}},
    {"an encoded surrogate", "\xED\xA0\x80",
     std::u16string{char16_t{0xDCED}, char16_t{0xDCA0}, char16_t{0xDC80}}},
    {"above U+10FFFF", "\xF4\x90\x80\x80",
     std::u16string{char16_t{0xDCF4}, char16_t{0xDC90}, char16_t{0xDC80}, char16_t{0xDC80}}},
};

std::u16string FromUtf8(const std::string& bytes) {
  const std::size_t n = Юникод::ИзUtf8(bytes.c_str(), nullptr);
  std::u16string units(n + 1, u'?');
  EXPECT_EQ(Юникод::ИзUtf8(bytes.c_str(), units.data()), n);
  EXPECT_EQ(units[n], 0);
  units.resize(n);
  return units;
}

std::string ToUtf8(const std::u16string& units) {
  const std::size_t n = Юникод::ВUtf8(units.c_str(), nullptr, 0);
  std::string bytes(n + 1, '?');
  EXPECT_EQ(Юникод::ВUtf8(units.c_str(), bytes.data(), bytes.size()), n);
  EXPECT_EQ(bytes[n], 0);
  bytes.resize(n);
  return bytes;
}

TEST(Utf8, BytesToUnitsAndBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FromUtf8(c.bytes), c.units);
    EXPECT_EQ(ToUtf8(c.units), c.bytes);
  }
}

// Units that no valid UTF-8 gives: a surrogate without its pair, and one
// below the escaped bytes, leave as the three bytes of their code.
TEST(Utf8, UnitsWithoutAnEscapedByte) {
  const struct {
    const char* what;
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {"a high surrogate alone", std::u16string{char16_t{0xD800}, u'z'}, "\xED\xA0\x80z"},
      {"a high surrogate at the end", std::u16string{char16_t{0xDBFF}}, "\xED\xAF\xBF"},
      {"a low surrogate alone", std::u16string{char16_t{0xDC00}}, "\xED\xB0\x80"},
      {"below the escaped bytes", std::u16string{char16_t{0xDC7F}}, "\xED\xB1\xBF"},
      {"above them", std::u16string{char16_t{0xDD00}}, "\xED\xB4\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToUtf8(c.units), c.bytes);
  }
}

// The way back writes what fits with its terminator and tells the length
// of the whole form, so that a name too long for its buffer is known as one.
TEST(Utf8, ByteRoomIsKept) {
  const std::u16string name = u"\u0416z";  // 3 bytes
  const struct {
    std::size_t room;
    std::string written;
  } cases[] = {{4, "\xD0\x96z"}, {3, "\xD0\x96"}, {2, "\xD0"}, {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(Юникод::ВUtf8(name.c_str(), buffer, c.room), 3u);
    EXPECT_EQ(std::string(buffer), c.written);
    EXPECT_EQ(buffer[c.room], '#');  // nothing past the room
  }
  char untouched = '#';
  EXPECT_EQ(Юникод::ВUtf8(name.c_str(), &untouched, 0), 3u);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
