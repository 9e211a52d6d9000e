// The manual pages, Russian (docs/gost89.1) and English (docs/gost89.en.1):
// groff and man format them without a warning, they quote the help text and
// every message exactly as the program prints them, and their command
// examples run as written.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "services/messages.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

namespace fs = std::filesystem;

// docs/ sits beside tables/ in the source tree.
fs::path Page(const std::string& name) {
  return test::TablesDir().parent_path() / "docs" / name;
}

const std::vector<std::string> kPages = {"gost89.1", "gost89.en.1"};

struct Shell {
  std::string out;
  int status;
};

// Runs `command` with sh and returns its standard output and exit status.
Shell RunShell(const std::string& command) {
  Shell result{"", -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The page as a reader sees it: plain text, no emphasis, lines of up to 200
// columns, hyphen and minus signs written as "-".
std::string Rendered(const std::string& page) {
  Shell r = RunShell("groff -k -man -Tutf8 -P-cbou -rLL=200n " + Quote(Page(page).string()) +
                     " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << page;
  std::string text;
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    if (r.out.compare(i, 3, "\u2010") == 0 || r.out.compare(i, 3, "\u2212") == 0) {
      text += '-';
      i += 2;
    } else {
      text += r.out[i];
    }
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Runs of blanks and line breaks as one blank, for text that is filled.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

std::string FromCp866(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 3, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* to = out.data();
  std::size_t left = bytes.size(), room = out.size();
  EXPECT_NE(iconv(cd, &in, &left, &to, &room), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

TEST(ManualPages, FormatWithoutWarnings) {
  const bool have_man = RunShell("command -v man >/dev/null").status == 0;
  for (const auto& page : kPages) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(fs::is_regular_file(Page(page)));
    const std::string file = Quote(Page(page).string());
    Shell groff = RunShell("groff -k -ww -man -Tutf8 " + file + " 2>&1 >/dev/null");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "");
    if (have_man) {
      Shell man =
          RunShell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + file + " 2>&1 >/dev/null");
      EXPECT_EQ(man.status, 0);
      EXPECT_EQ(man.out, "");
    }
  }
}

TEST(ManualPages, QuoteTheHelpTextAndEveryMessageAsPrinted) {
  test::TempDir dir;
  test::RunResult help = test::Run({}, dir.path());
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> help_lines = Lines(FromCp866(help.out));
  ASSERT_GE(help_lines.size(), 17u);
  // Asked for by name, the long options follow: the pages quote them too.
  test::RunResult named = test::Run({"--help"}, dir.path());
  ASSERT_EQ(named.status, 0);
  const std::vector<std::string> named_lines = Lines(FromCp866(named.out));
  ASSERT_GT(named_lines.size(), help_lines.size());
  const std::vector<std::string> long_lines(named_lines.begin() + help_lines.size(),
                                            named_lines.end());

  const char16_t* const messages[] = {
      сообщение::НетФайла,           сообщение::РазмерТаблицы, сообщение::РазмерКлюча,
      сообщение::НеОткрытьФайл,      сообщение::НеКратен8,     сообщение::НеОткрытьДляЧтения,
      сообщение::НеОткрытьДляПисьма, сообщение::НеПрочитать,   сообщение::НеЗаписать,
      сообщение::НарушенПорядок,     сообщение::КлючНеопознан, сообщение::НеверноеЗначение,
      сообщение::НеопознанныйЗнак,   сообщение::Выполнено,     сообщение::НетПамяти,
      сообщение::ЦифрыСинхропосылки, сообщение::НеСовпадает,
  };

  for (const auto& page : kPages) {
    SCOPED_TRACE(page);
    const std::string text = Rendered(page);
    const std::vector<std::string> lines = Lines(text);
    // The help text whole and in order, at one indentation.
    std::size_t at = 0;
    while (at < lines.size() && !lines[at].ends_with(help_lines[0])) ++at;
    ASSERT_LT(at, lines.size()) << "help text not quoted";
    const std::string indent = lines[at].substr(0, lines[at].size() - help_lines[0].size());
    EXPECT_EQ(indent.find_first_not_of(' '), std::string::npos);
    for (std::size_t j = 0; j < help_lines.size(); ++j)
      EXPECT_TRUE(at + j < lines.size() && lines[at + j] == indent + help_lines[j])
          << "help line " << j + 1 << " not quoted: \"" << help_lines[j] << "\"";
    // The long options' lines whole and in order, at the same indentation.
    while (at < lines.size() && lines[at] != indent + long_lines[0]) ++at;
    ASSERT_LT(at, lines.size()) << "long options not quoted";
    for (std::size_t j = 0; j < long_lines.size(); ++j)
      EXPECT_TRUE(at + j < lines.size() && lines[at + j] == indent + long_lines[j])
          << "long option line " << j + 1 << " not quoted: \"" << long_lines[j] << "\"";
    // Each message as the console shows it ("^" is a line break).
    const std::string flat = Collapsed(text);
    for (const char16_t* message : messages) {
      std::string want;
      for (char c : unit::Utf8(message))
        if (c != '^') want += c;
      EXPECT_NE(flat.find(Collapsed(want)), std::string::npos) << "message missing: " << want;
    }
  }
}

// The command lines of a page's examples section, as rendered: those that
// run gost89 and the recipes around them (the key, the synchro-message,
// the insert taken from a log, pipefail, the script's test of the status).
std::vector<std::string> Examples(const std::string& page, const std::string& heading) {
  const std::vector<std::string> starts = {"gost89 /К ", "gost89 /М ",   "(umask 077; ",
                                           "s=$(",       "mac=$(",       "set -o pipefail",
                                           "cmp -s ",    "if gost89 /К "};
  std::vector<std::string> examples;
  bool inside = false;
  for (const auto& line : Lines(Rendered(page))) {
    if (!line.empty() && line[0] != ' ') inside = line == heading;  // a section heading
    std::size_t at = line.find_first_not_of(' ');
    if (!inside || at == std::string::npos) continue;
    for (const auto& start : starts)
      if (line.substr(at).starts_with(start)) {
        examples.push_back(line.substr(at));
        break;
      }
  }
  return examples;
}

// The start of a script that runs the examples. A cross build's binary runs
// through the emulator: there `gost89` is a shell function that starts it
// so. The shell and its iconv are the host's, so the target's code page
// converters are not theirs.
std::string Prelude() {
  if (!test::UnderEmulator()) return "";
  std::string prelude = "unset GCONV_PATH; gost89() { ";
  for (const auto& word : test::Emulator()) prelude += Quote(word) + " ";
  return prelude + Quote(GOST89_BINARY) + " \"$@\"; }\n";
}

// `command` in `dir`, with the built gost89 first on the path and `t` the
// table of the examples.
std::string InDir(const test::TempDir& dir, const std::string& command) {
  const std::string bin = fs::path(GOST89_BINARY).parent_path().string();
  return "cd " + Quote(dir.path().string()) + " && PATH=" + Quote(bin) +
         ":\"$PATH\" t=" + Quote(test::Table("tc26_z").string()) + " " + command;
}

// Ends a script of recipes: the synchro-message they made last and the
// insert they took from a log last, if any.
const std::string kSaveSync = "printf %s \"${s-}\" > .sync; printf %s \"${mac-}\" > .mac\n";

// That synchro-message is 16 digits in capitals, since small letters carry
// values of their own; and the insert a recipe took from the log of an
// encryption is its 16 digits, so that the decryption checks a real value
// (an empty one would leave /И without a value, which checks nothing).
void ExpectCapitalSync(const test::TempDir& dir) {
  auto sixteen = [](const std::string& digits) {
    return digits.size() == 16 && digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  const std::string sync = test::ReadFile(dir / ".sync");
  EXPECT_TRUE(sync.empty() || sixteen(sync))
      << "the synchro-message made is not 16 capital digits: " << sync;
  const std::string mac = test::ReadFile(dir / ".mac");
  EXPECT_TRUE(mac.empty() || sixteen(mac)) << "the insert taken is not 16 digits: " << mac;
}

// The file that an example's standard output is redirected to ("> name"),
// or "" when it reaches the console.
std::string RedirectedTo(const std::string& example) {
  std::size_t at = example.find(" > ");
  if (at == std::string::npos) return "";
  std::string name = example.substr(at + 3);
  return name.substr(0, name.find(' '));
}

TEST(ManualPages, ExamplesRunAsWritten) {
  for (const auto& [page, heading] :
       {std::pair{"gost89.1", "ПРИМЕРЫ"}, {"gost89.en.1", "EXAMPLES"}}) {
    SCOPED_TRACE(page);
    const std::vector<std::string> examples = Examples(page, heading);
    ASSERT_GE(examples.size(), 7u);  // two commands for each mode, one with /И
    test::TempDir dir;
    // The inputs the examples name; each decrypting example writes the
    // file that the one before it encrypted to a new name (`report.pdf` to
    // `report.out`), checking the insert that the encryption printed.
    const std::vector<std::string> inputs = {"report.pdf", "отчёт.pdf",  "data.tar",
                                             "blocks.bin", "letter.txt", "письмо.txt"};
    auto original = [](std::size_t i) {
      return test::RandomBytes(8 * (100 + i), static_cast<std::uint32_t>(7 + i));
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) test::WriteFile(dir / inputs[i], original(i));
    // The page's own recipe makes the key: under its umask, a file only the
    // owner can read.
    const bool makes_key = std::any_of(examples.begin(), examples.end(),
                                       [](const auto& e) { return e.starts_with("(umask 077; "); });
    EXPECT_TRUE(makes_key) << "no recipe for the key";
    if (!makes_key) test::WriteFile(dir / "key.bin", test::RandomBytes(32, 28147));
    std::string script = Prelude();
    // One shell runs them in order, as a reader types them, so that the
    // synchro-message made by one line is the one the next lines use; each
    // line's console text and status go to files of their own.
    for (std::size_t i = 0; i < examples.size(); ++i)
      script += "{ " + examples[i] + "\n} > .out" + std::to_string(i) + " 2>&1; echo $? > .status" +
                std::to_string(i) + "\n";
    test::WriteFile(dir / ".examples.sh", script + kSaveSync);
    Shell r = RunShell(InDir(dir, "bash -o pipefail .examples.sh"));
    EXPECT_EQ(r.status, 0);
    for (std::size_t i = 0; i < examples.size(); ++i) {
      const std::string& example = examples[i];
      SCOPED_TRACE(example);
      auto text = [&](const std::string& name) { return test::ReadFile(dir / name); };
      EXPECT_EQ(text(".status" + std::to_string(i)), "0\n");
      if (!example.starts_with("gost89 /К ") && !example.starts_with("gost89 /М ")) continue;
      const std::string to = RedirectedTo(example);
      const std::string console = text(to.empty() ? ".out" + std::to_string(i) : to);
      EXPECT_NE(console.find(example.find("iconv") != std::string::npos
                                 ? std::string("Шифрование выполнено.")
                                 : test::Cp866("Шифрование выполнено.")),
                std::string::npos);
    }
    ExpectCapitalSync(dir);
    if (makes_key) {
      EXPECT_EQ(fs::file_size(dir / "key.bin"), 32u);
      EXPECT_EQ(fs::status(dir / "key.bin").permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
    std::size_t decrypted = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(test::ReadFile(dir / inputs[i]), original(i)) << inputs[i] << " was changed";
      const std::string out = fs::path(inputs[i]).stem().string() + ".out";
      if (!std::any_of(examples.begin(), examples.end(),
                       [&](const auto& e) { return e.find(" /Х " + out + " ") != e.npos; }))
        continue;
      ++decrypted;
      EXPECT_EQ(test::ReadFile(dir / out), original(i)) << out << " is not " << inputs[i];
    }
    EXPECT_GE(decrypted, 3u);  // one for each mode
  }
}

// The READMEs' recipes for users, from the usage to the Windows section:
// their shell blocks run in order in one shell that stops at the first
// failure, the key made first by its own recipe. Every recipe decrypts to
// a new name (`report.pdf` to `report.out`) and checks the insert printed
// by its encryption, so a run that came back wrong fails the shell; the
// files that come back must be the inputs, through files and through pipes
// (a folder by tar, a folder file by file).
TEST(Readmes, RecipesRunAsWritten) {
  for (const auto& [readme, from, to, inputs, folder] :
       {std::tuple{"README.md", "## Usage", "## Windows",
                   std::vector<std::string>{"report.pdf", "data.tar", "blocks.bin", "letter.txt"},
                   std::string("folder")},
        std::tuple{"README.ru.md", "## Использование", "## Windows",
                   std::vector<std::string>{"отчёт.pdf", "data.tar", "blocks.bin", "письмо.txt"},
                   std::string("папка")}}) {
    SCOPED_TRACE(readme);
    std::ifstream in(test::TablesDir().parent_path() / readme);
    ASSERT_TRUE(in);
    std::string key, rest, lines;
    bool inside = false, block = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("## ")) inside = line == from || (inside && line != to);
      if (line.starts_with("```")) {
        if (block) rest += lines;
        block = inside && line == "```sh";
        lines.clear();
      } else if (block && line.starts_with("(umask 077; ")) {
        key += line + "\n";
      } else if (block) {
        lines += line + "\n";
      }
    }
    ASSERT_NE(key, "") << "no recipe for the key";
    test::TempDir dir;
    auto original = [](std::size_t i) {
      return test::RandomBytes(8 * (300 + i), static_cast<std::uint32_t>(i));
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) test::WriteFile(dir / inputs[i], original(i));
    fs::create_directories(dir / folder);
    test::WriteFile(dir / folder / "a.bin", test::RandomBytes(3001, 77));
    fs::create_directories(dir / "docs");
    for (int i = 0; i < 3; ++i)
      test::WriteFile(dir / "docs" / ("f" + std::to_string(i)),
                      test::RandomBytes(1000 * i + 5, static_cast<std::uint32_t>(50 + i)));
    fs::create_directory_symlink(test::TablesDir(), dir / "tables");
    test::WriteFile(dir / ".recipes.sh", Prelude() + key + rest + kSaveSync);
    Shell r = RunShell(InDir(dir, "bash -e -o pipefail .recipes.sh 2>&1"));
    EXPECT_EQ(r.status, 0) << FromCp866(r.out);
    EXPECT_EQ(fs::status(dir / "key.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ExpectCapitalSync(dir);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const fs::path back = dir / (fs::path(inputs[i]).stem().string() + ".out");
      EXPECT_EQ(test::ReadFile(back), original(i)) << back << " is not " << inputs[i];
      EXPECT_EQ(test::ReadFile(dir / inputs[i]), original(i)) << inputs[i] << " was changed";
    }
    for (int i = 0; i < 3; ++i) {
      const std::string name = "f" + std::to_string(i);
      EXPECT_EQ(test::ReadFile(dir / "out" / name), test::ReadFile(dir / "docs" / name)) << name;
    }
    // A folder that the recipes send through tar comes back whole.
    if (rest.find("tar c " + folder) != std::string::npos) {
      EXPECT_GT(fs::file_size(dir / (folder + ".tar.enc")), 3001u);
      EXPECT_EQ(test::ReadFile(dir / "back" / folder / "a.bin"), test::RandomBytes(3001, 77));
    }
  }
}

}  // namespace
