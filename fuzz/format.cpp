// Formatted console text: Текст::ИзЧЦел with any format and any four
// numbers, then Вывод::Цепь of the result. The result stays within its
// capacity and is terminated whenever it is shorter, and printing it writes
// at most two bytes for each character (a line break is two).
#include <cstring>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool intercepted = (fuzz::Intercept(), true);
  (void)intercepted;
  if (size < 32) return 0;
  std::int64_t numbers[4];
  std::memcpy(numbers, data, sizeof numbers);
  std::u16string format = fuzz::Units(data + 32, size - 32);
  std::u16string::size_type end = format.find(u'\0');
  if (end != std::u16string::npos) format.resize(end);
  auto* copy = new char16_t[format.size() + 1];
  format.copy(copy, format.size());
  copy[format.size()] = 0;
  // Exactly the capacity, so that a write past it is caught.
  auto* result = new char16_t[Текст::ЁмкостьЧЦел];
  std::size_t length = Текст::ИзЧЦел(result, copy, numbers[0], numbers[1], numbers[2], numbers[3]);
  fuzz::Expect(length <= Текст::ЁмкостьЧЦел, "a result past its capacity");
  if (length < Текст::ЁмкостьЧЦел) fuzz::Expect(result[length] == 0, "a short result unterminated");
  fuzz::Console().clear();
  Вывод::Цепь(result, length);
  fuzz::Expect(fuzz::Console().size() <= 2 * length, "more console bytes than characters allow");
  delete[] result;
  delete[] copy;
  return 0;
}
