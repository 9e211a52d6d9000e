// The command-line splitter and the parameter list read by number.

#include "services/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit_support.h"

namespace {

// Every parameter of the list, as UTF-8.
std::vector<std::string> List() {
  std::vector<std::string> list;
  for (int i = 0; i < Параметр::всего; ++i) {
    char16_t buffer[1024];
    EXPECT_TRUE(Параметр::Текст(i, buffer, std::size(buffer)));
    list.push_back(unit::Utf8(buffer));
  }
  return list;
}

// Splits `line` and reads every parameter back.
std::vector<std::string> Split(const std::u16string& line) {
  Параметр::Подготовить(line.c_str());
  return List();
}

struct SplitCase {
  std::u16string line;
  std::vector<std::string> params;
};

TEST(Params, SplitsCommandLines) {
  const SplitCase cases[] = {
      {u"prog a b", {"prog", "a", "b"}},
      {u"prog   a     b", {"prog", "a", "b"}},
      {u"prog a b   ", {"prog", "a", "b"}},
      {u"   prog a", {"prog", "a"}},
      {u"prog", {"prog"}},
      {u"", {}},
      {u"   ", {}},
      // Commas separate like blanks; two in a row enclose an empty parameter.
      {u"prog a,b", {"prog", "a", "b"}},
      {u"prog a , b", {"prog", "a", "b"}},
      {u"prog a, b", {"prog", "a", "b"}},
      {u"prog a,,b", {"prog", "a", "", "b"}},
      {u"prog a , , b", {"prog", "a", "", "b"}},
      {u"prog ,a", {"prog", "a"}},  // one comma after the blanks is a separator
      {u"prog a,", {"prog", "a"}},
      // Quotes group blanks and commas; the other kind of quote is ordinary inside.
      {u"prog 'a b' 'x y'", {"prog", "a b", "x y"}},
      {u"prog \"a b\" \"x y\"", {"prog", "a b", "x y"}},
      {u"prog \"it's\"", {"prog", "it's"}},
      {u"prog 'say \"hi\"'", {"prog", "say \"hi\""}},
      {u"prog 'a,b' c", {"prog", "a,b", "c"}},
      {u"prog ''", {"prog", ""}},
      {u"prog \"\"", {"prog", ""}},
      {u"prog '' x", {"prog", "", "x"}},
      // The character after a closing quote begins the next parameter.
      {u"prog 'a b'z", {"prog", "a b", "z"}},
      {u"prog 'a''b'", {"prog", "a", "b"}},
      // A quote inside an unquoted word: the opening quote stays, and the
      // closing one opens the next parameter, quoted to the end of the line.
      {u"prog ab'x y'", {"prog", "ab'x y", ""}},
      {u"prog ab\"x y\" c", {"prog", "ab\"x y", " c"}},
      // An unclosed quote runs to the end of the line.
      {u"prog 'a b", {"prog", "a b"}},
      {u"prog a'b c", {"prog", "a'b c"}},
      // Only U+0020 is a blank.
      {u"prog a\tb", {"prog", "a\tb"}},
      {u"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {u"prog /К ключ.bin", {"prog", "/К", "ключ.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line «" + unit::Utf8(c.line) + "»");
    EXPECT_EQ(Split(c.line), c.params);
  }
}

// Thirty are kept; a line with more says so, whatever separates the rest.
TEST(Params, KeepsAtMostThirtyParametersAndSaysWhenThereWereMore) {
  std::u16string line = u"prog";
  for (int i = 1; i < 40; ++i) line += u" p" + unit::Utf16(std::to_string(i));
  std::vector<std::string> params = Split(line);
  ASSERT_EQ(params.size(), 30u);
  EXPECT_EQ(params.front(), "prog");
  EXPECT_EQ(params.back(), "p29");
  EXPECT_TRUE(Параметр::сверх);
  std::u16string thirty = u"prog";
  for (int i = 1; i < 30; ++i) thirty += u" p" + unit::Utf16(std::to_string(i));
  const std::pair<std::u16string, bool> cases[] = {
      {thirty, false},         {thirty + u"   ", false}, {thirty + u",", false},
      {thirty + u" x", true},  {thirty + u",,", true},  // an empty parameter between the commas
      {thirty + u" ''", true},
  };
  for (const auto& [text, more] : cases) {
    SCOPED_TRACE(unit::Utf8(text.substr(text.size() - 4)));
    EXPECT_EQ(Split(text).size(), 30u);
    EXPECT_EQ(Параметр::сверх, more);
  }
}

// What the operating-system layer hands over: an argument list is taken as
// it is (blanks, commas, quotes and empty arguments stay), at most 30 of it;
// one text is split.
TEST(Params, PreparedFromTheCommandLineOfTheSystem) {
  std::vector<std::u16string> many;
  std::vector<std::string> first_30;
  for (int i = 0; i < 40; ++i) {
    many.push_back(u"p" + unit::Utf16(std::to_string(i)));
    if (i < 30) first_30.push_back("p" + std::to_string(i));
  }
  struct Case {
    std::vector<std::u16string> arguments;
    const char16_t* text;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {{u"prog", u"a b", u"", u"'c',d", u"/Х"}, nullptr, {"prog", "a b", "", "'c',d", "/Х"}},
      {many, nullptr, first_30},
      {{}, nullptr, {}},
      {{}, u"prog 'a b',c", {"prog", "a b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<const char16_t*> pointers;
    for (const std::u16string& a : c.arguments) pointers.push_back(a.c_str());
    ОС::КоманднаяСтрока line;
    line.аргументы = pointers.data();
    line.число = pointers.size();
    line.строка = c.text;
    Параметр::Подготовить(line);
    EXPECT_EQ(List(), c.params);
    EXPECT_EQ(Параметр::сверх, c.params.size() < c.arguments.size());
  }
}

TEST(Params, NumberOutsideTheListGivesEmptyText) {
  Параметр::Подготовить(u"prog a b");
  ASSERT_EQ(Параметр::всего, 3);
  for (int number : {-1, 3, 29, 30, 1000}) {
    SCOPED_TRACE(number);
    char16_t buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    Параметр::Текст(number, buffer, std::size(buffer));
    EXPECT_EQ(buffer[0], 0);
  }
}

TEST(Params, CutsParameterToBufferCapacity) {
  // Lengths around a 256-character buffer; a parameter fits when it leaves
  // room for the terminator.
  struct Case {
    std::size_t length;
    bool fits;
  };
  const Case cases[] = {{280, false}, {256, false}, {255, true}, {254, true}, {0, true}};
  constexpr std::size_t capacity = 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::u16string param;
    for (std::size_t i = 0; i < c.length; ++i) param += static_cast<char16_t>(u'a' + i % 26);
    Параметр::Подготовить((u"prog '" + param + u"' next").c_str());
    ASSERT_EQ(Параметр::всего, 3);

    // Room beyond the capacity, to see that nothing is written there.
    char16_t buffer[capacity + 8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(Параметр::Текст(1, buffer, capacity), c.fits);
    const std::size_t kept = c.fits ? c.length : capacity - 1;
    EXPECT_EQ(std::u16string(buffer), param.substr(0, kept));
    for (std::size_t i = capacity; i < std::size(buffer); ++i) ASSERT_EQ(buffer[i], u'#') << i;
  }
}

TEST(Params, CapacityOfOneHoldsOnlyTheTerminator) {
  Параметр::Подготовить(u"prog abc");
  char16_t buffer[2] = {u'#', u'#'};
  EXPECT_FALSE(Параметр::Текст(1, buffer, 1));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], u'#');
}

TEST(Params, ClearEmptiesTheList) {
  Параметр::Подготовить(u"prog a b");
  Параметр::Очистить();
  EXPECT_EQ(Параметр::всего, 0);
  char16_t buffer[8] = {u'x'};
  Параметр::Текст(0, buffer, std::size(buffer));
  EXPECT_EQ(buffer[0], 0);
  // A second split replaces the first list whole.
  EXPECT_EQ(Split(u"other"), std::vector<std::string>{"other"});
}

}  // namespace
