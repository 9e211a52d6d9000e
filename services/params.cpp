/*
 * Keeps the start-up parameters as separately allocated, zero-terminated copies in a fixed table
 * shared by the whole namespace. Both forms of Подготовить empty the table, then pass each
 * parameter to Добавить, which fills the next free slot. Текст reads them back by number, so the
 * list has to be built first.
 */
#include "services/params.h"

#include <cstring>
#include <new>

namespace Параметр {

int всего = 0;
bool сверх = false;

namespace {
// Each parameter, terminated, in memory of its own; nothing is allocated in
// a way that could throw.
char16_t* список[Наибольшее] = {};
std::size_t длины[Наибольшее] = {};

bool Кавычка(char16_t з) {
  return з == u'\'' || з == u'"';
}
}  // namespace

void Очистить() {
  for (int i = 0; i < Наибольшее; ++i) {
    // Slots never filled are null, which delete[] ignores; nulling the others lets this run again
    // without a double free.
    delete[] список[i];
    список[i] = nullptr;
    длины[i] = 0;
  }
  всего = 0;
  сверх = false;
}

bool Добавить(const char16_t* текст, std::size_t длина) {
  // A full list still returns true, because false is kept for lack of memory.
  if (всего >= Наибольшее) {
    сверх = true;
    return true;
  }
  auto* копия = new (std::nothrow) char16_t[длина + 1];
  if (копия == nullptr) return false;
  std::memcpy(копия, текст, длина * sizeof(char16_t));
  копия[длина] = 0;
  список[всего] = копия;
  длины[всего] = длина;
  ++всего;
  return true;
}

bool Подготовить(const ОС::КоманднаяСтрока& командная) {
  if (командная.нетПамяти) {
    Очистить();
    return false;
  }
  if (командная.строка != nullptr) return Подготовить(командная.строка);
  Очистить();
  for (std::size_t i = 0; i < командная.число; ++i) {
    const char16_t* аргумент = командная.аргументы[i];
    std::size_t длина = 0;
    while (аргумент[длина] != 0) ++длина;
    if (!Добавить(аргумент, длина)) return false;
  }
  return true;
}

bool Подготовить(const char16_t* строка) {
  Очистить();
  std::size_t поз = 0;
  // Stops at a full list before Добавить can set сверх, so the check after the loop does it.
  while (всего < Наибольшее) {
    while (строка[поз] == u' ') ++поз;
    if (строка[поз] == 0) break;
    std::size_t н = поз;
    while (строка[поз] != 0 && строка[поз] != u',' && строка[поз] != u' ' && !Кавычка(строка[поз]))
      ++поз;
    if (Кавычка(строка[поз])) {
      char16_t кавычка = строка[поз];
      ++поз;
      while (строка[поз] != 0 && строка[поз] != кавычка) ++поз;
    }
    std::size_t к = поз;  // one past the last character
    // For 'a b',c the span starts as 0 to 4; skipping the opening quote leaves 1 to 4, three
    // characters.
    if (Кавычка(строка[н])) {
      ++н;
      if (Кавычка(строка[поз])) ++поз;
    }
    if (!Добавить(строка + н, к > н ? к - н : 0)) return false;
    while (строка[поз] == u' ') ++поз;
    // Takes one comma only, so a,,b gives an empty second parameter.
    if (строка[поз] == u',') ++поз;
  }
  // Text left after a full list is one parameter more.
  while (строка[поз] == u' ') ++поз;
  if (строка[поз] != 0) сверх = true;
  return true;
}

bool Текст(int номер, char16_t* буфер, std::size_t ёмкость) {
  if (номер < 0 || номер >= всего) {
    буфер[0] = 0;
    return true;
  }
  const std::size_t полная = длины[номер];
  // Five characters with ёмкость 5 are cut to four; ёмкость must be at least 1 for the terminator.
  const std::size_t длина = полная < ёмкость ? полная : ёмкость - 1;
  std::memcpy(буфер, список[номер], длина * sizeof(char16_t));
  буфер[длина] = 0;
  return длина == полная;
}

}  // namespace Параметр
