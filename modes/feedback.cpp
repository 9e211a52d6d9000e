// Gamma with feedback: each gamma block is the encryption of the previous
// ciphertext block, the first one that of the synchro-message.
#include <cstring>

#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/meshing.h"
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
  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало, std::size_t число,
           void*) override {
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

// Gamma with feedback and key meshing (/П): at the start of each 1024 bytes
// but the first the register, the ciphertext block before them, is
// encrypted once under their new key, and their first gamma is the
// encryption of that. The keys go on in the file's order: in Заготовить on
// the pieces' path, which has every ciphertext block, and in Ряд on the
// buffered one.
struct ОбратнаяСвязьСПреобразованием final : Режим {
  explicit ОбратнаяСвязьСПреобразованием(const Прогон& прогон)
      : регистр(static_cast<Блок>(прогон.синхропосылка)), расшифрование(!прогон.зашифровать) {
    делится = расшифрование;
    заготовка = sizeof(ЗаготовкаКуска);
  }

  // The register of block `блок`, the first under a new key, from the
  // ciphertext block before it: the keys go on to its key.
  Блок НовыйРегистр(std::uint64_t блок, Блок прежний) {
    return ключи.Отрезок() < блок / БлоковНаКлюч ? ключи.Дальше(прежний) : прежний;
  }

  // Each of the piece's keys, and the register of the first block under it
  // where that is in the piece.
  void Заготовить(const std::uint8_t* вх, std::uint64_t начало, std::size_t число,
                  void* место) override {
    auto& з = *static_cast<ЗаготовкаКуска*>(место);
    з.первый = начало / БлоковНаКлюч;
    ПоОтрезкам(начало, число, [&](std::size_t от, std::size_t, std::uint64_t номер) {
      ЗаготовкаКуска::Отрезок& о = з.Место(номер);
      о.блок =
          НовыйКлюч(начало + от) ? НовыйРегистр(начало + от, ПрочестьБлок(вх + 8 * от - 8)) : 0;
      std::memcpy(о.ключ, ключи.Текущий().ключ, sizeof о.ключ);
    });
  }

  void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало, std::size_t число,
           void* место) override {
    const std::uint64_t первый = позиция + начало;
    // The register before each part: when decrypting the ciphertext block
    // before it in the input, when encrypting the chain's last block.
    Блок р = начало == 0 ? регистр : ПрочестьБлок(вх - 8);
    ПоОтрезкам(первый, число, [&](std::size_t от, std::size_t n, std::uint64_t номер) {
      const std::uint64_t блок = первый + от;
      if (расшифрование && от > 0) р = ПрочестьБлок(вх + 8 * от - 8);
      const КлючЯдра* к;
      if (место != nullptr) {
        Блок новый;
        к = &static_cast<ЗаготовкаКуска*>(место)->Ключ(номер, новый);
        if (НовыйКлюч(блок)) р = новый;
      } else {
        if (НовыйКлюч(блок)) р = НовыйРегистр(блок, р);
        к = &ключи.Текущий();
      }
      if (расшифрование) {
        БыстроеРасшифрованиеСОбратнойСвязьюРяда(*к, р, вх + 8 * от, вых + 8 * от, n);
        return;
      }
      for (std::size_t i = от; i < от + n; ++i) {
        р = БыстроеЗашифрование(*к, р) ^ ПрочестьБлок(вх + 8 * i);
        ЗаписатьБлок(вых + 8 * i, р);
      }
    });
    if (!расшифрование) регистр = р;
  }
  void ПослеРяда(const std::uint8_t* последний, std::uint64_t блоков) override {
    if (расшифрование) регистр = ПрочестьБлок(последний);
    позиция += блоков;
  }
  Блок Один(Блок вход) override {
    Блок выход = ИсклИЛИШир(ГаммаХвоста(), вход);
    регистр = расшифрование ? вход : выход;
    ++позиция;
    return выход;
  }
  Блок ГаммаХвоста() override {
    if (НовыйКлюч(позиция)) регистр = НовыйРегистр(позиция, регистр);
    return БыстроеЗашифрование(ключи.Текущий(), регистр);
  }

  ПреобразуемыйКлюч ключи;
  Блок регистр;
  bool расшифрование;
  // The blocks passed: the buffered path's runs, the pieces' all at once
  // after the last.
  std::uint64_t позиция = 0;
};

}  // namespace

void ГаммированиеСОбратнойСвязью(const Прогон& прогон) {
  std::uint64_t размер = РазмерВхода(прогон.вход);
  if (прогон.преобразование) {
    ОбратнаяСвязьСПреобразованием режим(прогон);
    Прогнать(прогон, размер, режим);
    return;
  }
  ОбратнаяСвязь режим(прогон);
  Прогнать(прогон, размер, режим);
}
