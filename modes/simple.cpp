// Simple replacement: every 8-byte block enciphered by itself.
#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/modes.h"
#include "services/console.h"
#include "services/messages.h"

namespace {

struct ПростаяЗамена final : Режим {
  explicit ПростаяЗамена(bool зашифровать) : зашифровать(зашифровать) {
    делится = true;
    целыми = true;
  }
  // The unnamed arguments are ignored: a block's result depends only on the key and its own 8
  // bytes.
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t, std::size_t число,
           void*) override {
    if (зашифровать)
      БыстроеЗашифрованиеРяда(ключ, вх, вых, число);
    else
      БыстроеРасшифрованиеРяда(ключ, вх, вых, число);
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t) override {}
  Блок Один(Блок вход) override {
    std::uint8_t байты[8];
    ЗаписатьБлок(байты, вход);
    // A single block takes the row path in place, so the kernel's row functions must accept the
    // same buffer as input and output.
    Ряд(байты, байты, 0, 1, nullptr);
    return ПрочестьБлок(байты);
  }
  Блок ГаммаХвоста() override { return 0; }  // never asked: whole blocks only (целыми)

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  bool зашифровать;
};

// The direction comes from the argument; прогон.зашифровать is not read here.
void Заменить(const Прогон& прогон, bool зашифровать) {
  std::uint64_t размер = РазмерВхода(прогон.вход);
  // A size of 20 leaves 4 bytes over and is refused before the driver starts; 0 passes, as 0 % 8
  // is 0.
  if (размер % 8 != 0) Вывод::Отказ(сообщение::НеКратен8);
  ПростаяЗамена режим(зашифровать);
  Прогнать(прогон, размер, режим);
}

}  // namespace

void ПростаяЗаменаЗ(const Прогон& прогон) {
  Заменить(прогон, true);
}

void ПростаяЗаменаР(const Прогон& прогон) {
  Заменить(прогон, false);
}
