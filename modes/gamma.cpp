// Gamma: the counter mode. The same operation encrypts and decrypts.
#include "cipher/counter.h"
#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/modes.h"

namespace {

// The counter mode over the file: S1 and S2 are the counter before the next
// block; each part of a run starts from it stepped ahead to the part.
struct Гамма final : Режим {
  explicit Гамма(const Прогон& прогон) {
    Блок засев = БыстроеЗашифрование(ключ, static_cast<Блок>(прогон.синхропосылка));
    S1 = Младшая(засев);
    S2 = Старшая(засев);
    делится = true;
  }
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало,
           std::size_t число) override {
    Слово s1 = S1, s2 = S2;
    ШагиСчётчика(s1, s2, начало);
    БыстроеГаммированиеРяда(ключ, s1, s2, вх, вых, число);
  }
  void ПослеРяда(const std::uint8_t*, std::uint64_t блоков) override {
    ШагиСчётчика(S1, S2, блоков);
  }
  Блок Один(Блок вход) override { return ИсклИЛИШир(вход, ГаммаХвоста()); }
  Блок ГаммаХвоста() override {
    ШагСчётчика(S1, S2);
    return БыстроеЗашифрование(ключ, Соединить(S1, S2));
  }

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Слово S1, S2;
};

}  // namespace

void Гаммирование(const Прогон& прогон) {
  std::uint64_t размер = РазмерВхода(прогон.вход);
  Гамма режим(прогон);
  Прогнать(прогон, размер, режим);
}
