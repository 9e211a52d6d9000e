// Long Windows names: which names reach the system as given and which in
// the "\\?\" form, with the full path each one gets, and where that form no
// longer fits. One table of cases runs against a small full-path resolver
// here and against the real GetFullPathNameW under Wine (tests/winlong.cpp).
#include "os/longnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

namespace fs = std::filesystem;

// The buffer the Windows layer gives: ОС::ДлинаПути units of the Windows
// build, terminator included.
constexpr std::size_t kCapacity = 32768;

bool Sep(char16_t c) {
  return c == u'\\' || c == u'/';
}

// "C:\" of a drive path, "\\server\share\" of a network path.
std::u16string Root(const std::u16string& path) {
  if (path.size() < 2 || !Sep(path[0]) || !Sep(path[1])) return path.substr(0, 3);
  std::size_t end = path.find(u'\\', 2);
  if (end != std::u16string::npos) end = path.find(u'\\', end + 1);
  return end == std::u16string::npos ? path + u"\\" : path.substr(0, end + 1);
}

std::u16string Join(const std::u16string& dir, const std::u16string& name) {
  return dir.back() == u'\\' ? dir + name : dir + u"\\" + name;
}

// What GetFullPathNameW makes of the names below: "/" turns into "\", the
// name is taken against the current directory `cwd` (another drive at its
// root), "." and ".." go, never above the root, and a name that ends in the
// device name NUL is that device.
std::u16string FullPath(std::u16string name, const std::u16string& cwd) {
  std::replace(name.begin(), name.end(), u'/', u'\\');
  const bool drive = name.size() >= 2 && name[1] == u':';
  std::u16string absolute;
  if (name.rfind(u"\\\\", 0) == 0 || (drive && name.size() > 2 && name[2] == u'\\'))
    absolute = name;
  else if (drive && (name[0] | 0x20) == (cwd[0] | 0x20))
    absolute = Join(cwd, name.substr(2));
  else if (drive)
    absolute = name.substr(0, 2) + u"\\" + name.substr(2);
  else if (name[0] == u'\\')
    absolute = Root(cwd) + name.substr(1);
  else
    absolute = Join(cwd, name);
  const std::u16string root = Root(absolute);
  std::vector<std::u16string> parts;
  for (std::size_t at = root.size(); at <= absolute.size();) {
    std::size_t end = std::min(absolute.find(u'\\', at), absolute.size());
    std::u16string part = absolute.substr(at, end - at);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  if (!parts.empty() && parts.back() == u"NUL") return u"\\\\.\\NUL";
  std::u16string full = root;
  for (const auto& part : parts) full = Join(full, part);
  return full;
}

std::u16string fake_cwd;

std::size_t FakeFullPath(const char16_t* name, char16_t* out, std::size_t capacity) {
  const std::u16string full = FullPath(name, fake_cwd);
  if (full.size() >= capacity) return full.size() + 1;
  std::copy(full.begin(), full.end(), out);
  out[full.size()] = 0;
  return full.size();
}

// `prefix`, components of 100 units ("д" and digits) and `suffix`: exactly
// `total` units.
std::u16string Name(const std::u16string& prefix, std::size_t total,
                    const std::u16string& suffix = u"", char16_t sep = u'\\') {
  std::u16string middle;
  const std::size_t n = total - prefix.size() - suffix.size();
  for (std::size_t i = 0; i < n; ++i)
    middle += i % 101 == 100 ? sep : i % 10 == 0 ? static_cast<char16_t>(u'0' + i / 10 % 10) : u'д';
  if (!middle.empty() && Sep(middle.back())) middle.back() = u'д';
  return prefix + middle + suffix;
}

// The "\\?\" form of a full path.
std::u16string Long(const std::u16string& full) {
  return full.rfind(u"\\\\", 0) == 0 ? u"\\\\?\\UNC\\" + full.substr(2) : u"\\\\?\\" + full;
}

struct Case {
  const char* what;
  std::u16string name;
  std::optional<std::u16string> system;  // none: the conversion fails
};

// The cases for a current directory `cwd` in drive form.
std::vector<Case> Cases(const std::u16string& cwd) {
  const std::u16string drive(1, cwd[0]);
  const std::u16string other = cwd[0] == u'Q' ? u"R" : u"Q";
  const std::u16string parent = cwd.substr(0, std::max<std::size_t>(cwd.rfind(u'\\'), 3));
  const std::u16string unc = u"\\\\сервер\\общий\\";
  const std::u16string r260 = Name(u"", 260), r300 = Name(u"", 300);
  // The longest relative name whose full path is still short.
  const std::u16string short_full = Name(u"", 259 - Join(cwd, u"").size());
  const std::u16string upper = r300.substr(0, r300.rfind(u'\\'));
  // The longest relative name whose long form still fits, the same for a
  // network name.
  const std::size_t fits = kCapacity - 1 - Long(Join(cwd, u"")).size();
  const std::size_t unc_fits = kCapacity - 1 - 6;
  return {
      {"relative, a full path of 259 units: as given", short_full, short_full},
      {"relative, a full path of 260 units", short_full + u"д", Long(Join(cwd, short_full + u"д"))},
      {"relative, 260 units", r260, Long(Join(cwd, r260))},
      {"drive-absolute, 259 units: as given", Name(other + u":\\", 259), Name(other + u":\\", 259)},
      {"259 units with dots and slashes: as given", Name(other + u":/", 259, u"\\..\\.\\x"),
       Name(other + u":/", 259, u"\\..\\.\\x")},
      {"drive-absolute, 260 units", Name(other + u":\\", 260), Long(Name(other + u":\\", 260))},
      {"drive-absolute, forward slashes", Name(other + u":/", 300, u"", u'/'),
       Long(other + u":\\" + Name(u"", 297))},
      {"drive-relative, the current drive", drive + u":" + r300, Long(Join(cwd, r300))},
      {"drive-relative, another drive", other + u":" + r300, Long(other + u":\\" + r300)},
      {"root-relative", u"\\" + r300, Long(cwd.substr(0, 3) + r300)},
      {"network", unc + r300, u"\\\\?\\UNC\\сервер\\общий\\" + r300},
      {"network, forward slashes", u"//сервер/общий/" + Name(u"", 300, u"", u'/'),
       u"\\\\?\\UNC\\сервер\\общий\\" + r300},
      {"network, \"..\" stops at the share", unc + u"..\\..\\" + r300,
       u"\\\\?\\UNC\\сервер\\общий\\" + r300},
      {"already \\\\?\\: as given", u"\\\\?\\" + other + u":\\" + r300 + u"\\..\\x",
       u"\\\\?\\" + other + u":\\" + r300 + u"\\..\\x"},
      {"\\\\?\\ network: as given", u"\\\\?\\UNC\\s\\h\\" + r300, u"\\\\?\\UNC\\s\\h\\" + r300},
      {"\\\\.\\ device: as given", u"\\\\.\\" + r300, u"\\\\.\\" + r300},
      {"//?/: as given", u"//?/" + other + u":/" + r300, u"//?/" + other + u":/" + r300},
      {"\".\" and \"..\"", u".\\" + r300 + u"\\.\\..\\x\\.\\y", Long(Join(cwd, upper + u"\\x\\y"))},
      {"\"..\" first", u"..\\" + r300, Long(Join(parent, r300))},
      {"a device name at the end", r300 + u"\\NUL", u"\\\\.\\NUL"},
      {"the longest that fits", Name(u"", fits), Long(Join(cwd, Name(u"", fits)))},
      {"one unit more", Name(u"", fits + 1), std::nullopt},
      {"the longest network name that fits", Name(unc, unc_fits), Long(Name(unc, unc_fits))},
      {"network, one unit more", Name(unc, unc_fits + 1), std::nullopt},
  };
}

std::optional<std::u16string> Convert(const std::u16string& name, ДлинноеИмя::ПолныйПуть full) {
  static char16_t buffer[kCapacity];
  const char16_t* system = ДлинноеИмя::ДляСистемы(name.c_str(), buffer, kCapacity, full);
  if (system == nullptr) return std::nullopt;
  return std::u16string(system);
}

TEST(LongNames, TableWithAResolver) {
  fake_cwd = u"C:\\Работа\\папка";
  for (const Case& c : Cases(fake_cwd)) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.name, FakeFullPath), c.system);
    // Whatever reaches the system as given is the caller's own text.
    if (c.system == c.name) {
      char16_t buffer[8];
      EXPECT_EQ(ДлинноеИмя::ДляСистемы(c.name.c_str(), buffer, 8, FakeFullPath), c.name.c_str());
    }
  }
}

// A deep current directory makes short relative names long: MAX_PATH counts
// their full paths. Names that do not use it stay as given.
TEST(LongNames, DeepCurrentDirectory) {
  fake_cwd = Name(u"C:\\", 200);
  const std::u16string r80 = Name(u"", 80);
  const struct {
    const char* what;
    std::u16string name;
    std::optional<std::u16string> system;
  } cases[] = {
      {"relative, 80 units", r80, Long(Join(fake_cwd, r80))},
      {"relative, 58 units", Name(u"", 58), Name(u"", 58)},
      {"\"..\" up to a short full path: as given", u"..\\" + r80, u"..\\" + r80},
      {"drive-relative, the current drive", u"C:" + r80, Long(Join(fake_cwd, r80))},
      {"root-relative", u"\\" + r80, u"\\" + r80},
      {"another drive", u"Q:\\" + r80, u"Q:\\" + r80},
      {"the device NUL", u"NUL", u"NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.name, FakeFullPath), c.system);
  }
}

// A current directory on a share gives network paths to relative names.
TEST(LongNames, NetworkCurrentDirectory) {
  fake_cwd = u"\\\\сервер\\общий\\папка";
  const std::u16string r300 = Name(u"", 300);
  EXPECT_EQ(Convert(r300, FakeFullPath), u"\\\\?\\UNC\\сервер\\общий\\папка\\" + r300);
  EXPECT_EQ(Convert(u"..\\..\\" + r300, FakeFullPath), u"\\\\?\\UNC\\сервер\\общий\\" + r300);
  EXPECT_EQ(Convert(u"\\" + r300, FakeFullPath), u"\\\\?\\UNC\\сервер\\общий\\" + r300);
}

// No full path, or no room for even the prefix: a failure, nothing written
// past the buffer.
TEST(LongNames, FailsCleanly) {
  const std::u16string r300 = Name(u"", 300);
  auto none = [](const char16_t*, char16_t*, std::size_t) -> std::size_t { return 0; };
  EXPECT_EQ(Convert(r300, none), std::nullopt);
  fake_cwd = u"C:\\";
  for (std::size_t capacity = 0; capacity <= 12; ++capacity) {
    SCOPED_TRACE(capacity);
    std::u16string buffer(16, u'#');
    EXPECT_EQ(ДлинноеИмя::ДляСистемы(r300.c_str(), buffer.data(), capacity, FakeFullPath), nullptr);
    EXPECT_EQ(buffer.substr(capacity), std::u16string(16 - capacity, u'#'));
  }
}

// The same table through the real GetFullPathNameW: tests/winlong.exe
// converts each line of a file of names.
TEST(LongNames, TableUnderWine) {
  if (!test::UnderWine()) GTEST_SKIP() << "runs only against gost89.exe under Wine";
  test::TempDir dir;
  const std::vector<Case> cases = Cases(unit::Utf16(test::WindowsPath(dir.path())));
  std::string names;
  for (const Case& c : cases) names += unit::Utf8(c.name) + "\n";
  test::WriteFile(dir / "names.txt", names);
  const std::string helper = (fs::path(test::Binary()).parent_path() / "winlong.exe").string();
  test::RunResult r = test::Run(test::Command(helper, {"names.txt"}), dir.path());
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    lines.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(lines[i], cases[i].system ? unit::Utf8(*cases[i].system) : "");
  }
}

}  // namespace
