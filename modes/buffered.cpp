// The run driver's buffered path: runs of whole blocks straight from the
// input stream's buffer to the output stream's buffer, each block that
// straddles two refills by itself, then the last 1 to 7 bytes.
#include <algorithm>

#include "modes/paths.h"
#include "services/files.h"

namespace {

// The next run: after checking that nothing has failed and that the input
// still has bytes for the `осталось` blocks due, up to that many whole blocks
// (never more than a buffer) that can be read in place from the input
// buffer and written in place to the output buffer; 0 when a block straddles
// two refills of the input. The two places never overlap.
std::size_t ВзятьРяд(Концы& концы, std::uint64_t осталось, const std::uint8_t*& вх,
                     std::uint8_t*& вых) {
  constexpr std::size_t наибольший = РазмерБуфера / 8;
  Проверить(концы, 8 * осталось);
  std::size_t доступно, свободно;
  вх = Читать::Окно(концы.чтение, доступно);
  вых = Писать::Место(концы.запись, свободно);
  std::size_t блоков = std::min({доступно / 8, свободно / 8, наибольший});
  return блоков < осталось ? блоков : static_cast<std::size_t>(осталось);
}

// The run's `блоков` blocks, worked from `вх` to `вых`, passed on: fed to the
// insert, then taken from the input (which may refill it) and appended to
// the output.
void ОтдатьРяд(Концы& концы, const std::uint8_t* вх, const std::uint8_t* вых, std::size_t блоков) {
  ПодатьИмитовставке(концы, вх, вых, 8 * блоков);
  Читать::Взять(концы.чтение, 8 * блоков);
  Писать::Записано(концы.запись, 8 * блоков);
}

// One block through the streams by itself, where it straddles two refills.
void ОдинБлок(Концы& концы, Режим& режим) {
  std::uint8_t вход[8], выход[8];
  Читать::Ячейки(концы.чтение, вход, 8);
  ЗаписатьБлок(выход, режим.Один(ПрочестьБлок(вход)));
  Писать::Ячейки(концы.запись, выход, 8);
  ПодатьИмитовставке(концы, вход, выход, 8);
}

}  // namespace

void ПрогнатьБуфером(Концы& концы, Режим& режим) {
  // A stream goes on while whole blocks come: each refill of its buffer is
  // whole blocks but the last, so fewer than 8 bytes left are its end.
  for (std::uint64_t осталось = концы.канал ? UINT64_MAX : концы.размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(концы, осталось, вх, вых);
    if (блоков == 0 && концы.канал) break;
    if (блоков == 0) {
      ОдинБлок(концы, режим);
      --осталось;
      continue;
    }
    режим.Ряд(вх, вых, 0, блоков, nullptr);
    режим.ПослеРяда(вх + 8 * (блоков - 1), блоков);
    ОтдатьРяд(концы, вх, вых, блоков);
    осталось -= блоков;
  }
  std::size_t r = static_cast<std::size_t>(концы.размер % 8);
  if (концы.канал) Читать::Окно(концы.чтение, r);
  if (r != 0) {
    Проверить(концы, r);
    std::uint8_t вход[8];
    Читать::Ячейки(концы.чтение, вход, r);
    ОтдатьХвост(концы, режим, вход, r);
  }
}
