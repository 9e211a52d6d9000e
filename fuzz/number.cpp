// The synchro-message number: texts of up to 16 units. A text made only of
// digits is read without a message; one with any other unit prints
// "Неопознанный знак в числе." and ends with status 1; a text of plain
// hexadecimal digits (0-9, A-F) has the value that any hexadecimal reader
// gives it.
#include <cstdlib>

#include "cli/cli.h"
#include "fuzz/harness.h"

namespace {

bool Digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') ||
         (c >= u'А' && c <= u'Е') || (c >= u'а' && c <= u'е');
}

bool Plain(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string refused = [] {
    fuzz::Intercept();
    return fuzz::Printed(сообщение::НеопознанныйЗнак);
  }();
  std::u16string text = fuzz::Units(data, size);
  if (text.size() > 16) text.resize(16);
  std::u16string::size_type end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  bool digits = true, plain = true;
  for (char16_t c : text) {
    digits = digits && Digit(c);
    plain = plain && Plain(c);
  }
  fuzz::Console().clear();
  // Exactly as long as the text, so that a read past its end is caught.
  auto* copy = new char16_t[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = 0;
  int code = -1;
  std::int64_t value = 0;
  try {
    value = ВЧисло(copy);
  } catch (const fuzz::Exit& e) {
    code = e.code;
  }
  delete[] copy;
  if (digits) {
    fuzz::Expect(code == -1 && fuzz::Console().empty(), "a text of digits was refused");
  } else {
    fuzz::Expect(code == 1, "a text with a non-digit was not refused with status 1");
    fuzz::Expect(fuzz::Console() == refused, "a refused number printed another text");
  }
  if (plain) {
    std::string ascii(text.begin(), text.end());
    std::uint64_t want = ascii.empty() ? 0 : std::strtoull(ascii.c_str(), nullptr, 16);
    fuzz::Expect(static_cast<std::uint64_t>(value) == want, "a hexadecimal text misread");
  }
  return 0;
}
