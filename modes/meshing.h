// Key meshing (/П) as the modes go: the keys in the file's order, and what
// a piece worked on by another thread needs of them. The modes and the
// insert hold their keys here, on the list of places that ЗабытьЯдро wipes,
// so that a run that ends the process half-way leaves no key behind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cipher/kernel.h"
#include "modes/driver.h"
#include "os/os.h"

// The key of the 1024 bytes under way (number Отрезок() of the file's), and
// the elements of the next, made one after another from the loaded key.
class ПреобразуемыйКлюч {
 public:
  ПреобразуемыйКлюч() {
    Охранять(охрана, &ключи, sizeof ключи);
    ключи.текущий = ЗагруженныйКлюч();
    ПреобразоватьКлюч(ключи.текущий, ключи.следующий, 0);
  }
  ~ПреобразуемыйКлюч() { СнятьОхрану(охрана, ОС::Стереть); }
  ПреобразуемыйКлюч(const ПреобразуемыйКлюч&) = delete;
  ПреобразуемыйКлюч& operator=(const ПреобразуемыйКлюч&) = delete;

  const КлючЯдра& Текущий() const { return ключи.текущий; }
  std::uint64_t Отрезок() const { return отрезок; }
  // On to the next 1024 bytes: returns `блок` encrypted under their key.
  Блок Дальше(Блок блок) {
    ПодготовитьКлюч(ключи.следующий, ключи.текущий);
    ++отрезок;
    return ПреобразоватьКлюч(ключи.текущий, ключи.следующий, блок);
  }

 private:
  struct {
    КлючЯдра текущий;
    Слово следующий[8];
  } ключи;
  std::uint64_t отрезок = 0;
  ОхранаКлюча охрана;
};

// Whether block `блок` of a file is the first one under a new key.
inline bool НовыйКлюч(std::uint64_t блок) {
  return блок != 0 && блок % БлоковНаКлюч == 0;
}

// Calls `часть(от, n, отрезок)` for the blocks [от, от + n) of the
// `число` blocks from block `начало` of the file on, cut where the key
// changes; `отрезок` is the number of their key.
template <class Ч>
void ПоОтрезкам(std::uint64_t начало, std::size_t число, Ч часть) {
  for (std::size_t от = 0; от < число;) {
    const std::uint64_t блок = начало + от;
    const std::size_t до = static_cast<std::size_t>(
        std::min<std::uint64_t>(число - от, БлоковНаКлюч - блок % БлоковНаКлюч));
    часть(от, до, блок / БлоковНаКлюч);
    от += до;
  }
}

// What a piece's thread needs of the keys, made in the file's order by the
// mode (Режим::Заготовить) in that thread's place: for each 1024 bytes the
// piece touches, the key's elements and the mode's block at their start,
// and the record the thread makes of each key in turn. The place holds it
// for any piece of up to РазмерКуска bytes.
struct ЗаготовкаКуска {
  struct Отрезок {
    Слово ключ[8];
    Блок блок;
  };
  static constexpr std::size_t Отрезков = РазмерКуска / (8 * БлоковНаКлюч) + 2;

  КлючЯдра ключ;
  std::uint64_t первый;  // the number of the key of отрезки[0]
  Отрезок отрезки[Отрезков];

  // The place of key `номер`. A key outside the piece's is a fault of the
  // program: it ends at once, and the signal's cut-back takes the output.
  Отрезок& Место(std::uint64_t номер) {
    const std::uint64_t i = номер - первый;
    if (i >= Отрезков) std::abort();
    return отрезки[i];
  }

  // The record of key `номер` (one of the piece's) in `ключ`, and its block.
  const КлючЯдра& Ключ(std::uint64_t номер, Блок& блок) {
    const Отрезок& о = Место(номер);
    ПодготовитьКлюч(о.ключ, ключ);
    блок = о.блок;
    return ключ;
  }
};
