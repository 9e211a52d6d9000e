// The line of progress, the same on every platform: drawn by its thread,
// erased by the run's thread (or by the first byte of console text), each
// under the line's lock; what differs is the platform's (os/line.h).
#include "os/line.h"

#include "os/sync.h"

namespace ОС {

namespace Строка {

std::atomic<bool> открыта{false};
std::atomic<std::size_t> показано{0};

}  // namespace Строка

namespace {

Замок замокСтроки;

// Writes a drawing or an erasing that leaves the line `длина` characters
// long, when the line may be drawn now; nothing, and the count as it was,
// when it may not.
bool Вывести(const char* байты, std::size_t n, std::size_t длина) {
  if (!Строка::Начать()) return false;
  if (длина > Строка::показано.load()) Строка::показано.store(длина);
  Строка::Писать(байты, n);
  Строка::показано.store(длина);
  Строка::Кончить();
  return true;
}

}  // namespace

void ОткрытьСтроку() {
  const Взятый взятый(замокСтроки);
  Строка::открыта.store(true);
}

// Blanks over the old line only as far as the terminal is wide now: a line
// drawn before it narrowed has been cut or wrapped there already.
void ПоказатьСтроку(const char* текст, std::size_t длина) {
  if (длина > НаибольшаяСтрока) длина = НаибольшаяСтрока;
  const Взятый взятый(замокСтроки);
  if (!Строка::открыта.load()) return;
  std::size_t прежняя = Строка::показано.load();
  if (длина == 0 && прежняя == 0) return;
  if (const std::size_t ширина = ШиринаСтроки(); прежняя > ширина) прежняя = ширина;
  char байты[1 + НаибольшаяСтрока];
  const std::size_t n = Строка::Новая(байты, текст, длина, прежняя);
  Вывести(байты, n, n - 1);
}

// A line that may not be drawn now (the job went to the background) is no
// longer there to blank: the shell has written its prompt since.
void СтеретьСтроку() {
  const Взятый взятый(замокСтроки);
  Строка::открыта.store(false);
  const std::size_t длина = Строка::показано.load();
  if (длина == 0) return;
  char байты[2 + НаибольшаяСтрока];
  if (!Вывести(байты, Строка::Бланк(байты, длина), 0)) Строка::показано.store(0);
}

}  // namespace ОС
