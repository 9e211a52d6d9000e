// Gamma: the counter mode. The same operation encrypts and decrypts.
#include "cipher/kernel.h"
#include "modes/common.h"
#include "modes/modes.h"

void ШагСчётчика(Слово& S1, Слово& S2) {
  S1 = БеззнСлжПоМод32(S1, 0x01010101);
  if (S2 >= 0xFEFEFEFC) S2 = БеззнСлжПоМод32(S2, 1);
  S2 = БеззнСлжПоМод32(S2, 0x01010104);
}

void ШагиСчётчика(Слово& S1, Слово& S2, std::uint64_t n) {
  if (n == 0) return;
  S1 = static_cast<Слово>(S1 + n * 0x01010101u);
  // After a step S2 is the residue modulo 2^32 - 1 written in 1 to 2^32 - 1:
  // 0 appears as 0xFFFFFFFF.
  constexpr std::uint64_t М = 0xFFFFFFFFu;
  std::uint64_t сумма = (S2 + (n % М) * 0x01010104u) % М;
  S2 = сумма == 0 ? 0xFFFFFFFFu : static_cast<Слово>(сумма);
}

void Гаммирование(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                  ИмитовставкаРядом* имит) {
  std::uint64_t размер = РазмерВхода(вхФайл);
  Потоки п = ОткрытьПотоки(вхФайл, выхФайл, размер, имит, true);
  Блок засев = БыстроеЗашифрование(static_cast<Блок>(S));
  Слово S1 = Младшая(засев), S2 = Старшая(засев);
  for (std::uint64_t осталось = размер / 8; осталось > 0;) {
    const std::uint8_t* вх;
    std::uint8_t* вых;
    std::size_t блоков = ВзятьРяд(п, осталось, вх, вых);
    if (блоков == 0) {
      ШагСчётчика(S1, S2);
      ОтдатьБлок(п, ИсклИЛИШир(ВзятьБлок(п), БыстроеЗашифрование(Соединить(S1, S2))));
      --осталось;
      continue;
    }
    // Each part starts from the counter stepped ahead to it.
    Параллельно(п, блоков, [&](std::size_t начало, std::size_t число) {
      Слово s1 = S1, s2 = S2;
      ШагиСчётчика(s1, s2, начало);
      ГаммаРяда(s1, s2, вх + 8 * начало, вых + 8 * начало, число);
    });
    ШагиСчётчика(S1, S2, блоков);
    ОтдатьРяд(п, блоков);
    осталось -= блоков;
  }
  if (std::size_t r = размер % 8; r != 0) {
    ШагСчётчика(S1, S2);
    ПоследнийКусок(п, r, БыстроеЗашифрование(Соединить(S1, S2)));
  }
  ЗакрытьПотоки(п);
}
