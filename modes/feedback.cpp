// Gamma with feedback: each gamma block is the encryption of the previous
// ciphertext block, the first one that of the synchro-message.
#include "cipher/kernel.h"
#include "modes/common.h"
#include "modes/modes.h"

namespace {

// Encryption is a chain: each block waits for the one before it.
Блок ЗашифроватьРяд(const std::uint8_t* вх, std::uint8_t* вых, std::size_t блоков, Блок S) {
  for (std::size_t i = 0; i < блоков; ++i) {
    S = БыстроеЗашифрование(S) ^ ПрочестьБлок(вх + 8 * i);  // the chain: no call per block
    ЗаписатьБлок(вых + 8 * i, S);
  }
  return S;
}

}  // namespace

void ГаммированиеСОбратнойСвязью(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                                 bool расшифрование, ИмитовставкаРядом* имит) {
  std::uint64_t размер = РазмерВхода(вхФайл);
  Потоки п = ОткрытьПотоки(вхФайл, выхФайл, размер, имит, расшифрование);
  Блок регистр = static_cast<Блок>(S);
  for (std::uint64_t осталось = размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(п, осталось, вх, вых);
    if (блоков == 0) {
      Блок пам = ВзятьБлок(п);
      Блок выход = ИсклИЛИШир(БыстроеЗашифрование(регистр), пам);
      ОтдатьБлок(п, выход);
      регистр = расшифрование ? пам : выход;
      --осталось;
      continue;
    }
    if (расшифрование) {
      // Every ciphertext block is known: each part's register is the block
      // before it, read from the input, which the output never overlaps.
      Параллельно(п, блоков, [&](std::size_t начало, std::size_t число) {
        Блок р = начало == 0 ? регистр : ПрочестьБлок(вх + 8 * (начало - 1));
        ОбратнаяСвязьРасшифрованиеРяда(р, вх + 8 * начало, вых + 8 * начало, число);
      });
      регистр = ПрочестьБлок(вх + 8 * (блоков - 1));
    } else {
      регистр = ЗашифроватьРяд(вх, вых, блоков, регистр);
    }
    ОтдатьРяд(п, блоков);
    осталось -= блоков;
  }
  if (std::size_t r = размер % 8; r != 0) ПоследнийКусок(п, r, БыстроеЗашифрование(регистр));
  ЗакрытьПотоки(п);
}
