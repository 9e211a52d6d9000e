// The table of system calls, made from the list in os/calls.h: each entry
// starts as the system's own function of that name, in the entry's form.
#include "os/calls.h"

#include <cstring>

namespace ОС {

namespace {

template <typename Форма>
struct Своя;

template <typename Р, typename... А>
struct Своя<Р(А...)> {
  // The system function itself, called in the entry's form.
  template <auto система>
  static Р Вызвать(А... а) {
    return система(а...);
  }
};

template <typename Функция>
сис::Вызов Запись(const char* имя, Функция* свой) {
  const auto общий = reinterpret_cast<СистемныйВызов>(свой);
  return {имя, общий, общий};
}

}  // namespace

namespace сис {

// In the order of the numbers.
#define ОС_ЗАПИСЬ(имя, Форма) Запись(#имя, &Своя<Форма>::template Вызвать<&::имя>),
Вызов вызовы[] = {ОС_ВЫЗОВЫ(ОС_ЗАПИСЬ)};
#undef ОС_ЗАПИСЬ

}  // namespace сис

bool ЗаменитьВызов(const char* имя, СистемныйВызов новый) {
  for (сис::Вызов& в : сис::вызовы) {
    if (std::strcmp(в.имя, имя) != 0) continue;
    в.текущий = новый != nullptr ? новый : в.свой;
    return true;
  }
  return false;
}

СистемныйВызов ТекущийВызов(const char* имя) {
  for (const сис::Вызов& в : сис::вызовы)
    if (std::strcmp(в.имя, имя) == 0) return в.текущий;
  return nullptr;
}

void ВосстановитьВызовы() {
  for (сис::Вызов& в : сис::вызовы) в.текущий = в.свой;
}

}  // namespace ОС
