// The run driver's own parts, shared by its three files (modes/driver.h
// tells the paths): the two ends of a run, what both paths do with them, and
// each path's entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"
#include "modes/driver.h"
#include "services/files.h"

// The two ends of a run: the input stream and the output stream, the bytes
// the input must deliver, and the insert fed the plaintext between them.
struct Концы {
  Читать::ОписаниеПотока* чтение = nullptr;
  Писать::ОписаниеПотока* запись = nullptr;
  std::uint64_t размер = 0;           // bytes the input must deliver; none of a stream
  bool канал = false;                 // a pipe, FIFO or socket: read to its end
  ИмитовставкаРядом* имит = nullptr;  // fed the plaintext as it passes; may be null
};

// Ends the process when a read or a write has failed, or when the input ran
// out while `осталось` bytes were still due (a stream's never are).
void Проверить(Концы& концы, std::uint64_t осталось);

// Feeds the insert, when there is one, the `n` bytes that passed from `вход`
// to `выход`: the input's when encrypting, the output's when decrypting.
void ПодатьИмитовставке(const Концы& концы, const std::uint8_t* вход, const std::uint8_t* выход,
                        std::size_t n);

// The last `r` (1 to 7) bytes of the input, at `вход`: each combined with
// the same byte of the mode's ГаммаХвоста, written, and fed to the insert.
// A mode of whole blocks ends the run instead: a stream of a length that is
// not a multiple of 8, which a file's size refuses before the run.
void ОтдатьХвост(Концы& концы, Режим& режим, const std::uint8_t* вход, std::size_t r);

// The buffered path (modes/buffered.cpp): the whole input through the two
// streams' buffers.
void ПрогнатьБуфером(Концы& концы, Режим& режим);

// The pieces' pipeline (modes/pieces.cpp): the threads of a mode whose runs
// share, each with its two buffers of a piece, and the turns of their reads
// and of their writes.
struct Конвейер;
// The pipeline that pays for a file of `размер` bytes, chosen by its size
// and the kernel's speed: its threads, one per processor the process may
// use, up to the pipeline's most and to what the kernel needs to keep the
// writes busy (a short file's fewer, on some), and fewer for a file shorter
// than НаименьшийОбщий(нитей), down to two, else none (the buffered path);
// its pieces, a power of two from 64 KiB up to РазмерКуска, smaller for a
// shorter file, so that each thread has several (twice as many, of half the
// size at most, when no processor is spare).
struct РазмерыКонвейера {
  std::size_t нитей = 0;
  std::size_t кусок = 0;  // a multiple of 8, at most РазмерКуска
};
РазмерыКонвейера ВыбратьКонвейер(std::uint64_t размер);
// Up to `размеры.нитей` threads, each with its buffers for pieces of
// `размеры.кусок` bytes and a place of `заготовка` bytes (the mode's), and
// the two turns; null when fewer than two threads, either turn or the places
// can be had.
Конвейер* НовыйКонвейер(std::size_t заготовка, РазмерыКонвейера размеры);
void УдалитьКонвейер(Конвейер* конвейер);
// The whole input through the pipeline, from an input stream opened to be
// read straight (a pipe's bytes already buffered come first): the pieces on
// every thread, then the last 1 to 7 bytes on this one. Frees the pipeline
// once its threads are done, before anything can end the process.
void ПрогнатьКусками(Концы& концы, Конвейер* конвейер, Режим& режим);
