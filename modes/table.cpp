#include "modes/table.h"

#include "modes/modes.h"

namespace {

// Simple replacement has a procedure for each direction.
void ПростаяЗамена(const Прогон& прогон) {
  if (прогон.зашифровать)
    ПростаяЗаменаЗ(прогон);
  else
    ПростаяЗаменаР(прогон);
}

// The small letter of a capital of the table's (Cyrillic А to Я).
char16_t Строчная(char16_t заглавная) {
  return заглавная >= u'А' && заглавная <= u'Я' ? static_cast<char16_t>(заглавная + 0x20)
                                                : заглавная;
}

bool ТожеИмя(const char* имя, const char16_t* текст) {
  while (*имя != 0 && static_cast<char16_t>(*имя) == *текст) ++имя, ++текст;
  return *имя == 0 && *текст == 0;
}

}  // namespace

// clang-format off
const ОписаниеРежима режимы[] = {
  // буква  имя      магма  целыми синхро цифр /П     выполнить
  {u'П',   "ecb",   false, true,  false, 0,  false, ПростаяЗамена},
  {u'Г',   "gamma", false, false, true,  0,  true,  Гаммирование},
  {u'О',   "cfb",   false, false, true,  0,  true,  ГаммированиеСОбратнойСвязью},
  // GOST R 34.13-2015 under /М: the initial value of CTR is half a block (8
  // digits), of the others up to three blocks (48 digits).
  {u'П',   "ecb",   true,  true,  false, 48, false, nullptr},
  {u'Г',   "gamma", true,  false, true,  8,  true,  nullptr},
  {u'О',   "cfb",   true,  false, true,  48, false, nullptr},
  {u'З',   "cbc",   true,  true,  true,  48, false, nullptr},
  {u'В',   "ofb",   true,  false, true,  48, false, nullptr},
};
// clang-format on
const std::size_t числоРежимов = sizeof режимы / sizeof режимы[0];

const ОписаниеРежима* РежимПоБукве(char16_t буква, bool магма) {
  for (const ОписаниеРежима& р : режимы)
    if (р.магма == магма && (буква == р.буква || буква == Строчная(р.буква))) return &р;
  return nullptr;
}

const ОписаниеРежима* РежимПоИмени(const char16_t* имя, bool магма) {
  for (const ОписаниеРежима& р : режимы)
    if (р.магма == магма && ТожеИмя(р.имя, имя)) return &р;
  return nullptr;
}
