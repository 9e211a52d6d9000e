#include "cli/cli.h"
#include "services/params.h"

int main(int argc, char** argv) {
  ОС::Начать(argc, argv);
  Параметр::Подготовить();
  РазобратьПараметры();
  return 0;
}
