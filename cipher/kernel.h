// The fast paths of the cipher. They are built once per run from Ключ and
// ТаблицаЗамен (the loaders call ПодготовитьЯдро) and give exactly what the
// reference procedures in cipher.h give, bit for bit; before that they are
// those procedures. After the preparation every procedure here only reads
// shared state, so several threads may call them at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"

// Builds the per-key tables from Ключ and ТаблицаЗамен and picks the widest
// kernel this processor runs: the first of ЯдроСборки's that it runs.
void ПодготовитьЯдро();

// Wipes everything derived from the key and the table with `стереть` (the
// system's wipe, which the compiler cannot drop) and puts the runs back on
// the reference procedures.
void ЗабытьЯдро(void (*стереть)(void*, std::size_t));

// Which kernel the runs use, by the name ЯдроСборки gives it.
const char* ИмяЯдра();

// The threads that keep a file's writes busy when a mode's pieces go
// through the kernel in use: more only slow the reads and writes. 0: one
// per processor.
std::size_t НитейЯдра();

// A kernel of this build, as the tests and the benchmarks take it.
struct ОЯдре {
  const char* имя;
  // What of the processor it needs, as a log names it ("AVX2"); null where
  // every processor of the target has it.
  const char* нужно;
  bool идёт;  // whether this processor runs it
};

// The kernels built for this target, widest first: ЯдерСборки() of them,
// number `номер` by ЯдроСборки. First the target's wide kernels, as
// kernel.cpp lists them, then "portable" (blocks interleaved over the
// per-key tables) and "reference" (the procedures of cipher.h), which run
// everywhere. They may be asked before ПодготовитьЯдро too.
std::size_t ЯдерСборки();
ОЯдре ЯдроСборки(std::size_t номер);

// Puts the runs and the chains on the named kernel instead, for the tests
// and the benchmarks. False, and nothing changed, if the name is not one of
// ЯдроСборки's or this processor does not run it. Only after
// ПодготовитьЯдро (false before), and while no run is in flight.
bool ВыбратьЯдро(const char* имя);

// 32-З and 16-З of a single block with the per-key tables: the chains.
Блок БыстроеЗашифрование(Блок N);
Блок БыстраяИмитовставка(Блок N);  // 16-З

// Runs of whole blocks, file bytes to file bytes; `вход` and `выход` may be
// the same, or must not overlap otherwise.
void БыстроеЗашифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);
void БыстроеРасшифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);

// The gamma mode over a run: for each block the counter takes one
// ШагСчётчика, is enciphered by 32-З and added to the input block.
// S1 and S2 are left at the last counter used.
void БыстроеГаммированиеРяда(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
                             std::size_t блоков);

// Decryption with feedback over a run: the gamma of block i is the
// encryption of ciphertext block i-1, of `регистр` for the first; `регистр`
// is left at the last ciphertext block. `вход` and `выход` may be the same.
void БыстроеРасшифрованиеСОбратнойСвязьюРяда(Блок& регистр, const std::uint8_t* вход,
                                             std::uint8_t* выход, std::size_t блоков);
