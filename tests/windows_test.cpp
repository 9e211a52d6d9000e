// gost89.exe under Wine, where it meets what only Windows has: names with
// wildcards found by the directory search, directories measured by it,
// sharing modes between processes, the command line as one text split by
// the system's own rule, drive-letter paths and the original "/" rule, and
// sizes from both halves of the 64-bit file size. Each test is skipped
// unless the binary under test is a Windows executable.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::kModes;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

// A helper program built beside gost89.exe (tests/winhold.cpp, winline.cpp).
std::string Helper(const std::string& name) {
  return (fs::path(test::Binary()).parent_path() / name).string();
}

class WindowsCli : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (!test::UnderWine()) GTEST_SKIP() << "runs only against gost89.exe under Wine";
  }
  // A run that succeeds: the console, the status and the output file.
  void Succeeds(const test::RunResult& r, const std::string& out_name, const std::string& plain,
                bool imitation = false) const {
    EXPECT_EQ(r.out,
              (imitation ? cli::ImitationLine(ref::Imitation(key, table, plain)) : std::string()) +
                  cli::Done());
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(Exists(out_name));
    EXPECT_EQ(Get(out_name), ref::Cfb(key, table, plain, 0, false));
  }
};

// ------------------------------------------------------------- wildcards

using WindowsWildcards = WindowsCli;

// The lookup is a directory search: a name with "*" or "?" is measured by
// the entry it matches, and only then refused by the open.
TEST_F(WindowsWildcards, FoundMeasuredByTheMatchThenRefused) {
  Put("in.bin", test::RandomBytes(16, 1));
  Put("odd.bin", test::RandomBytes(13, 2));
  fs::create_directory(dir / "five");
  Put("five/only.bin", "12345");
  fs::create_directory(dir / "keys");
  Put("keys/only.bin", key);
  const std::vector<std::pair<Args, std::string>> cases = {
      {Names("in.bin", "out.bin", "k?y.bin"), kCannotOpen},
      {Names("in.bin", "out.bin", "key.bin", "t*.bin"), kCannotOpen},
      {Names("in.bin", "out.bin", "keys\\o*"), kCannotOpen},
      {Names("in.bin", "out.bin", "five\\o*"), kKeySize},
      {Names("in.bin", "out.bin", "key.bin", "five\\?nly.bin"), kTableSize},
      {Names("in.bin", "out.bin", "no*.bin"), kNoFile},
      {Names("no?.bin"), kNoFile},
      {Cat(Names("o?d.bin"), {"/Ф", "П"}), kNotMultiple},
      {Cat(Names("i?.bin"), {"/Ф", "П"}), kCannotRead},
      {Cat(Names("i*"), {"/Ф", "Г"}), kCannotRead},
      {Cat(Names("*n.bin"), {"/Ф", "О", "/И"}), kCannotRead},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[1] + " " + args[3] + " " + args[5]);
    FailsLeavingOutput(args, message);
  }
}

TEST_F(WindowsWildcards, OutputNameIsRefused) {
  const std::string plain = test::RandomBytes(24, 3);
  Put("in.bin", plain);
  Put("out.bin", "previous");
  const std::set<std::string> before = Entries();
  for (const char* out : {"o*.bin", "out.bi?", "*"}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(out) + " " + mode);
      Fails(Cat(Names("in.bin", out), {"/Ф", mode, "/И"}), kCannotWrite);
      EXPECT_EQ(Entries(), before);
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
}

// ----------------------------------------------------------- directories

using WindowsDirectories = WindowsCli;

// The search finds a directory and records its size as 0; the open refuses it.
TEST_F(WindowsDirectories, AsKeyTableInputOrOutput) {
  Put("in.bin", test::RandomBytes(16, 4));
  fs::create_directory(dir / "d");
  Put("d/entry", "x");
  FailsLeavingOutput(Names("in.bin", "out.bin", "d"), kKeySize);
  FailsLeavingOutput(Names("in.bin", "out.bin", "key.bin", "d"), kTableSize);
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    FailsLeavingOutput(Cat(Names("d"), {"/Ф", mode, "/И"}), kCannotRead);
    Fails(Cat(Names("in.bin", "d"), {"/Ф", mode}), kCannotWrite);
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    EXPECT_EQ(Get("d/entry"), "x");
  }
}

// ---------------------------------------------------------------- devices

using WindowsDevices = WindowsCli;

// A device is no input: NUL would give an empty output, COM1 and AUX (a
// serial port under Wine) would hold the run until Ctrl+C, CON waits for the
// keyboard. Each is refused once opened, before anything is read; NUL still
// takes the output.
TEST_F(WindowsDevices, RefusedAsInputNulStillTakesTheOutput) {
  for (const char* device : {"NUL", "nul", "COM1", "AUX", "CON"}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(device) + " " + mode);
      FailsLeavingOutput(Cat(Names(device), {"/Ф", mode, "/И"}), kCannotRead);
    }
  }
  const std::string plain = test::RandomBytes(24, 19);
  Put("in.bin", plain);
  const test::RunResult r = Run(Cat(Names("in.bin", "NUL"), {"/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
  EXPECT_EQ(r.status, 0);
}

// ------------------------------------------------------------- the same file

using WindowsSameFile = WindowsCli;

// Input and output are one file however it is spelled (case, ".", "..",
// drive-letter path): the input's share mode refuses the output, and the
// file keeps its bytes.
TEST_F(WindowsSameFile, RefusedByTheShareModeAndLeftUnchanged) {
  const std::string plain = test::RandomBytes(40, 5);
  Put("in.bin", plain);
  fs::create_directory(dir / "sub");
  const std::string absolute = test::WindowsPath(dir / "in.bin");
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"in.bin", "in.bin"},    {"in.bin", "IN.BIN"},          {"In.Bin", "in.bin"},
      {"in.bin", ".\\in.bin"}, {"in.bin", "sub\\..\\in.bin"}, {absolute, "in.bin"},
      {"in.bin", absolute},
  };
  for (const auto& [in, out] : pairs) {
    for (const char* mode : kModes) {
      for (const char* direction : {"З", "Р"}) {
        SCOPED_TRACE(in + " -> " + out + " " + mode + direction);
        Fails(Cat(Names(in, out), {"/Ф", mode, "/Ш", direction, "/И"}), kCannotWrite);
        EXPECT_EQ(Get("in.bin"), plain);
      }
    }
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"in.bin", "key.bin", "sub", "table.bin"}));
}

// The standard output's own file as the output: the console text would land
// in the ciphertext. It is refused by its identity, before it is emptied,
// whether the shell emptied it first (">") or appends to it (">>"): the
// file then holds what it had and the message alone.
TEST_F(WindowsSameFile, TheStandardOutputsFileIsRefused) {
  Put("in.bin", test::RandomBytes(40, 17));
  for (const char* redirect : {">", ">>"}) {
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::string(redirect) + " " + mode);
      Put("log", "previous");
      std::vector<std::string> line = {
          "-c",
          std::string("LC_ALL=C.UTF-8 exec \"${GOST89_LAUNCHER:-wine}\" \"$@\" ") + redirect +
              " log",
          "sh", test::Binary()};
      for (const std::string& arg : Cat(Names("in.bin", "log"), {"/Ф", mode, "/И"}))
        line.push_back(arg);
      const test::Command command("/bin/sh", line);
      test::RunResult r = test::Run(command, dir.path());
      // Wine's loader failing at the process's exit (see test::Run).
      for (int again = 0; again < 2 && r.status == 127; ++again) r = test::Run(command, dir.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Get("log"),
                (redirect == std::string(">") ? "" : "previous") + Console(kCannotWrite));
    }
  }
}

// ------------------------------------------------ files held by another process

// Another Windows process that holds a file open (tests/winhold.cpp) until
// the object goes.
class Holder {
 public:
  Holder(const fs::path& cwd, const std::string& access, const std::string& share,
         const std::string& name) {
    const test::Command command(Helper("winhold.exe"), {access, share, name});
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      command.Exec();
    }
    close(in[0]);
    close(out[1]);
    release_ = in[1];
    // The first line tells whether the file is held.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') said_ += c;
    close(out[0]);
  }
  ~Holder() {
    close(release_);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool Held() const { return said_ == "held"; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  std::string said_;
};

using WindowsSharing = WindowsCli;

// Whoever holds a file with write access keeps it from being read: the
// input is opened sharing reading only.
TEST_F(WindowsSharing, FileHeldForWritingCannotBeRead) {
  const std::string plain = test::RandomBytes(24, 6);
  Put("in.bin", plain);
  struct Case {
    const char* file;
    const char* share;  // the holder's share mode
    Args tail;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"in.bin", "r", {"/Ф", "П"}, kCannotRead},  {"in.bin", "r", {"/Ф", "Г"}, kCannotRead},
      {"in.bin", "rw", {"/Ф", "О"}, kCannotRead}, {"key.bin", "r", {}, kCannotOpen},
      {"table.bin", "rw", {}, kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " shared " + c.share);
    Holder holder(dir.path(), "w", c.share, c.file);
    ASSERT_TRUE(holder.Held());
    FailsLeavingOutput(Cat(Names(), c.tail), c.message);
  }
  EXPECT_EQ(Get("in.bin"), plain);
  // A holder that only reads shares the file with the run.
  Holder reader(dir.path(), "r", "r", "in.bin");
  ASSERT_TRUE(reader.Held());
  Succeeds(Run(Cat(Names(), {"/И"})), "out.bin", plain, true);
}

// The output is opened sharing reading only: a holder that reads without
// sharing writing keeps it from being created anew, and it stays as it was.
TEST_F(WindowsSharing, OutputHeldByAReader) {
  const std::string plain = test::RandomBytes(24, 7);
  Put("in.bin", plain);
  Put("out.bin", "previous");
  {
    Holder holder(dir.path(), "r", "r", "out.bin");
    ASSERT_TRUE(holder.Held());
    for (const char* mode : kModes) {
      SCOPED_TRACE(mode);
      Fails(Cat(Names(), {"/Ф", mode}), kCannotWrite);
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  }
  Holder sharing(dir.path(), "r", "rw", "out.bin");
  ASSERT_TRUE(sharing.Held());
  Succeeds(Run(Names()), "out.bin", plain);
}

// ------------------------------------------------------ the command line

// Runs gost89.exe (or `program`) with exactly this command line, through
// tests/winline.cpp; `program` is the first item of the line.
class WindowsCommandLine : public WindowsCli {
 protected:
  test::RunResult RunLine(const std::string& line) const {
    return Run(test::Command(Helper("winline.exe"), {}, {"GOST89_COMMAND_LINE=" + line}));
  }
  test::RunResult Run(const test::Command& command) const { return test::Run(command, dir.path()); }
  test::RunResult Run(const Args& args) const { return WindowsCli::Run(args); }
  std::string Exe() const { return test::WindowsPath(test::Binary()); }
};

TEST_F(WindowsCommandLine, SplitByBlanksCommasAndQuotes) {
  const std::string plain = test::RandomBytes(29, 8);
  struct Case {
    const char* what;
    std::string tail;  // after the program's name
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"blanks", "  /К key.bin   /Т table.bin /В in.bin /Х out.bin  ", "in.bin", "out.bin"},
      {"commas", " /К,key.bin,/Т,table.bin,/В,in.bin,/Х,out.bin", "in.bin", "out.bin"},
      {"commas and blanks", " /К key.bin , /Т table.bin ,/В in.bin, /Х out.bin", "in.bin",
       "out.bin"},
      {"quotes", " /К 'key.bin' /Т \"table.bin\" /В 'вход файл.bin' /Х \"выход, итог.bin\"",
       "вход файл.bin", "выход, итог.bin"},
      {"the other quote inside", " /К key.bin /Т table.bin /В \"it's.bin\" /Х out.bin", "it's.bin",
       "out.bin"},
      {"quote glued to a word", " /К key.bin /Т table.bin /В 'in.bin'/Х out.bin", "in.bin",
       "out.bin"},
      {"unclosed quote", " /К key.bin /Т table.bin /В in.bin /Х 'итог файл.bin", "in.bin",
       "итог файл.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.in, plain);
    Succeeds(RunLine(Exe() + c.tail), c.out, plain);
    fs::remove(dir / c.in);
    fs::remove(dir / c.out);
  }
}

TEST_F(WindowsCommandLine, QuotedProgramPathIsParameterZero) {
  const std::string plain = test::RandomBytes(17, 9);
  Put("in.bin", plain);
  fs::create_directory(dir / "Program Files");
  fs::copy_file(test::Binary(), dir / "Program Files" / "gost89.exe");
  const std::string exe = "\"" + test::WindowsPath(dir / "Program Files" / "gost89.exe") + "\"";
  Succeeds(RunLine(exe + " /К key.bin /Т table.bin /В in.bin /Х out.bin /И"), "out.bin", plain,
           true);
  // Alone, or with blanks after it: the help text.
  const std::string first = Console("Программа для шифрования по ГОСТ 28147-89.^");
  for (const std::string& line : {exe, exe + "   "}) {
    test::RunResult r = RunLine(line);
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(WindowsCommandLine, SplitterFaults) {
  Put("in.bin", test::RandomBytes(16, 10));
  const std::string names = " /К key.bin /Т table.bin /В in.bin /Х out.bin";
  const std::vector<std::pair<std::string, std::string>> cases = {
      // two commas enclose an empty parameter: a value with no switch
      {" /К key.bin,,/Т table.bin /В in.bin /Х out.bin", kOrder},
      {names + " ''", kOrder},
      // a quote inside a word: the closing quote begins an empty parameter
      {names + " /С ab'x y'", kBadDigit},
      {" /К key.bin /Т table.bin /Х out.bin /В in'x y'", kOrder},
      // a tab is no blank
      {names + " /С 1\t2", kBadDigit},
      {" /К key.bin /Т table.bin /Х out.bin /В in.bin\tx", kNoFile},
  };
  for (const auto& [tail, message] : cases) {
    SCOPED_TRACE(tail);
    fs::remove(dir / "out.bin");
    test::RunResult r = RunLine(Exe() + tail);
    EXPECT_EQ(r.out, Console(message));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// The line is held whole: names that make it far longer than 300
// characters lose nothing at its end, and a parameter far longer than a
// Linux path is still one parameter.
TEST_F(WindowsCommandLine, LongLinesAndParametersAreHeldWhole) {
  const std::string plain = test::RandomBytes(40, 11);
  std::string sub, unix_sub;  // the same directories, spelled for Windows and for Linux
  for (char level : {'a', 'b', 'c'}) {
    sub += std::string(100, level) + "\\";
    unix_sub += std::string(100, level) + "/";
  }
  fs::create_directories(dir / unix_sub);
  Put(unix_sub + "in.bin", plain);
  Put(unix_sub + "key.bin", key);
  Put(unix_sub + "table.bin", table);
  const std::string line = Exe() + " /К " + sub + "key.bin /Т " + sub + "table.bin /В " + sub +
                           "in.bin /Х " + sub + "out.bin /Ф П /Ш Р /И";
  ASSERT_GT(line.size(), 1200u);
  test::RunResult r = RunLine(line);
  const std::string out = ref::Ecb(key, table, plain, false);
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, out)) + cli::Done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get(unix_sub + "out.bin"), out);

  Put("in.bin", plain);
  r = Run(Cat(Names(), {"/Ш", "З" + std::string(20000, 'x'), "/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
  EXPECT_EQ(r.status, 0);
}

// ------------------------------------------------------------ the "/" rule

using WindowsSlash = WindowsCli;

// A parameter that begins with "/" is a switch: a POSIX absolute path is not
// a name here. Drive-letter paths and "\" are.
TEST_F(WindowsSlash, PosixPathsAreSwitchesDrivePathsAreNames) {
  const std::string plain = test::RandomBytes(21, 12);
  Put("in.bin", plain);
  const std::string posix = (dir / "in.bin").string();
  for (const Args& tail : {Args{"/В", posix}, Args{"/К", "/Яблоко"}, Args{"/Х", "/"}}) {
    SCOPED_TRACE(tail[1]);
    FailsLeavingOutput(Cat(Names(), tail), kOrder);
  }
  FailsLeavingOutput(Cat(Names(), {"/" + posix, "x"}), kUnknown);

  auto abs = [&](const char* name) { return test::WindowsPath(dir / name); };
  Succeeds(Run(Cat(Names(abs("in.bin"), abs("out.bin"), abs("key.bin"), abs("table.bin")), {"/И"})),
           "out.bin", plain, true);
  fs::create_directory(dir / "sub");
  Put("sub/in.bin", plain);
  Succeeds(Run(Names("sub\\in.bin", "sub\\out.bin", ".\\key.bin")), "sub/out.bin", plain);
}

// ----------------------------------------------------------- symbolic links

using WindowsLinks = WindowsCli;

// Wine shows a Unix symbolic link as the file it leads to (its
// CreateSymbolicLinkW makes nothing, so no reparse point is to be had here;
// windows_faults_test describes one as Windows does): a linked key, table
// and input are measured and read as their files, and an output that is a
// link to the input is the input.
TEST_F(WindowsLinks, LinkedKeyTableAndInput) {
  const std::string plain = test::RandomBytes(29, 18);
  Put("in.bin", plain);
  for (const char* name : {"in.bin", "key.bin", "table.bin"})
    fs::create_symlink(name, dir / ("link-" + std::string(name)));
  Succeeds(Run(Cat(Names("link-in.bin", "out.bin", "link-key.bin", "link-table.bin"), {"/И"})),
           "out.bin", plain, true);
  Fails(Names("in.bin", "link-in.bin"), kCannotWrite);
  EXPECT_EQ(Get("in.bin"), plain);
}

// ------------------------------------------------------------- file sizes

using WindowsSizes = WindowsCli;

// Sizes come from both halves of the 64-bit size: a file of 2^32 + 32
// bytes is no key, and one of 2^32 + 128 bytes no table (sparse files).
TEST_F(WindowsSizes, BothHalvesOfTheSize) {
  Put("in.bin", test::RandomBytes(16, 13));
  Put("big_key.bin", key);
  fs::resize_file(dir / "big_key.bin", (std::uintmax_t{1} << 32) + 32);
  Put("big_table.bin", table);
  fs::resize_file(dir / "big_table.bin", (std::uintmax_t{1} << 32) + 128);
  FailsLeavingOutput(Names("in.bin", "out.bin", "big_key.bin"), kKeySize);
  FailsLeavingOutput(Names("in.bin", "out.bin", "key.bin", "big_table.bin"), kTableSize);
}

// ------------------------------------------------------- console and writes

using WindowsConsole = WindowsCli;

// The console receives code page 866 bytes through the standard output
// handle, whatever the console's own code page: spelled out here byte by
// byte.
TEST_F(WindowsConsole, CodePage866Bytes) {
  Put("in.bin", "");
  test::RunResult r = Run(Cat(Names(), {"/И"}));
  EXPECT_EQ(r.out,
            "\x88\xAC\xA8\xE2\xAE\xA2\xE1\xE2\xA0\xA2\xAA\xA0: 0000000000000000.\r\n"
            "\x98\xA8\xE4\xE0\xAE\xA2\xA0\xAD\xA8\xA5 \xA2\xEB\xAF\xAE\xAB\xAD\xA5\xAD\xAE.");
  EXPECT_EQ(r.status, 0);
  r = Run(Names("no-such.bin"));
  EXPECT_EQ(r.out,
            "\r\n\x8E\xE8\xA8\xA1\xAA\xA0: \xE4\xA0\xA9\xAB \xAD\xA5 \xE1\xE3\xE9\xA5\xE1\xE2\xA2"
            "\xE3\xA5\xE2.\r\n");
  EXPECT_EQ(r.status, 1);
}

// WriteFile failures are detected: Wine's Z:\dev\full is the Linux device
// that refuses every write. A device is not cut back.
TEST_F(WindowsConsole, FailedWriteIsReported) {
  for (std::size_t n : {8, 3 * 4096 + 16}) {
    Put("in.bin", test::RandomBytes(n, 14));
    for (const char* mode : kModes) {
      SCOPED_TRACE(std::to_string(n) + " " + mode);
      Fails(Cat(Names("in.bin", "Z:\\dev\\full"), {"/Ф", mode, "/И"}), kWriteFailed);
    }
  }
}

// ------------------------------------------------------------- long names

using WindowsLongNames = WindowsCli;

// Names of more than MAX_PATH units reach the system in the "\\?\" form,
// made from their full paths: a deep directory and a long file name,
// absolute, relative, and with "/" and ".." on the way, looked up, read and
// written, encrypted and decrypted again.
TEST_F(WindowsLongNames, DeepDirectoriesAndLongFileNames) {
  const std::string plain = test::RandomBytes(1000, 15);
  std::string sub;  // Linux spelling
  for (const char* level : {"д", "e", "ф"}) {
    for (int i = 0; i < 100; ++i) sub += level;
    sub += "/";
  }
  std::string file;  // 120 units, 240 bytes: within either system's limit
  for (int i = 0; i < 12; ++i) file += "имя-файла-";
  fs::create_directories(dir / sub);
  Put(sub + file + ".in", plain);
  Put(sub + file + ".key", key);
  Put(sub + file + ".tab", table);
  std::string windows_sub = test::WindowsPath(dir / sub);
  if (windows_sub.back() != '\\') windows_sub += '\\';
  std::string relative = sub, roundabout = sub;
  std::replace(relative.begin(), relative.end(), '/', '\\');
  roundabout.insert(roundabout.find('/') + 1, "..\\" + sub.substr(0, sub.find('/')) + "\\.\\");
  for (const std::string& path : {windows_sub, relative, roundabout}) {
    SCOPED_TRACE(path);
    auto name = [&](const char* end) { return path + file + end; };
    ASSERT_GT(name(".in").size(), 300u);
    const Args keys = {"/К", name(".key"), "/Т", name(".tab")};
    test::RunResult r = Run(Cat(keys, {"/В", name(".in"), "/Х", name(".enc"), "/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get(sub + file + ".enc"), ref::Cfb(key, table, plain, 0, false));
    r = Run(Cat(keys, {"/В", name(".enc"), "/Х", name(".out"), "/Ш", "Р", "/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, plain)) + cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get(sub + file + ".out"), plain);
    fs::remove(dir / (sub + file + ".enc"));
    fs::remove(dir / (sub + file + ".out"));
  }
}

// A name that a traced call took, as Wine's file trace shows it: the
// trace cuts long texts off (`cut`).
struct Traced {
  std::string call, name;
  bool cut;
};

// The names that CreateFileW and FindFirstFileExW (which FindFirstFileW
// calls) received, from a trace of Wine's "file" channel; the names here
// are ASCII, so a backslash is the only escape.
std::vector<Traced> TracedNames(const std::string& trace) {
  std::vector<Traced> names;
  for (const char* call : {"CreateFileW", "FindFirstFileExW"}) {
    const std::string mark = std::string("trace:file:") + call + " L\"";
    for (std::size_t at = trace.find(mark); at != std::string::npos;
         at = trace.find(mark, at + 1)) {
      std::size_t i = at + mark.size();
      std::string name;
      for (; i < trace.size() && trace[i] != '"'; ++i)
        name += trace[i] == '\\' ? trace[++i] : trace[i];
      names.push_back({call, name, trace.compare(i, 4, "\"...") == 0});
    }
  }
  return names;
}

bool Took(const std::vector<Traced>& names, const std::string& call, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const Traced& t) {
    return t.call == call && (t.name == name || (t.cut && t.name.size() >= 100 &&
                                                 name.compare(0, t.name.size(), t.name) == 0));
  });
}

// What reaches the system, seen in Wine's trace of the calls: a name of
// fewer than MAX_PATH units exactly as given, a longer one only in the
// "\\?\" form of its full path; for the key, the table and the input both
// at the lookup and at the open, for the output at the open. Each long name
// has a directory of its own, told apart where the trace still shows it.
TEST_F(WindowsLongNames, EachNameReachesTheSystemInItsForm) {
  const std::string plain = test::RandomBytes(100, 16);
  // The directory of a long name (Linux spelling), 303 units.
  auto deep = [](char role) {
    return role + std::string(99, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c') +
           "/";
  };
  for (const auto& [role, bytes] : {std::pair{'k', key}, {'t', table}, {'p', plain}}) {
    Put(std::string(1, role) + ".bin", bytes);
    fs::create_directories(dir / deep(role));
    Put(deep(role) + role + ".bin", bytes);
  }
  fs::create_directories(dir / deep('o'));
  using Name = std::pair<std::string, std::string>;  // as given, as the system takes it
  auto given = [](const std::string& name) { return Name{name, name}; };
  // A long name, spelt relative, absolute or with "/" and "..".
  enum Spelling { kRelative, kAbsolute, kRoundabout };
  auto long_name = [&](char role, Spelling spelling) {
    std::string name = deep(role) + role + ".bin";
    if (spelling == kRoundabout) name = name.substr(0, 100) + "/../" + name;
    if (spelling != kRoundabout) std::replace(name.begin(), name.end(), '/', '\\');
    if (spelling == kAbsolute) name = test::WindowsPath(dir.path()) + "\\" + name;
    return Name{name,
                "\\\\?\\" + test::WindowsPath(dir / deep(role) / (role + std::string(".bin")))};
  };
  struct Case {
    const char* what;
    Name key, table, in, out;
  };
  const Case cases[] = {
      {"short, relative", given("k.bin"), given("t.bin"), given("p.bin"), given("o.bin")},
      {"long, relative", long_name('k', kRelative), long_name('t', kRelative),
       long_name('p', kRelative), long_name('o', kRelative)},
      {"long, absolute", long_name('k', kAbsolute), long_name('t', kAbsolute),
       long_name('p', kAbsolute), long_name('o', kAbsolute)},
      {"mixed, with / and ..", given("k.bin"), long_name('t', kRoundabout),
       given(test::WindowsPath(dir / "p.bin")), long_name('o', kRoundabout)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = c.out.first == c.out.second ? "o.bin" : deep('o') + "o.bin";
    fs::remove(dir / out);
    std::vector<std::string> line = {"-c",
                                     "LC_ALL=C.UTF-8 WINEDEBUG=trace+file "
                                     "exec \"${GOST89_LAUNCHER:-wine}\" \"$@\" 2>trace.txt",
                                     "sh", test::Binary()};
    for (const Args& more :
         {Args{"/К", c.key.first, "/Т", c.table.first}, Args{"/В", c.in.first, "/Х", c.out.first}})
      line.insert(line.end(), more.begin(), more.end());
    test::RunResult r = test::Run(test::Command("/bin/sh", line), dir.path());
    // Wine's loader failing at the process's exit (see test::Run).
    for (int again = 0; again < 2 && r.status == 127; ++again)
      r = test::Run(test::Command("/bin/sh", line), dir.path());
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get(out), ref::Cfb(key, table, plain, 0, false));
    const std::vector<Traced> names = TracedNames(Get("trace.txt"));
    const std::tuple<const char*, Name, bool> checks[] = {
        {"/К", c.key, true}, {"/Т", c.table, true}, {"/В", c.in, true}, {"/Х", c.out, false}};
    for (const auto& [what, name, looked_up] : checks) {
      SCOPED_TRACE(std::string(what) + " " + name.first);
      EXPECT_TRUE(Took(names, "CreateFileW", name.second));
      EXPECT_EQ(Took(names, "FindFirstFileExW", name.second), looked_up);
      if (name.second != name.first) {
        EXPECT_FALSE(Took(names, "CreateFileW", name.first));
        EXPECT_FALSE(Took(names, "FindFirstFileExW", name.first));
      }
    }
  }
}

// gost89.exe is a console program whose manifest asks for the invoker's
// rights and for long paths, and names the Windows versions it knows.
TEST_F(WindowsLongNames, ConsoleProgramWithItsManifest) {
  const std::string exe = test::ReadFile(test::Binary());
  ASSERT_GT(exe.size(), 0x400u);
  // The PE optional header's Subsystem field: 3 is the console.
  const std::size_t pe = static_cast<unsigned char>(exe[0x3C]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(exe[0x3D])) << 8;
  ASSERT_EQ(exe.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  EXPECT_EQ(exe[pe + 24 + 68], 3);
  for (const char* item : {"<ws2:longPathAware>true</ws2:longPathAware>", "level=\"asInvoker\"",
                           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    SCOPED_TRACE(item);
    EXPECT_NE(exe.find(item), std::string::npos);
  }
}

}  // namespace
