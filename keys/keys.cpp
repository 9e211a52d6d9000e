#include "keys/keys.h"

#include <cstdint>
#include <cstring>

#include "cipher/cipher.h"
#include "cipher/kernel.h"
#include "os/os.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"

namespace {

// The open key and table files; 0 when not held.
ОС::Ссылка ключ = 0, таблица = 0;

void Отпустить(ОС::Ссылка& ссылка) {
  if (ссылка != 0) ОС::ЗакрытьФ(ссылка);
  ссылка = 0;
}

// Existence, size, open, in this order; nothing reaches `куда` unless the
// whole file was read and the file ends there. The file stays open in
// `держать`.
void Загрузить(const char16_t* имя, void* куда, std::size_t нужно, const char16_t* сообщениеРазмера,
               ОС::Ссылка& держать) {
  Отпустить(держать);
  std::int64_t размер = Файл::Размер(имя);
  if (размер == -1) Вывод::Отказ(сообщение::НетФайла);
  if (размер != static_cast<std::int64_t>(нужно)) Вывод::Отказ(сообщениеРазмера);
  ОС::Ссылка ссылка;
  if (!ОС::ФДляЧтения(имя, ссылка)) Вывод::Отказ(сообщение::НеОткрытьФайл);
  // One byte more than due: a file that delivers it has grown since its size
  // was looked up (or reports a size it does not have).
  std::uint8_t байты[129];
  std::size_t прочитано = 0;
  bool полностью = ОС::ЧитатьФ(ссылка, байты, нужно + 1, прочитано) && прочитано == нужно;
  держать = ссылка;
  if (полностью) std::memcpy(куда, байты, нужно);
  ОС::Стереть(байты, sizeof байты);
  if (!полностью) Вывод::Отказ(сообщение::НеПрочитать);
}

// Whatever ends the process, the key material goes first.
void ПриВыходе() {
  ОтпуститьКлючи();
}

}  // namespace

void ПрочитатьТЗ(const char16_t* имя) {
  ОС::ПередВыходом(ПриВыходе);
  Загрузить(имя, ТаблицаЗамен, sizeof ТаблицаЗамен, сообщение::РазмерТаблицы, таблица);
  ПодготовитьЯдро();
}

void ПрочитатьКлюч(const char16_t* имя) {
  ОС::ПередВыходом(ПриВыходе);
  // Each key word is stored least significant byte first.
  std::uint8_t байты[32];
  Загрузить(имя, байты, sizeof байты, сообщение::РазмерКлюча, ключ);
  for (int i = 0; i < 8; ++i)
    Ключ[i] = static_cast<Слово>(байты[4 * i]) | static_cast<Слово>(байты[4 * i + 1]) << 8 |
              static_cast<Слово>(байты[4 * i + 2]) << 16 |
              static_cast<Слово>(байты[4 * i + 3]) << 24;
  ОС::Стереть(байты, sizeof байты);
  ПодготовитьЯдро();
}

void ОтпуститьКлючи() {
  Отпустить(ключ);
  Отпустить(таблица);
  ОС::Стереть(Ключ, sizeof Ключ);
  ОС::Стереть(ТаблицаЗамен, sizeof ТаблицаЗамен);
  ЗабытьЯдро(ОС::Стереть);
}
