// Gamma with feedback: each gamma block is the encryption of the previous
// ciphertext block, the first one that of the synchro-message.
#include <cstring>

#include "modes/common.h"
#include "modes/modes.h"

namespace {

// Decryption knows every ciphertext block in advance, so the gamma of a
// whole run is one call of the cipher.
Блок РасшифроватьРяд(const std::uint8_t* вх, std::uint8_t* вых, std::size_t блоков, Блок S) {
  std::uint8_t гамма[8 * НаибольшийРяд];
  ЗаписатьБлок(гамма, S);
  std::memcpy(гамма + 8, вх, 8 * (блоков - 1));
  ЗашифрованиеРяда(гамма, гамма, блоков);
  for (std::size_t j = 0; j < 8 * блоков; ++j) вых[j] = вх[j] ^ гамма[j];
  return ПрочестьБлок(вх + 8 * (блоков - 1));
}

// Encryption is a chain: each block waits for the one before it.
Блок ЗашифроватьРяд(const std::uint8_t* вх, std::uint8_t* вых, std::size_t блоков, Блок S) {
  for (std::size_t i = 0; i < блоков; ++i) {
    S = ИсклИЛИШир(Зашифрование(S), ПрочестьБлок(вх + 8 * i));
    ЗаписатьБлок(вых + 8 * i, S);
  }
  return S;
}

}  // namespace

void ГаммированиеСОбратнойСвязью(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                                 bool расшифрование) {
  std::uint64_t размер = РазмерВхода(вхФайл);
  Потоки п = ОткрытьПотоки(вхФайл, выхФайл, размер);
  Блок регистр = static_cast<Блок>(S);
  for (std::uint64_t осталось = размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(п, осталось, вх, вых);
    if (блоков == 0) {
      Блок пам = ВзятьБлок(п);
      Блок выход = ИсклИЛИШир(Зашифрование(регистр), пам);
      ОтдатьБлок(п, выход);
      регистр = расшифрование ? пам : выход;
      --осталось;
      continue;
    }
    регистр = расшифрование ? РасшифроватьРяд(вх, вых, блоков, регистр)
                            : ЗашифроватьРяд(вх, вых, блоков, регистр);
    ОтдатьРяд(п, блоков);
    осталось -= блоков;
  }
  if (std::size_t r = размер % 8; r != 0) ПоследнийКусок(п, r, Зашифрование(регистр));
  ЗакрытьПотоки(п);
}
