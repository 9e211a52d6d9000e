// The characters of the console text: UTF-8 on a terminal whose locale's
// character set is UTF-8 (as LC_ALL, LC_CTYPE and LANG name it), code page
// 866 bytes on any other terminal and on every pipe, whatever the locale;
// the standard output and the standard error each by its own terminal.
// The locales besides C.UTF-8 are made for the test by localedef.
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Names;
using namespace cli::message;
namespace fs = std::filesystem;

// Code page 866 bytes as UTF-8, by iconv.
std::string Utf8From866(const std::string& cp866) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string in = cp866, out(4 * cp866.size(), '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  const std::size_t done = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv failed");
  out.resize(out.size() - dst_left);
  return out;
}

// A console string as the UTF-8 terminal shows it: "^" is CR LF.
std::string Utf8Console(const std::string& utf8) {
  std::string text;
  for (char c : utf8) text += c == '^' ? std::string("\r\n") : std::string(1, c);
  return text;
}

// Where each of the two streams goes.
enum class To { kTerminal, kPipe };

struct Seen {
  std::string out, err;  // what reached each stream (a terminal's bytes under `out` when both are)
  int status = -1;
};

// Runs the binary in `cwd` with `env` (LC_ALL, LC_CTYPE, LANG, LOCPATH),
// each stream on one raw pseudo-terminal or on a pipe of its own.
Seen RunOn(const Args& args, const fs::path& cwd, const std::vector<std::string>& env, To out,
           To err) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (slave < 0 || tcgetattr(slave, &mode) != 0) throw std::runtime_error("no pseudo-terminal");
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const test::Command command(test::Binary(), args, env);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(out == To::kTerminal ? slave : out_pipe[1], 1);
    dup2(err == To::kTerminal ? slave : err_pipe[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  for (int fd : {slave, out_pipe[1], err_pipe[1]}) close(fd);
  // All three to their ends (a terminal whose last writer went gives EIO),
  // for at most a minute: a run that hangs fails the test instead of it.
  Seen seen;
  struct Source {
    int fd;
    std::string* into;
  };
  std::vector<Source> sources = {
      {master, err == To::kTerminal && out == To::kPipe ? &seen.err : &seen.out},
      {out_pipe[0], &seen.out},
      {err_pipe[0], &seen.err}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sources.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> ready;
    for (const Source& s : sources) ready.push_back({s.fd, POLLIN, 0});
    if (poll(ready.data(), ready.size(), 100) < 0) continue;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (ready[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(sources[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].into->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(sources[i].fd);
        sources[i].fd = -1;
      }
    }
    std::erase_if(sources, [](const Source& s) { return s.fd < 0; });
  }
  for (const Source& s : sources) close(s.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return seen;
}

// The locale variables of a run: each one the row does not name is empty,
// which the C library takes as unset.
struct Locale {
  const char* what;
  std::string lc_all, lc_ctype, lang;
  bool made;  // a locale that localedef makes in the test's own LOCPATH
  bool utf8;  // whether a terminal then shows UTF-8
};

class CliTerminal : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (test::UnderWine()) GTEST_SKIP() << "Wine gives a Windows program no pseudo-terminal";
    // This machine's compiled locales are in its own byte order, which a
    // big-endian target's C library under qemu-user cannot read.
    if (test::UnderEmulator() && std::endian::native == std::endian::big)
      GTEST_SKIP() << "the locales of this machine are little-endian";
  }

  // The environment of a row; a made locale that localedef cannot make
  // skips the row (false).
  bool Environment(const Locale& l, std::vector<std::string>& env) const {
    env = {"LC_ALL=" + l.lc_all, "LC_CTYPE=" + l.lc_ctype, "LANG=" + l.lang, "LOCPATH="};
    if (!l.made) return true;
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    const std::string name = !l.lc_all.empty()     ? l.lc_all
                             : !l.lc_ctype.empty() ? l.lc_ctype
                                                   : l.lang;
    const std::string source = name.substr(0, name.find('.'));
    const std::string charmap = name.substr(name.find('.') + 1);
    const std::string make = "localedef -i " + source + " -f " + charmap + " " +
                             (locales / name).string() + " >/dev/null 2>&1";
    if (!fs::exists(locales / name) && std::system(make.c_str()) != 0) return false;
    env.back() = "LOCPATH=" + locales.string();
    // The C library's newlocale keeps its list of LOCPATH (argz_add_sep) for
    // good: in a sanitizer build that is its leak, not the program's.
    const fs::path suppressions = dir / "lsan.supp";
    test::WriteFile(suppressions, "leak:argz_add_sep\n");
    env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions.string());
    return true;
  }
};

const Locale kLocales[] = {
    {"LANG C.UTF-8", "", "", "C.UTF-8", false, true},
    {"LC_ALL C.UTF-8", "C.UTF-8", "", "", false, true},
    {"LC_CTYPE C.UTF-8 under LANG C", "", "C.UTF-8", "C", false, true},
    {"LANG en_US.UTF-8", "", "", "en_US.UTF-8", true, true},
    {"LC_ALL en_US.UTF-8", "en_US.UTF-8", "", "", true, true},
    {"LC_ALL C over LANG C.UTF-8", "C", "", "C.UTF-8", false, false},
    {"nothing set", "", "", "", false, false},
    {"LANG ru_RU.IBM866", "", "", "ru_RU.IBM866", true, false},
    {"LC_ALL ru_RU.IBM866", "ru_RU.IBM866", "", "", true, false},
};

// The help text and a message on a terminal: UTF-8 exactly where the
// locale says so, saying what the code page 866 bytes say; on a pipe the
// code page 866 bytes in every locale.
TEST_F(CliTerminal, TheLocaleChoosesTheCharactersOfATerminal) {
  const std::string help866 = test::Run({}, dir.path()).out;
  ASSERT_EQ(help866.rfind(cli::Console("Программа для шифрования по ГОСТ 28147-89.^"), 0), 0u);
  const std::string help_utf8 = Utf8From866(help866);
  ASSERT_EQ(help_utf8.rfind("Программа для шифрования по ГОСТ 28147-89.\r\n", 0), 0u);
  const Args missing_key = Names("in.bin", "out.bin", "nokey.bin");
  Put("in.bin", "plain");
  for (const Locale& l : kLocales) {
    SCOPED_TRACE(l.what);
    std::vector<std::string> env;
    if (!Environment(l, env)) {
      std::printf("skipped %s: localedef cannot make it\n", l.what);
      continue;
    }
    const Seen help = RunOn({}, dir.path(), env, To::kTerminal, To::kTerminal);
    EXPECT_EQ(help.out, l.utf8 ? help_utf8 : help866);
    EXPECT_EQ(help.status, 0);
    const Seen message = RunOn(missing_key, dir.path(), env, To::kTerminal, To::kTerminal);
    EXPECT_EQ(message.out, l.utf8 ? Utf8Console(kNoFile) : cli::Console(kNoFile));
    EXPECT_EQ(message.status, 1);
    const Seen piped = RunOn(missing_key, dir.path(), env, To::kPipe, To::kTerminal);
    EXPECT_EQ(piped.out, cli::Console(kNoFile));
    EXPECT_EQ(piped.err, "");
    EXPECT_FALSE(Exists("out.bin"));
  }
}

// With the ciphertext on the standard output ("-"), the console text is on
// the standard error, in the characters of its own terminal; a pipe there
// takes the code page 866 bytes.
TEST_F(CliTerminal, TheStandardErrorByItsOwnTerminal) {
  const std::string plain = test::RandomBytes(1000, 28);
  Put("in.bin", plain);
  const std::vector<std::string> utf8 = {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8", "LOCPATH="};
  const Args args = {"/К", "key.bin", "/Т", "table.bin", "/В", "in.bin", "/Х", "-", "/И"};
  const std::uint64_t insert = ref::Imitation(key, table, plain);
  const std::string cipher = ref::Cfb(key, table, plain, 0, false);
  for (To err : {To::kTerminal, To::kPipe}) {
    SCOPED_TRACE(err == To::kTerminal ? "terminal" : "pipe");
    const Seen run = RunOn(args, dir.path(), utf8, To::kPipe, err);
    const std::string console = cli::ImitationLine(insert) + cli::Done();
    EXPECT_EQ(run.err, err == To::kTerminal ? Utf8From866(console) : console);
    EXPECT_EQ(run.out, cipher);
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(Utf8From866(cli::Done()), "Шифрование выполнено.");
}

}  // namespace
