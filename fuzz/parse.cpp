// The parse phase of the command line over random argument vectors: the
// input split at its NUL bytes into the arguments that main receives, handed
// to the POSIX layer and decoded by it as the binary's are. Whatever the vector, the phase prints
// exactly one known message and ends with status 1, prints the help text (no parameters, or
// one that asks for it, then with the long options) or the version (one that asks for it) and
// stops, or prints nothing on the standard output and leaves settings that a run can use.
#include <cstring>
#include <vector>

#include "cli/cli.h"
#include "fuzz/harness.h"
#include "modes/table.h"
#include "services/params.h"

namespace {

Настройки н;

struct Known {
  std::vector<std::string> messages;
  std::string help;
  std::string named;  // the help asked for by name, with the long options
  std::string version;
};

const Known& Texts() {
  static const Known known = [] {
    fuzz::Intercept();
    Known k;
    for (const char16_t* m : {сообщение::НарушенПорядок, сообщение::КлючНеопознан,
                              сообщение::НеверноеЗначение, сообщение::НеопознанныйЗнак})
      k.messages.push_back(fuzz::Printed(m));
    char name[] = "gost89";
    char* argv[] = {name, nullptr};
    ОС::Начать(1, argv);
    Параметр::Подготовить(ОС::ВзятьКоманднуюСтроку(Параметр::Взять));
    fuzz::Console().clear();
    if (РазобратьКоманднуюСтроку(н)) fuzz::Fail("no parameters, yet no help");
    k.help = fuzz::Console();
    char ask[] = "--help";
    char* argv2[] = {name, ask, nullptr};
    ОС::Начать(2, argv2);
    Параметр::Подготовить(ОС::ВзятьКоманднуюСтроку(Параметр::Взять));
    fuzz::Console().clear();
    if (РазобратьКоманднуюСтроку(н)) fuzz::Fail("--help, yet no help");
    k.named = fuzz::Console();
    k.version = fuzz::Printed(сообщение::Версия);
    return k;
  }();
  return known;
}

bool Terminated(const char16_t* name) {
  for (std::size_t i = 0; i < ОС::ДлинаПути; ++i)
    if (name[i] == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Known& known = Texts();
  std::vector<std::string> pieces{"gost89"};
  for (std::size_t start = 0; size > 0 && start <= size;) {
    const void* nul = std::memchr(data + start, 0, size - start);
    std::size_t end = nul != nullptr
                          ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data)
                          : size;
    pieces.emplace_back(reinterpret_cast<const char*>(data) + start, end - start);
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& p : pieces) argv.push_back(p.data());
  argv.push_back(nullptr);
  ОС::Начать(static_cast<int>(pieces.size()), argv.data());
  Параметр::Подготовить(ОС::ВзятьКоманднуюСтроку(Параметр::Взять));
  fuzz::Console().clear();
  fuzz::Errors().clear();
  int code = -1;
  bool run = false;
  try {
    run = РазобратьКоманднуюСтроку(н);
  } catch (const fuzz::Exit& e) {
    code = e.code;
  }
  const std::string& out = fuzz::Console();
  if (code >= 0) {
    fuzz::Expect(code == 1, "a command-line fault ended with a status other than 1");
    bool one = false;
    for (const std::string& m : known.messages) one = one || out == m;
    fuzz::Expect(one, "a command-line fault printed no known message, or more");
  } else if (!run) {
    fuzz::Expect(Параметр::всего <= 2, "the help text or the version for several parameters");
    fuzz::Expect(
        Параметр::всего == 1 ? out == known.help : out == known.named || out == known.version,
        "neither the help text nor the version");
  } else {
    fuzz::Expect(out.empty(), "a command line that was accepted printed something");
    fuzz::Expect(fuzz::Errors().empty() || !н.магма, "a warning about /С under /М");
    fuzz::Expect(РежимПоБукве(н.типШифрования, н.магма) != nullptr,
                 "an accepted command line left no mode of the table");
    fuzz::Expect(Terminated(н.файлКлюча) && Terminated(н.файлТаблицыЗамен) &&
                     Terminated(н.вхФайл) && Terminated(н.выхФайл),
                 "a name without its terminator");
  }
  return 0;
}
