// The table of system calls, made from the list in calls.h, and the
// replacement by name in it and in the port's own table.
#include "os/calls.h"

#include <cstring>

#if !defined(_WIN32)
#include "os/port.h"
#endif

namespace ОС {

namespace сис {

// In the order of the numbers.
ОС_ЗАПИСИ(ОС_ВЫЗОВЫ)

}  // namespace сис

namespace {

// Each entry of this table and then of the port's, until `дело` returns true
// for one: that entry, or null.
template <typename Дело>
сис::Вызов* Обойти(Дело дело) {
  const сис::Таблица таблицы[] = {
    {сис::вызовы, сис::н_число},
#if !defined(_WIN32)
    Порт::СвоиВызовы,
#endif
  };
  for (const сис::Таблица& т : таблицы)
    for (std::size_t i = 0; i < т.число; ++i)
      if (дело(т.вызовы[i])) return &т.вызовы[i];
  return nullptr;
}

сис::Вызов* Найти(const char* имя) {
  return Обойти([имя](const сис::Вызов& в) { return std::strcmp(в.имя, имя) == 0; });
}

}  // namespace

bool ЗаменитьВызов(const char* имя, СистемныйВызов новый) {
  сис::Вызов* в = Найти(имя);
  if (в == nullptr) return false;
  в->текущий = новый != nullptr ? новый : в->свой;
  return true;
}

СистемныйВызов ТекущийВызов(const char* имя) {
  const сис::Вызов* в = Найти(имя);
  return в != nullptr ? в->текущий : nullptr;
}

void ВосстановитьВызовы() {
  Обойти([](сис::Вызов& в) {
    в.текущий = в.свой;
    return false;
  });
}

}  // namespace ОС
