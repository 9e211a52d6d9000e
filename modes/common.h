// What the three file modes share: the checks and opens before the work,
// runs of whole blocks straight between the two stream buffers, the helper
// threads that share a run, and the end of a run, where every failure cuts
// the output back and ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"
#include "modes/modes.h"
#include "services/files.h"

struct Пул;

struct Потоки {
  Читать::ОписаниеПотока* чп = nullptr;
  Писать::ОписаниеПотока* пп = nullptr;
  std::uint64_t размер = 0;           // bytes the input must deliver
  ИмитовставкаРядом* имит = nullptr;  // fed the plaintext as it passes
  Пул* пул = nullptr;                 // the helper threads, from the first large run
  Блок взятый = 0;                    // the block ВзятьБлок read last
};

// The input's size; ends the process when nothing of that name exists.
std::uint64_t РазмерВхода(const char16_t* вхФайл);

// Opens the input, obtains the helper threads of a mode that shares its runs
// (`параллельно`), then creates the output: everything the run needs is had
// before the output is emptied. Ends the process on failure.
Потоки ОткрытьПотоки(const char16_t* вхФайл, const char16_t* выхФайл, std::uint64_t размер,
                     ИмитовставкаРядом* имит, bool параллельно);

// Stops the helper threads, cuts the output back, closes both files, prints
// the message, status 1.
[[noreturn]] void Прервать(Потоки& п, const char16_t* сообщение);

// Ends the process when a read or a write has failed, or when the input ran
// out while `осталось` bytes were still due.
void Проверить(Потоки& п, std::uint64_t осталось);

// The next run: after checking that nothing has failed and that the input
// still has bytes for the `осталось` blocks due, up to that many whole blocks
// (never more than НаибольшийРяд) that can be read in place from the input
// buffer and written in place to the output buffer; 0 when a block straddles
// two refills of the input. The two places never overlap.
inline constexpr std::size_t НаибольшийРяд = Читать::РазмерБуфера / 8;
std::size_t ВзятьРяд(Потоки& п, std::uint64_t осталось, const std::uint8_t*& вх,
                     std::uint8_t*& вых);
void ОтдатьРяд(Потоки& п, std::size_t блоков);

// A callable работа(начало, число), held by reference: no allocation.
class РаботаРяда {
 public:
  template <typename Функция>
  РаботаРяда(const Функция& функция)  // NOLINT: made from any lambda
  : объект(&функция), вызов([](const void* о, std::size_t начало, std::size_t число) {
      (*static_cast<const Функция*>(о))(начало, число);
    }) {}
  void operator()(std::size_t начало, std::size_t число) const { вызов(объект, начало, число); }

 private:
  const void* объект;
  void (*вызов)(const void*, std::size_t, std::size_t);
};

// Runs работа(начало, число) over consecutive parts of a run of `блоков`
// blocks, the parts shared between the calling thread and the helpers; a
// short run, or one without helpers, stays on the calling thread. Returns
// when every part is done.
void Параллельно(Потоки& п, std::size_t блоков, const РаботаРяда& работа);

// One block through the streams, for the straddling case.
Блок ВзятьБлок(Потоки& п);
void ОтдатьБлок(Потоки& п, Блок N);

// The last 1 to 7 bytes: each is combined with the same byte of the gamma.
void ПоследнийКусок(Потоки& п, std::size_t r, Блок гамма);

// Checks that the whole input was read, that the input ends there (a file
// that delivers more than its size grew, or reported a size it does not
// have) and that everything was written; closes the output and then the
// input; ends the process on any failure.
void ЗакрытьПотоки(Потоки& п);
