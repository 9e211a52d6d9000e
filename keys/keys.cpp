#include "keys/keys.h"

#include <cstdint>
#include <cstring>

#include "cipher/cipher.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"

namespace {

// Existence, size, open, in this order; nothing reaches `куда` unless the
// whole file was read.
void Загрузить(const char16_t* имя, void* куда, std::size_t нужно,
               const char16_t* сообщениеРазмера) {
  std::int64_t размер = Файл::Размер(имя);
  if (размер == -1) Вывод::Отказ(сообщение::НетФайла);
  if (размер != static_cast<std::int64_t>(нужно)) Вывод::Отказ(сообщениеРазмера);
  Читать::ОписаниеПотока* поток = Читать::Открыть(имя);
  if (поток == nullptr) Вывод::Отказ(сообщение::НеОткрытьФайл);
  std::uint8_t байты[128];
  Читать::Ячейки(поток, байты, нужно);
  bool полностью = !поток->сбой && поток->фпозиция == нужно;
  Читать::Закрыть(поток);
  if (!полностью) Вывод::Отказ(сообщение::НеПрочитать);
  std::memcpy(куда, байты, нужно);
}

}  // namespace

void ПрочитатьТЗ(const char16_t* имя) {
  Загрузить(имя, ТаблицаЗамен, sizeof ТаблицаЗамен, сообщение::РазмерТаблицы);
}

void ПрочитатьКлюч(const char16_t* имя) {
  // Each key word is stored least significant byte first.
  std::uint8_t байты[32];
  Загрузить(имя, байты, sizeof байты, сообщение::РазмерКлюча);
  for (int i = 0; i < 8; ++i)
    Ключ[i] = static_cast<Слово>(байты[4 * i]) | static_cast<Слово>(байты[4 * i + 1]) << 8 |
              static_cast<Слово>(байты[4 * i + 2]) << 16 |
              static_cast<Слово>(байты[4 * i + 3]) << 24;
}
