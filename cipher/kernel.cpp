// Interim: the fast paths delegate to the reference until the kernels land.
#include "cipher/kernel.h"

#include <cstring>

#include "modes/modes.h"

void ПодготовитьЯдро() {}

const char* ИмяЯдра() {
  return "portable";
}

Блок БыстроеЗашифрование(Блок N) {
  return Зашифрование(N);
}

Блок БыстраяИмитовставка(Блок N) {
  return ВыработкаИмитовставки(N);
}

void БыстроеЗашифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  ЗашифрованиеРяда(вход, выход, блоков);
}

void БыстроеРасшифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков) {
  РасшифрованиеРяда(вход, выход, блоков);
}

void ГаммаРяда(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
               std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    ШагСчётчика(S1, S2);
    Блок гамма = Зашифрование(Соединить(S1, S2));
    ЗаписатьБлок(выход + 8 * i, ИсклИЛИШир(ПрочестьБлок(вход + 8 * i), гамма));
  }
}

void ОбратнаяСвязьРасшифрованиеРяда(Блок& регистр, const std::uint8_t* вход, std::uint8_t* выход,
                                    std::size_t блоков) {
  for (std::size_t i = 0; i < блоков; ++i) {
    Блок шифр = ПрочестьБлок(вход + 8 * i);
    ЗаписатьБлок(выход + 8 * i, ИсклИЛИШир(Зашифрование(регистр), шифр));
    регистр = шифр;
  }
}
