// The run driver that the three file modes share. It opens the two files,
// chooses one of two paths, feeds the imitation insert the plaintext as it
// passes and closes, where every failure cuts the output back and ends the
// process. A mode gives only its own block transform.
//
// The buffered path (modes/buffered.cpp) takes runs of whole blocks straight
// from the input stream's buffer to the output stream's buffer. The pieces'
// path (modes/pieces.cpp) is that of a mode whose runs share, on a file of
// two pieces or more, when the threads can be had: each thread reads its
// piece straight into a buffer of its own, works it into a second one and
// writes it straight out. modes/driver.cpp opens, chooses and closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"
#include "modes/run.h"

// A mode's block transform, over the blocks of the file in order.
//
// The buffered path calls Ряд with начало 0 and no place for each run, then
// ПослеРяда for that run; Один for a block that straddles two refills of
// the input, which only an input that ends within a block before its size
// reaches (it shrank: the run then ends with the read failure);
// ГаммаХвоста once for the last 1 to 7 bytes. The pieces' path calls, for
// each piece, Заготовить in the file's order when the mode has a заготовка,
// and Ряд, on several threads at once, with начало counted from the start
// of the file; ПослеРяда once, after the last piece, for all of them;
// ГаммаХвоста once for the last 1 to 7 bytes; never Один.
struct Режим {
  // Whether the parts of one run may be worked on at once, on several
  // threads; Ряд then changes nothing that another part reads.
  bool делится = false;
  // The bytes of a place in which Заготовить leaves what a piece's Ряд
  // needs of the pieces before it (the keys of key meshing); 0: nothing.
  std::size_t заготовка = 0;
  // Whether the mode takes whole blocks only: a stream that ends within a
  // block is refused at its end, as a file of that size is before the run.
  bool целыми = false;

  // Blocks [начало, начало + число) of the current run, counted from its
  // start, from `вх` to `вых`, which hold just those blocks and never
  // overlap; when начало > 0 the 8 bytes before `вх` are the input block
  // before them. `место` is the place that Заготовить filled for them on the
  // pieces' path, null on the buffered path, which calls Ряд in the file's
  // order.
  virtual void Ряд(const std::uint8_t* вх, std::uint8_t* вых, std::uint64_t начало,
                   std::size_t число, void* место) = 0;
  // The pieces' path, for a mode with a заготовка: the piece of blocks
  // [начало, начало + число) at `вх` (the input block before it in the 8
  // bytes before), once read, one piece after another in the file's order
  // (a turn of its own, so that the next piece is read meanwhile): what its
  // Ряд needs, into `место`, the place of заготовка bytes of the thread that
  // works it.
  virtual void Заготовить(const std::uint8_t*, std::uint64_t, std::size_t, void*) {}
  // After every part of a run of `блоков` blocks, whose last input block is
  // at `последний`: the state for the next.
  virtual void ПослеРяда(const std::uint8_t* последний, std::uint64_t блоков) = 0;
  // One block by itself, where a block straddles two refills of the input.
  virtual Блок Один(Блок вход) = 0;
  // The gamma that the last 1 to 7 bytes are combined with.
  virtual Блок ГаммаХвоста() = 0;

 protected:
  ~Режим() = default;
};

// The piece that each thread of a mode whose runs share works at a time: its
// two buffers fit in a core's own cache (1 MiB and up). Of 256 KiB to 1 MiB
// tried with the AVX-512 kernel on four threads, 512 KiB went fastest (256
// KiB had with the AVX2 kernel on eight). A file of two pieces or more is
// shared. The fuzz build sets a piece of about a kilobyte (GOST89_PIECE), so
// that its short inputs are shared too.
#ifdef GOST89_PIECE
inline constexpr std::size_t РазмерКуска = GOST89_PIECE;
#else
inline constexpr std::size_t РазмерКуска = std::size_t{512} << 10;
#endif
static_assert(РазмерКуска > 0 && РазмерКуска % 8 == 0, "a piece is whole blocks");

// The smallest file that the pipeline shares among `нитей` threads (2 and
// up) on the kernel in use, a whole number of pieces: with a fast kernel
// the threads' start and their turns cost more than they win on a shorter
// one, and win more the more threads share it, so that three and four
// threads pay from 8 pieces on, two and eight from 4 (bench/README.md); with
// a slow kernel, or the fuzz build's small pieces, 2 pieces.
// НаименьшийОбщий(2) is the smallest file shared at all.
std::uint64_t НаименьшийОбщий(std::size_t нитей);

// The input's size; ends the process when nothing of that name exists. A
// pipe, FIFO or socket has none (0): its stream is read to its end.
std::uint64_t РазмерВхода(const char16_t* вхФайл);

// The whole run of a mode over the run's input of `размер` bytes (a stream's
// as many as come), fed to the run's insert when it has one: returns with
// the output complete and closed, or ends the process with the message of
// the failure. Everything the run needs is had before the output is emptied.
void Прогнать(const Прогон& прогон, std::uint64_t размер, Режим& режим);
