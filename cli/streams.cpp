// "-" on the command line: the standard input as /В, the standard output as
// /Х, with the console text then on the standard error.
#include <iterator>

#include "cli/cli.h"
#include "services/params.h"

namespace {

bool Равны(const char16_t* а, const char16_t* б) {
  while (*а != 0 && *а == *б) ++а, ++б;
  return *а == *б;
}

bool НачинаетсяС(const char16_t* текст, const char16_t* начало) {
  while (*начало != 0 && *текст == *начало) ++текст, ++начало;
  return *начало == 0;
}

bool Минус(const char16_t* имя) {
  return имя[0] == u'-' && имя[1] == 0;
}

}  // namespace

bool ВыводНаСтандартный() {
  bool итог = false;
  // Long enough for "--out=-" and its terminator; a longer parameter is cut,
  // which still shows a switch by its first two characters.
  char16_t параметр[8], значение[8];
  for (int сч = 1; сч < Параметр::всего; ++сч) {
    const bool целый = Параметр::Текст(сч, параметр, std::size(параметр));
    // The parse takes the letter after "/" as the switch, whatever follows.
    const bool выход = (параметр[0] == u'/' && (параметр[1] == u'Х' || параметр[1] == u'х')) ||
                       (целый && Равны(параметр, u"--out"));
    if (выход) {
      итог = Параметр::Текст(сч + 1, значение, std::size(значение)) && Минус(значение);
      ++сч;
    } else if (НачинаетсяС(параметр, u"--out=")) {
      итог = целый && Минус(параметр + 6);
    }
  }
  return итог;
}

const char16_t* ИмяПотока(const char16_t* имя, const char16_t* поток) {
  return Минус(имя) ? поток : имя;
}
