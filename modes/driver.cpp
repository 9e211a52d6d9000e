// The run driver's opening, choice of path and closing, and what both paths
// do with the two ends of a run: the checks, the end of a failed run, the
// insert's feed and the last 1 to 7 bytes.
#include "modes/driver.h"

#include "modes/imitation.h"
#include "modes/paths.h"
#include "services/console.h"
#include "services/files.h"
#include "services/messages.h"

namespace {

// A stream's size is not known before its end: one that fills the input's
// first buffer has pieces enough to share, and goes on through the pipeline,
// which takes the buffered bytes first; a shorter one is done buffered.
Конвейер* КонвейерПотока(const Читать::ОписаниеПотока& чтение, const Режим& режим) {
  const bool полон = !чтение.сбой && чтение.занято == чтение.ёмкость;
  if (!режим.делится || !полон) return nullptr;
  const РазмерыКонвейера размеры = ВыбратьКонвейер(UINT64_MAX);
  return размеры.нитей >= 2 ? НовыйКонвейер(режим.заготовка, размеры) : nullptr;
}

// Opens the input, then creates the output: the pieces of a run that has the
// pipeline are read straight, and only its last 1 to 7 bytes are buffered;
// a mode whose runs share, below the pipeline's size, takes the streams
// without their threads. On failure frees the pipeline first, then ends the
// process.
Концы ОткрытьКонцы(const Прогон& прогон, std::uint64_t размер, Конвейер*& конвейер,
                   const Режим& режим, Буферы буферы) {
  Концы концы;
  концы.размер = размер;
  концы.имит = прогон.имит;
  концы.чтение = Читать::Открыть(прогон.вход, конвейер != nullptr, размер, буферы, /*потоки=*/true);
  if (концы.чтение == nullptr) {
    УдалитьКонвейер(конвейер);
    Вывод::Отказ(сообщение::НеОткрытьДляЧтения);
  }
  концы.канал = концы.чтение->канал;
  if (концы.канал && конвейер == nullptr) конвейер = КонвейерПотока(*концы.чтение, режим);
  const bool прямо = конвейер != nullptr;
  const std::uint64_t ожидается = концы.канал ? UINT64_MAX : размер;
  // The line of progress counts to the input's size, when it has one.
  Писать::Назначение вывод = прогон.вывод;
  вывод.всего = концы.канал ? Прогресс::Неизвестно : размер;
  bool безМеста = false;
  концы.запись = Писать::Открыть(вывод, прямо ? ожидается % 8 : ожидается, буферы, &безМеста);
  if (концы.запись == nullptr) {
    УдалитьКонвейер(конвейер);
    Вывод::Цепь(безМеста ? сообщение::НеЗаписать : сообщение::НеОткрытьДляПисьма);
    Читать::Закрыть(концы.чтение);
    ОС::Выход(1);
  }
  return концы;
}

// Stops the insert's helper, cuts the output back, closes both files, prints
// the message, status 1. A stream's read ahead may be waiting for its
// writer: the process ends without waiting for it.
[[noreturn]] void Прервать(Концы& концы, const char16_t* сообщение) {
  if (концы.имит != nullptr) концы.имит->Остановить();
  if (концы.запись != nullptr) Писать::Отменить(концы.запись);
  if (концы.чтение != nullptr && !концы.канал) Читать::Закрыть(концы.чтение);
  Вывод::Отказ(сообщение);
}

// Checks that the whole input was read, that the input ends there (a file
// that delivers more than its size grew, or reported a size it does not
// have; a stream has no size to hold) and that everything was written;
// closes the output and then the input; ends the process on any failure.
void ЗакрытьКонцы(Концы& концы) {
  if (концы.чтение->сбой || (!концы.канал && концы.чтение->фпозиция != концы.размер) ||
      !Читать::Конец(концы.чтение))
    Прервать(концы, сообщение::НеПрочитать);
  if (!Писать::Закрыть(концы.запись)) Прервать(концы, сообщение::НеЗаписать);
  Читать::Закрыть(концы.чтение);
}

}  // namespace

void Проверить(Концы& концы, std::uint64_t осталось) {
  if (концы.чтение->сбой || (осталось > 0 && !концы.канал && Читать::Конец(концы.чтение)))
    Прервать(концы, сообщение::НеПрочитать);
  if (концы.запись->сбой) Прервать(концы, сообщение::НеЗаписать);
}

void ПодатьИмитовставке(const Концы& концы, const std::uint8_t* вход, const std::uint8_t* выход,
                        std::size_t n) {
  if (концы.имит != nullptr) концы.имит->Добавить(концы.имит->СВхода() ? вход : выход, n);
}

void ОтдатьХвост(Концы& концы, Режим& режим, const std::uint8_t* вход, std::size_t r) {
  if (режим.целыми) Прервать(концы, сообщение::НеКратен8);
  const Блок гамма = режим.ГаммаХвоста();
  std::uint8_t выход[8];
  for (std::size_t k = 0; k < r; ++k)
    выход[k] = вход[k] ^ static_cast<std::uint8_t>(гамма >> (8 * k));
  Писать::Ячейки(концы.запись, выход, r);
  ПодатьИмитовставке(концы, вход, выход, r);
}

std::uint64_t РазмерВхода(const char16_t* вхФайл) {
  std::int64_t размер = Файл::Размер(вхФайл);
  if (размер == -1) Вывод::Отказ(сообщение::НетФайла);
  return размер < 0 ? 0 : static_cast<std::uint64_t>(размер);
}

void Прогнать(const Прогон& прогон, std::uint64_t размер, Режим& режим) {
  // The pipeline first, and only where its threads pay for their start:
  // everything the run needs is had before the output is emptied.
  const РазмерыКонвейера размеры = режим.делится ? ВыбратьКонвейер(размер) : РазмерыКонвейера{};
  Конвейер* конвейер = размеры.нитей >= 2 ? НовыйКонвейер(режим.заготовка, размеры) : nullptr;
  Концы концы = ОткрытьКонцы(прогон, размер, конвейер, режим, режим.делится ? БезФона : Буферы{});
  if (конвейер != nullptr)
    ПрогнатьКусками(концы, конвейер, режим);
  else
    ПрогнатьБуфером(концы, режим);
  ЗакрытьКонцы(концы);
}
