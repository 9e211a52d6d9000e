/*
 * Converts text between UTF-8 and 16-bit units, one code point at a time, keeping no state between
 * calls. Both directions count the whole result even when little or nothing is stored, so a caller
 * can measure before converting. Bytes that do not decode travel as single units which the way
 * back recognises.
 */
#include "os/utf8.h"

namespace Юникод {

std::size_t ИзUtf8(const char* байты, char16_t* куда) {
  std::size_t n = 0;
  auto единица = [&](char32_t е) {
    if (куда != nullptr) куда[n] = static_cast<char16_t>(е);
    ++n;
  };
  const auto* б = reinterpret_cast<const unsigned char*>(байты);
  while (*б != 0) {
    unsigned c = б[0];
    // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so they get
    // length 0, like stray continuation bytes.
    int длина = c < 0x80                   ? 1
                : (c >= 0xC2 && c <= 0xDF) ? 2
                : (c >= 0xE0 && c <= 0xEF) ? 3
                : (c >= 0xF0 && c <= 0xF4) ? 4
                                           : 0;
    char32_t код = длина == 1 ? c : длина == 2 ? c & 0x1F : длина == 3 ? c & 0x0F : c & 0x07;
    bool верно = длина > 0;
    // The terminating zero is no continuation byte, so a sequence cut short stops here before
    // anything past the end is read.
    for (int i = 1; верно && i < длина; ++i) {
      if ((б[i] & 0xC0) != 0x80)
        верно = false;
      else
        код = (код << 6) | (б[i] & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not valid UTF-8.
    if (верно && ((длина == 3 && код < 0x800) || (длина == 4 && код < 0x10000) ||
                  (код >= 0xD800 && код <= 0xDFFF) || код > 0x10FFFF))
      верно = false;
    if (!верно) {
      // Only one byte is consumed, so the next is judged afresh: E2 82 at the end gives DCE2,
      // DC82.
      единица(0xDC00 + c);
      ++б;
      continue;
    }
    if (код >= 0x10000) {
      // U+1F600 leaves 0xF600, giving D83D and DE00.
      код -= 0x10000;
      единица(0xD800 + (код >> 10));
      единица(0xDC00 + (код & 0x3FF));
    } else {
      единица(код);
    }
    б += длина;
  }
  if (куда != nullptr) куда[n] = 0;
  return n;
}

std::size_t ВUtf8(const char16_t* текст, char* куда, std::size_t ёмкость) {
  std::size_t n = 0;
  auto байт = [&](char32_t b) {
    // One byte stays free for the terminator; a result of at least ёмкость means the text was cut.
    if (n + 1 < ёмкость) куда[n] = static_cast<char>(b);
    ++n;
  };
  for (const char16_t* з = текст; *з != 0; ++з) {
    char32_t код = *з;
    if (код >= 0xDC80 && код <= 0xDCFF) {  // an escaped byte
      байт(код - 0xDC00);
      continue;
    }
    if (код >= 0xD800 && код <= 0xDBFF && з[1] >= 0xDC00 && з[1] <= 0xDFFF) {
      код = 0x10000 + ((код - 0xD800) << 10) + (з[1] - 0xDC00);
      ++з;
    }
    if (код < 0x80) {
      байт(код);
    } else if (код < 0x800) {
      байт(0xC0 | (код >> 6));
      байт(0x80 | (код & 0x3F));
    } else if (код < 0x10000) {
      байт(0xE0 | (код >> 12));
      байт(0x80 | ((код >> 6) & 0x3F));
      байт(0x80 | (код & 0x3F));
    } else {
      байт(0xF0 | (код >> 18));
      байт(0x80 | ((код >> 12) & 0x3F));
      байт(0x80 | ((код >> 6) & 0x3F));
      байт(0x80 | (код & 0x3F));
    }
  }
  if (ёмкость > 0) куда[n < ёмкость ? n : ёмкость - 1] = 0;
  return n;
}

}  // namespace Юникод
