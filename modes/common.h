// What the three file modes share: the checks and opens before the work,
// runs of whole blocks straight between the two stream buffers, and the end
// of a run, where every failure cuts the output back and ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"
#include "services/files.h"

struct Потоки {
  Читать::ОписаниеПотока* чп = nullptr;
  Писать::ОписаниеПотока* пп = nullptr;
  std::uint64_t размер = 0;  // bytes the input must deliver
};

// The input's size; ends the process when nothing of that name exists.
std::uint64_t РазмерВхода(const char16_t* вхФайл);

// Opens the input, then creates the output; ends the process on failure.
Потоки ОткрытьПотоки(const char16_t* вхФайл, const char16_t* выхФайл, std::uint64_t размер);

// Cuts the output back, closes both files, prints the message, status 1.
[[noreturn]] void Прервать(Потоки& п, const char16_t* сообщение);

// Ends the process when a read or a write has failed, or when the input ran
// out while `осталось` bytes were still due.
void Проверить(Потоки& п, std::uint64_t осталось);

// The next run: after checking that nothing has failed and that the input
// still has bytes for the `осталось` blocks due, up to that many whole blocks
// (never more than НаибольшийРяд) that can be read in place from the input
// buffer and written in place to the output buffer; 0 when a block straddles
// two refills of the input.
inline constexpr std::size_t НаибольшийРяд = 512;
std::size_t ВзятьРяд(Потоки& п, std::uint64_t осталось, const std::uint8_t*& вх,
                     std::uint8_t*& вых);
void ОтдатьРяд(Потоки& п, std::size_t блоков);

// One block through the streams, for the straddling case.
Блок ВзятьБлок(Потоки& п);
void ОтдатьБлок(Потоки& п, Блок N);

// The last 1 to 7 bytes: each is combined with the same byte of the gamma.
void ПоследнийКусок(Потоки& п, std::size_t r, Блок гамма);

// Checks that the whole input was read and everything written, closes the
// output and then the input; ends the process on any failure.
void ЗакрытьПотоки(Потоки& п);
