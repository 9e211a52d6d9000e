#include "cli/cli.h"
#include "services/console.h"
#include "services/messages.h"
#include "services/params.h"

int main(int argc, char** argv) {
  ОС::Начать(argc, argv);
  // Nothing a run needs is allocated once its output is open, so no failure
  // is expected here; should one come all the same, the process still ends
  // with a message and status 1, its output cut back, and nothing on stderr.
  try {
    // The command line is held without an exception: a start with too
    // little memory says so, never blaming the parameters.
    if (!Параметр::Подготовить(ОС::ВзятьКоманднуюСтроку(Параметр::Взять)))
      Вывод::Отказ(сообщение::НетПамяти);
    if (ВыводНаСтандартный()) ОС::КонсольНаОшибки();
    РазобратьПараметры();
  } catch (...) {
    bool былВывод = ОС::ОбрезатьОхраняемый();
    Вывод::Отказ(былВывод ? сообщение::НеЗаписать : сообщение::НеверноеЗначение);
  }
  ОС::Выход(0);
}
