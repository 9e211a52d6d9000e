// The operating-system layer: the only platform-specific code. Each
// procedure turns the platform's failure values into plain results and keeps
// a failed read apart from the end of a file.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#include "os/port.h"
#endif

namespace ОС {

// Capacity of a text that holds a file name or a parameter, terminator
// included: the platform's longest path.
// АбсолютныеПути: whether a value awaited by /К, /Т, /В or /Х may begin
// with "/" (a POSIX absolute path) when no switch letter follows the "/".
#if defined(_WIN32)
inline constexpr std::size_t ДлинаПути = 32768;
inline constexpr bool АбсолютныеПути = false;
#else
inline constexpr std::size_t ДлинаПути = Порт::ДлинаПути;
inline constexpr bool АбсолютныеПути = true;
#endif

// An open file. Valid only when the procedure that gave it reported success.
using Ссылка = std::intptr_t;

// Result of a name lookup, and the search to end where the platform has one.
struct ПоискФ {
  std::int64_t размер;
  Ссылка фссылка = 0;
};

// Program start: keeps what the platform hands to main, makes sure the
// standard descriptors are open, takes the standard output handle.
void Начать(int argc, char** argv);

// The command line as the platform hands it over: on POSIX the argument
// list that main received, the program's name first, each argument in
// 16-bit units and terminated; on Windows the one text the kernel keeps,
// whole, to be split.
struct КоманднаяСтрока {
  const char16_t* const* аргументы = nullptr;  // POSIX; null on Windows
  std::size_t число = 0;                       // of аргументы
  const char16_t* строка = nullptr;            // Windows; null on POSIX
  bool нетПамяти = false;                      // the system gave no memory to hold it
};

// The command line of this process; of an argument list, only the first
// `наибольшее` arguments are read. Never throws: without memory for it the
// result says so, and holds nothing.
КоманднаяСтрока ВзятьКоманднуюСтроку(std::size_t наибольшее);

// Writes one byte to the stream of the console text (the standard output,
// or the standard error after КонсольНаОшибки); false when it could not be
// written.
bool ПисатьНаВывод(std::uint8_t байт);

// The length of a name in the units the system takes it in: bytes of its
// UTF-8 form on POSIX, 16-bit units on Windows.
std::size_t ДлинаИмени(const char16_t* имя);

// Ends the process with `код`, after the procedure given to ПередВыходом.
[[noreturn]] void Выход(int код);
// The one procedure Выход calls first (the wipe of the key material).
void ПередВыходом(void (*что)());

// Overwrites `размер` bytes with zeros in a way the compiler keeps.
void Стереть(void* где, std::size_t размер);

// The processors this process may run on (its affinity), at least 1.
unsigned Процессоров();

// The processor the calling thread runs on now, -1 when the system does not
// say.
int Процессор();

// Looks a name up without opening it; false when nothing of that name exists.
bool ПервыйПоискФ(const char16_t* имя, ПоискФ& поиск);
void ОкончитьПоискФ(ПоискФ& поиск);

// Opens an existing regular file for reading, shared for reading only. With
// `поток` not null a pipe, a FIFO or a socket is opened too (on POSIX; the
// Windows build takes disk files only), and *поток says which it is: a
// stream is read to its end, its size not known before, and a named FIFO is
// waited on until its writer comes. Anything else is refused without
// blocking.
bool ФДляЧтения(const char16_t* имя, Ссылка& ссылка, bool* поток = nullptr);
// Fills the buffer as far as the file allows; false when a read fails.
bool ЧитатьФ(Ссылка ссылка, void* буфер, std::size_t размер, std::size_t& прочитано);

// Opens an output, refused while anyone (this process's input stream, key or
// table included) holds it open through this layer, on POSIX when it is the
// file, pipe or socket of the standard output, and when it names a standard
// stream that was closed at the start. An existing file is opened for
// writing first, so that a file the user may not write stays refused. A
// regular file of one link, and a name with no file yet, are not written
// themselves: the run writes a new file in the same folder (a symbolic
// link's target's), which only ПоместитьВывод puts in the output's place;
// anything else (a device, a FIFO, a file of several links, a folder that
// refuses a new file) is emptied and written in place. `всего`, the bytes
// to come (UINT64_MAX when not known), is reserved for the new file at once
// where the file system reserves: refused, the output is written in place
// when its own blocks make the room, and with room for neither the open
// fails with `нетМеста` set, the old file untouched. `запасная` is a second
// handle of the same open file, held from the opening so that the file can
// always be cut back, whatever the close does.
bool ФДляЗаписи(const char16_t* имя, Ссылка& ссылка, Ссылка& запасная, std::uint64_t всего,
                bool& нетМеста);
// Puts the new file of a complete run in the output's place in one step,
// with the old file's permission bits (and owner and group where the
// process may set them); true, and nothing done, where the output was
// written in place. False when it cannot: the new file is then removed and
// the old output stays.
bool ПоместитьВывод();
// Removes the new file of a failed run; the old output stays as it was.
// Выход does it for a new file still waiting.
void ОтброситьВывод();
// Writes all of the buffer; false when any part of it could not be written.
bool ПисатьФ(Ссылка ссылка, const void* буфер, std::size_t размер);
// Reserves the blocks of `размер` bytes for a regular file opened for
// writing, its length unchanged, on a file system whose writes that makes
// faster; nothing elsewhere, or for other files. An output written in place
// is reserved in steps ahead of its writes, so that a killed run holds at
// most one step beyond its length. The cut back to length 0 frees them.
void ЗарезервироватьФ(Ссылка ссылка, std::uint64_t размер);
// Cuts a regular file back to length 0 through its own handle; devices and
// other special files are left alone.
void ОбрезатьФ(Ссылка ссылка);
// Closes a file; false when the close reports a failure.
bool ЗакрытьФ(Ссылка ссылка);
// Closes a file that was written, both of its handles; when any close fails
// the file is cut back to length 0 through a handle still open. A new file
// that is to replace the output keeps one handle until ПоместитьВывод or
// ОтброситьВывод; its failed close removes it.
bool ЗакрытьЗапись(Ссылка ссылка, Ссылка запасная);

// The output that SIGINT, SIGTERM and SIGHUP (on Windows the console's
// Ctrl+C, Ctrl+Break and close events) cut back to length 0 before the
// process ends by the signal; ОставитьВывод forgets it before it is closed.
void ОхранятьВывод(Ссылка ссылка, Ссылка запасная);
void ОставитьВывод();
// Cuts the guarded output back now (a new file: removes it) and forgets it;
// false when there is none.
bool ОбрезатьОхраняемый();

// Whether the standard error is a terminal (on Windows a console), where a
// line of progress can be shown.
bool ОшибкиНаТерминале();
// A clock that never goes back, in milliseconds from some moment.
std::uint64_t Миллисекунды();

// The one line of progress on the standard error, at most НаибольшаяСтрока
// ASCII characters, so that an 80-column terminal never wraps it. Between
// ОткрытьСтроку and СтеретьСтроку each ПоказатьСтроку draws it over the one
// before; СтеретьСтроку blanks it, leaves the cursor where it began and
// draws nothing more. The first byte of console text and a signal that
// cuts the output back erase it too, so that no console text ever follows
// it on its line (a signal only where that cannot block: not on a paused
// terminal). On POSIX a process outside its terminal's foreground draws and
// erases nothing.
inline constexpr std::size_t НаибольшаяСтрока = 79;
void ОткрытьСтроку();
void ПоказатьСтроку(const char* текст, std::size_t длина);
void СтеретьСтроку();
// The characters the line may have now: one fewer than the terminal's
// columns (read again after a change of its size), at most НаибольшаяСтрока,
// which is also the answer where the width is not known.
std::size_t ШиринаСтроки();

// The standard input and output as the run's input and output ("-" given
// for /В or /Х): names told by these very addresses, never by their text,
// so that a file named "-" given for anything else stays a file. The input
// is read from where it stands (a regular file, its size the rest of it, or
// a pipe, a FIFO or a socket; Windows: a disk file or a pipe), a terminal
// or a device refused; the output is written from where it stands, never
// emptied, and cut back no further than its length at the start. It is
// refused unless the console text goes to the standard error, and when it
// is a terminal (a console) or the same file, pipe or socket as the
// standard error.
inline constexpr char16_t СтандартныйВвод[] = u"-";
inline constexpr char16_t СтандартныйВывод[] = u"-";

// From this call on console text goes to the standard error, and the
// standard output is free for the ciphertext; ПотокКонсоли tells which of
// the two (1 or 2) console text goes to.
void КонсольНаОшибки();
int ПотокКонсоли();

// Whether console text on standard stream `поток` (1 or 2) is written as
// Unicode characters (ПисатьЗнакВ) rather than as code page 866 bytes
// (ПисатьБайтВ): on POSIX a terminal whose locale's character set is UTF-8
// (LC_ALL, LC_CTYPE, LANG), written as UTF-8; on Windows a console. Decided
// at the start; files and pipes always take the code page 866 bytes.
bool ТекстЮникодом(int поток);
// Each false when it could not be written. ПисатьНаВывод writes to the
// stream of the console text.
bool ПисатьБайтВ(int поток, std::uint8_t байт);
bool ПисатьЗнакВ(int поток, char16_t знак);

}  // namespace ОС
