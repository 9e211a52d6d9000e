// Console text: code page 866 bytes, "^" and "~" in console strings, and the
// formatter behind Вывод::ЧЦел.

#include "services/console.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit_support.h"

namespace {

// One character through iconv, the reference for code page 866: the byte it
// becomes, or -1 when the code page lacks it.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts `in`; false when iconv refuses it.
  bool Convert(std::string in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.assign(16, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return false;
    out.resize(out.size() - dst_left);
    return true;
  }

 private:
  iconv_t cd_;
};

std::string Utf16Le(char16_t c) {
  return {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
}

TEST(Console, UpperHalfMatchesCodePage866) {
  Iconv to_unicode("UTF-16LE", "CP866");
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    std::string unicode;
    ASSERT_TRUE(to_unicode.Convert(std::string(1, static_cast<char>(byte)), unicode));
    ASSERT_EQ(unicode.size(), 2u);
    const auto c = static_cast<char16_t>(static_cast<unsigned char>(unicode[0]) |
                                         static_cast<unsigned char>(unicode[1]) << 8);
    EXPECT_EQ(Знак::издос[byte - 0x80], c);
    EXPECT_EQ(static_cast<std::uint8_t>(Знак::ВДос(c)), byte);
  }
  EXPECT_EQ(Знак::издос[128], 0);
}

TEST(Console, EveryCharacterMapsAsIconvDoes) {
  // ASCII stands for itself, control characters included; everything else is
  // its code page 866 byte, or 0 when the code page lacks it.
  Iconv to_dos("CP866", "UTF-16LE");
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    std::string dos;
    int expected = 0;
    if (c >= 0xD800 && c <= 0xDFFF)
      expected = 0;  // a lone surrogate is no character of the code page
    else if (to_dos.Convert(Utf16Le(static_cast<char16_t>(c)), dos) && dos.size() == 1)
      expected = static_cast<unsigned char>(dos[0]);
    if (c < 0x80) {
      ASSERT_EQ(expected, static_cast<int>(c));
    }
    ASSERT_EQ(static_cast<std::uint8_t>(Знак::ВДос(static_cast<char16_t>(c))), expected)
        << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(Знак::ВДос(u'\u20AC'), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(Знак::ВДос(u'ё')), 0xF1);
  EXPECT_EQ(static_cast<std::uint8_t>(Знак::ВДос(u'А')), 0x80);
  EXPECT_EQ(static_cast<std::uint8_t>(Знак::ВДос(u'я')), 0xEF);
}

struct PrintCase {
  std::u16string text;
  std::string bytes;
};

TEST(Console, PrintsConsoleStrings) {
  const PrintCase cases[] = {
      {u"", ""},
      {u"^", "\r\n"},
      {u"^^", "\r\n\r\n"},
      {u"a^b", "a\r\nb"},
      {u"~^", "^"},
      {u"~~", "~"},
      {u"~~^", "~\r\n"},
      {u"~a", "a"},
      {u"a~", "a"},
      {u"~", ""},
      {u"Имитовставка: ", "\x88\xAC\xA8\xE2\xAE\xA2\xE1\xE2\xA0\xA2\xAA\xA0\x3A\x20"},
      {u"ё€\t", std::string("\xF1\x00\t", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unit::Utf8(c.text));
    EXPECT_EQ(unit::CaptureStdout([&] { Вывод::Цепь(c.text.c_str()); }), c.bytes);
  }
}

TEST(Console, PrintsNoFurtherThanCapacity) {
  // No terminator: the whole capacity is printed and nothing after it.
  const char16_t full[4] = {u'a', u'^', u'Ж', u'z'};
  EXPECT_EQ(unit::CaptureStdout([&] { Вывод::Цепь(full, 3); }), "a\r\n\x86");
  EXPECT_EQ(unit::CaptureStdout([&] { Вывод::Цепь(full, 4); }), "a\r\n\x86z");
  // A terminator within the capacity still ends the string.
  const char16_t short_text[3] = {u'a', 0, u'b'};
  EXPECT_EQ(unit::CaptureStdout([&] { Вывод::Цепь(short_text, 3); }), "a");
}

TEST(Console, PrintsImitationInsertLine) {
  const std::string prefix = "\x88\xAC\xA8\xE2\xAE\xA2\xE1\xE2\xA0\xA2\xAA\xA0\x3A\x20";
  const struct {
    std::int64_t value;
    std::string digits;
  } cases[] = {
      {0, "0000000000000000"},
      {255, "00000000000000FF"},
      {-1, "FFFFFFFFFFFFFFFF"},
      {std::numeric_limits<std::int64_t>::min(), "8000000000000000"},
      {static_cast<std::int64_t>(0xFEDCBA9876543210ull), "FEDCBA9876543210"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(unit::CaptureStdout([&] { Вывод::ЧЦел(u"Имитовставка: %.16x.^", c.value, 0, 0, 0); }),
              prefix + c.digits + ".\r\n");
  }
}

TEST(Console, FormattedTextIsAConsoleString) {
  // "^" and "~" act as in any console string, also when an argument made them.
  EXPECT_EQ(unit::CaptureStdout([] { Вывод::ЧЦел(u"%c~%c%c", '^', '^', '~', 0); }), "\r\n^");
  // A result cut at 200 characters is printed whole and no further.
  std::u16string format(150, u'a');
  format += u"%60x";
  EXPECT_EQ(unit::CaptureStdout([&] { Вывод::ЧЦел(format.c_str(), 1, 0, 0, 0); }),
            std::string(150, 'a') + std::string(50, ' '));
}

struct FormatCase {
  std::u16string format;
  std::int64_t args[4];
  std::string text;
};

TEST(Console, FormatsIntegers) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const FormatCase cases[] = {
      {u"%.16x", {0}, "0000000000000000"},
      {u"%.16x", {255}, "00000000000000FF"},
      {u"%.16x", {-1}, "FFFFFFFFFFFFFFFF"},
      {u"%.16x", {kMin}, "8000000000000000"},
      {u"%.16x", {static_cast<std::int64_t>(0x8000000000000001ull)}, "8000000000000001"},
      {u"%.16x", {0x0123456789ABCDEF}, "0123456789ABCDEF"},
      {u"%x", {0}, "0"},
      {u"%x", {0xABCDEF}, "ABCDEF"},
      {u"%X", {255}, "FF"},  // the letter in either case, the digits capital
      {u"%4x", {255}, "  FF"},
      {u"%-4x|", {255}, "FF  |"},
      {u"%1x", {0x1234}, "1234"},
      {u"%.2x", {0x1234}, "1234"},
      {u"%8.4x", {255}, "    00FF"},
      {u"%-8.4x|", {255}, "00FF    |"},
      {u"%.40x", {1}, std::string(30, '0') + "1"},  // precision at most 31
      {u"%.0x", {7}, "7"},
      // Arguments in order; a directive after the fourth reuses the fourth.
      {u"%x %x %x %x", {1, 2, 3, 4}, "1 2 3 4"},
      {u"%x%x%x%x%x", {1, 2, 3, 4}, "12344"},
      // Other characters, "^" and "~" included, are copied unchanged.
      {u"Имитовставка: %.16x.^", {0xAB}, "Имитовставка: 00000000000000AB.^"},
      {u"a~^b", {0}, "a~^b"},
      {u"100%% %x", {5}, "100% 5"},
      {u"%d", {-42}, "-42"},
      {u"%5d|%-5d|", {42, -7}, "   42|-7   |"},
      {u"%d", {kMin}, "-9223372036854775808"},
      {u"%c", {u'Ж'}, "Ж"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(unit::Utf8(c.format));
    char16_t text[Текст::ЁмкостьЧЦел];
    std::size_t length =
        Текст::ИзЧЦел(text, c.format.c_str(), c.args[0], c.args[1], c.args[2], c.args[3]);
    ASSERT_LT(length, Текст::ЁмкостьЧЦел);
    EXPECT_EQ(text[length], 0);
    EXPECT_EQ(unit::Utf8(std::u16string(text, length)), c.text);
  }
}

TEST(Console, CutsFormattedTextAt200Characters) {
  constexpr std::size_t kCap = Текст::ЁмкостьЧЦел;
  const struct {
    std::u16string format;
    std::size_t length;
    std::u16string text;
  } cases[] = {
      {std::u16string(199, u'a'), 199, std::u16string(199, u'a')},
      {std::u16string(200, u'a'), 200, std::u16string(200, u'a')},
      {std::u16string(250, u'a'), 200, std::u16string(200, u'a')},
      {std::u16string(190, u'b') + u"%.16x", 200, std::u16string(190, u'b') + u"0000000000"},
      {u"%250x", 200, std::u16string(200, u' ')},
      {u"%-250x", 200, u"F" + std::u16string(199, u' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.size());
    // Room beyond the capacity, to see that nothing is written there.
    char16_t text[kCap + 16];
    std::fill(std::begin(text), std::end(text), u'#');
    std::size_t length = Текст::ИзЧЦел(text, c.format.c_str(), 15, 0, 0, 0);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(unit::Utf8({text, length}), unit::Utf8(c.text));
    if (length < kCap) {
      EXPECT_EQ(text[length], 0);
    }
    for (std::size_t i = kCap; i < std::size(text); ++i) ASSERT_EQ(text[i], u'#') << i;
  }
}

}  // namespace
