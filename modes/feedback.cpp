// Gamma with feedback: each gamma block is the encryption of the previous
// ciphertext block, the first one that of the synchro-message.
#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/modes.h"

namespace {

// `регистр` is the block whose encryption is the next gamma: the last
// ciphertext block, the synchro-message at first.
struct ОбратнаяСвязь final : Режим {
  explicit ОбратнаяСвязь(const Прогон& прогон)
      : регистр(static_cast<Блок>(прогон.синхропосылка)), расшифрование(!прогон.зашифровать) {
    // Every ciphertext block is known when decrypting, so its runs share.
    делится = расшифрование;
  }
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало,
           std::size_t число) override {
    if (расшифрование) {
      // Each part's register is the block before it, read from the input,
      // which the output never overlaps.
      Блок р = начало == 0 ? регистр : ПрочестьБлок(вх - 8);
      БыстроеРасшифрованиеСОбратнойСвязьюРяда(ключ, р, вх, вых, число);
      return;
    }
    // Encryption is a chain: each block waits for the one before it. The
    // register is kept in a local: the byte stores could alias a member.
    Блок р = регистр;
    for (std::size_t i = 0; i < число; ++i) {
      р = БыстроеЗашифрование(ключ, р) ^ ПрочестьБлок(вх + 8 * i);
      ЗаписатьБлок(вых + 8 * i, р);
    }
    регистр = р;
  }
  void ПослеРяда(const std::uint8_t* последний, std::uint64_t) override {
    if (расшифрование) регистр = ПрочестьБлок(последний);
  }
  Блок Один(Блок вход) override {
    Блок выход = ИсклИЛИШир(БыстроеЗашифрование(ключ, регистр), вход);
    регистр = расшифрование ? вход : выход;
    return выход;
  }
  Блок ГаммаХвоста() override { return БыстроеЗашифрование(ключ, регистр); }

  const КлючЯдра& ключ = ЗагруженныйКлюч();
  Блок регистр;
  bool расшифрование;
};

}  // namespace

void ГаммированиеСОбратнойСвязью(const Прогон& прогон) {
  std::uint64_t размер = РазмерВхода(прогон.вход);
  ОбратнаяСвязь режим(прогон);
  Прогнать(прогон, размер, режим);
}
