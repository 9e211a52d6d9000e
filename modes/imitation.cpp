// The imitation insert: 16-З chained over the file's zero-padded 8-byte
// pieces, starting from 0.
#include "modes/modes.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"

Блок Имитовставка(const char16_t* имя) {
  Читать::ОписаниеПотока* поток = Читать::Открыть(имя);
  if (поток == nullptr) Вывод::Отказ(сообщение::НеОткрытьФайл);
  Блок S = 0;
  while (!Читать::Конец(поток)) {
    std::size_t доступно;
    const std::uint8_t* вх = Читать::Окно(поток, доступно);
    if (доступно < 8) {  // the last piece, or one that straddles two refills
      std::uint8_t пам[8];
      Читать::Ячейки(поток, пам, 8);
      S = ВыработкаИмитовставки(ИсклИЛИШир(ПрочестьБлок(пам), S));
      continue;
    }
    std::size_t блоков = доступно / 8;
    for (std::size_t i = 0; i < блоков; ++i)
      S = ВыработкаИмитовставки(ИсклИЛИШир(ПрочестьБлок(вх + 8 * i), S));
    Читать::Взять(поток, 8 * блоков);
  }
  bool сбой = поток->сбой;
  Читать::Закрыть(поток);
  if (сбой) Вывод::Отказ(сообщение::НеПрочитать);
  return S;
}
