// The driver: the command line, the synchro-message number and the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

// The settings gathered from the command line, with their defaults.
struct Настройки {
  // Empty under /М when /Т is left out: the run then takes the standard's
  // own table (id-tc26-gost-28147-param-Z, tables/tc26_z.bin).
  char16_t файлТаблицыЗамен[ОС::ДлинаПути];
  char16_t файлКлюча[ОС::ДлинаПути];
  char16_t вхФайл[ОС::ДлинаПути];
  char16_t выхФайл[ОС::ДлинаПути];
  bool зашифровать;
  bool вИмитовставку;
  bool преобразование;     // /П: key meshing
  char16_t типШифрования;  // the letter of a row of the table of modes (modes/table.h)
  std::int64_t синхропосылка;
  // /И with a value: the insert the user expects; a run whose own insert
  // differs is a failed run.
  bool ждатьИмитовставку = false;
  std::uint64_t ожидаемаяИмитовставка = 0;
  // /М: Magma and the modes of GOST R 34.13-2015.
  bool магма = false;
  // /С under /М: the initial value as whole blocks (8 bytes each, at most
  // three), most significant byte first, zeros in front of the digits given
  // (for CTR the half block is the last 4 bytes); 0 bytes when /С was not
  // given. Without /М the value is `синхропосылка`.
  std::uint8_t начальное[24] = {};
  std::size_t длинаНачального = 0;
};

// The whole run: the parse phase, then (unless the help text was printed)
// the run phase. Ends the process itself after any error message.
void РазобратьПараметры();

// Parse phase: prints the help text and returns false when there are no
// parameters or the one parameter asks for it (--help, -h, /?), prints the
// version for --version alone; otherwise fills the settings and returns true.
bool РазобратьКоманднуюСтроку(Настройки& настройки);

// Run phase: load the table and the key, one transformation, the imitation
// insert when asked, the closing message.
void Выполнить(const Настройки& настройки);

// The /С value as a 64-bit number; ends the process on a character that is
// no digit. The text has at most 16 characters.
std::int64_t ВЧисло(const char16_t* текст);

// The /С value under /М: hexadecimal digits, either case, most significant
// first, as whole 8-byte blocks with zeros in front, most significant byte
// first; returns the number of bytes. Ends the process on a character that
// is no hexadecimal digit. The text has 1 to 48 characters.
std::size_t ВНачальное(const char16_t* текст, std::uint8_t* начальное);

// The expected insert as the run prints it: 16 hexadecimal digits, either
// case, most significant first, with or without the "." that the printed
// line puts after them; false for any other text.
bool ЗначениеИмитовставки(const char16_t* текст, std::uint64_t& значение);

// "-" for /В and /Х, the standard streams. Whether the line names the
// standard output as the output (/Х -, --out -, --out=-; the last output
// switch decides, as in the parse): looked at before the parse, so that all
// the console text of the run, the parse's own included, goes to the
// standard error.
bool ВыводНаСтандартный();
// The name a run gives the OS layer for the input or the output: "-" is
// the standard stream `поток` (ОС::СтандартныйВвод or ОС::СтандартныйВывод),
// any other name a file.
const char16_t* ИмяПотока(const char16_t* имя, const char16_t* поток);
