// The system's own splitter of a whole command line (the Windows build's):
// any text gives at most Параметр::Наибольшее parameters, each read back
// whole with room enough and reported as cut when the room is short.
#include "fuzz/harness.h"
#include "services/params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line = fuzz::Units(data, size);
  std::u16string::size_type end = line.find(u'\0');
  if (end != std::u16string::npos) line.resize(end);
  auto* copy = new char16_t[line.size() + 1];
  line.copy(copy, line.size());
  copy[line.size()] = 0;
  Параметр::Подготовить(copy);
  delete[] copy;
  fuzz::Expect(Параметр::всего >= 0 && Параметр::всего <= Параметр::Наибольшее,
               "more parameters than the list holds");
  std::size_t total = 0;
  for (int i = 0; i < Параметр::всего; ++i) {
    std::u16string whole(line.size() + 1, u'\xFFFF');
    fuzz::Expect(Параметр::Текст(i, whole.data(), whole.size()),
                 "a parameter longer than its line");
    std::size_t length = whole.find(u'\0');
    fuzz::Expect(length != std::u16string::npos, "a parameter without its terminator");
    total += length;
    char16_t one[1] = {u'x'};
    fuzz::Expect(Параметр::Текст(i, one, 1) == (length == 0) && one[0] == 0,
                 "a cut parameter not reported, or not terminated");
  }
  fuzz::Expect(total <= line.size(), "parameters longer than their line");
  char16_t outside[4] = {u'x', u'x', u'x', u'x'};
  fuzz::Expect(Параметр::Текст(Параметр::всего, outside, 4) && outside[0] == 0,
               "a number past the list does not give the empty text");
  return 0;
}
