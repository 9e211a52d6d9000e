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
// kernel this processor runs: the target's widest (AVX-512 or else AVX2 on
// x86-64 where the processor has it, NEON on arm64) or the portable one.
void ПодготовитьЯдро();

// Wipes everything derived from the key and the table with `стереть` (the
// system's wipe, which the compiler cannot drop) and puts the runs back on
// the reference procedures.
void ЗабытьЯдро(void (*стереть)(void*, std::size_t));

// Which kernel the runs use: "avx512", "avx2", "neon", "portable" or
// "reference".
const char* ИмяЯдра();

// The threads that keep a file's writes busy when a mode's pieces go
// through the kernel in use: more only slow the reads and writes. 0: one
// per processor.
std::size_t НитейЯдра();

// Puts the runs and the chains on the named kernel instead, for the tests
// and the benchmarks: "avx512", "avx2" or "neon" (the wide kernels),
// "portable" (blocks interleaved over the per-key tables) or "reference"
// (the procedures of cipher.h). False, and nothing changed, if the name is
// unknown, not built for this target or this processor cannot run it.
// Only after ПодготовитьЯдро (false before), and while no run is in flight.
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
void ГаммаРяда(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
               std::size_t блоков);

// Decryption with feedback over a run: the gamma of block i is the
// encryption of ciphertext block i-1, of `регистр` for the first; `регистр`
// is left at the last ciphertext block. `вход` and `выход` may be the same.
void ОбратнаяСвязьРасшифрованиеРяда(Блок& регистр, const std::uint8_t* вход, std::uint8_t* выход,
                                    std::size_t блоков);
