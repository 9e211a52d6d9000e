// The fast paths of the cipher. They give exactly what the reference
// procedures in cipher.h give, bit for bit. The per-table record is built
// once per run from ТаблицаЗамен (the loaders call ПодготовитьЯдро); each key
// is a record of its own (КлючЯдра), taken by every run and chain
// explicitly, so that a run may change its key as it goes (key meshing).
// The loaded key's record is made by ПодготовитьЯдро too, and the forms
// without a record use it; before the preparation they are the reference
// procedures. After the preparation every procedure here only reads shared
// state, so several threads may call them at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"

// One key as the fast paths take it: its eight elements and what the kernel
// in use derives from them; the rest lives in the per-table record, so a
// record serves only while that stands (from ПодготовитьЯдро to
// ЗабытьЯдро), and only the kernel it was made for (ВыбратьЯдро remakes the
// loaded key's record, no other).
struct КлючЯдра {
  Слово ключ[8];
  // Byte 0 of N1 + ключ[i] depends on byte 0 of N1 alone, so the chains
  // look it up in the substitution of byte 0 shifted by byte 0 of ключ[i]
  // and skip the addition there: a row of the per-table record from that
  // place on.
  const Слово* первый[8];
  // The byte-sliced kernels' bytes of each key element, for their addition
  // of bytes kept biased by 0x80: [0..3] byte j xor 0x80, [4..6] the signed
  // threshold 127 - byte j above which byte j carries (and at which it
  // passes an incoming carry on); 32 bytes each, one byte repeated. Made
  // only while such a kernel is in use.
  alignas(32) std::uint8_t сложение[8][7][32];
};

// Builds the per-table record from ТаблицаЗамен and the loaded key's record
// from Ключ, and picks the widest kernel this processor runs: the first of
// ЯдроСборки's that it runs.
void ПодготовитьЯдро();

// Wipes everything derived from the key and the table with `стереть` (the
// system's wipe, which the compiler cannot drop): the records, every place
// of ОхранаКлюча's list and this thread's stack below the caller
// (СтеретьСтек), and puts the runs back on the reference procedures.
void ЗабытьЯдро(void (*стереть)(void*, std::size_t));

// Wipes with `стереть` the stack below the caller's frame, as deep as the
// runs and the chains go: the compiler may leave a key's elements in the
// frames they had there. A thread that ran them calls it when it is done.
void СтеретьСтек(void (*стереть)(void*, std::size_t));

// The record of the key elements `слова` for the kernel in use.
void ПодготовитьКлюч(const Слово (&слова)[8], КлючЯдра& к);

// The loaded key's record.
const КлючЯдра& ЗагруженныйКлюч();

// A place that holds key material made during a run (the keys of key
// meshing): while it is on the list, ЗабытьЯдро wipes it too, so that a
// process that ends in the middle of a run leaves none behind. The list is
// kept by one thread, the one that may end the process.
struct ОхранаКлюча {
  void* где = nullptr;
  std::size_t размер = 0;
  ОхранаКлюча* следующая = nullptr;
};
void Охранять(ОхранаКлюча& охрана, void* где, std::size_t размер);
// Takes the place off the list, wiping it with `стереть` first.
void СнятьОхрану(ОхранаКлюча& охрана, void (*стереть)(void*, std::size_t));

// Which kernel the runs use, by the name ЯдроСборки gives it.
const char* ИмяЯдра();

// The threads that keep a file's writes busy when a mode's pieces go
// through the kernel in use: more only slow the reads and writes. 0: one
// per processor. `короткий`: those of a short file (Ряды::нитейКороткому).
std::size_t НитейЯдра(bool короткий = false);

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
// and the benchmarks, and remakes the loaded key's record for it. False, and
// nothing changed, if the name is not one of ЯдроСборки's or this processor
// does not run it. Only after ПодготовитьЯдро (false before), and while no
// run is in flight.
bool ВыбратьЯдро(const char* имя);

// 32-З and 16-З of a single block: the chains.
Блок БыстроеЗашифрование(const КлючЯдра& к, Блок N);
Блок БыстраяИмитовставка(const КлючЯдра& к, Блок N);  // 16-З

// Runs of whole blocks, file bytes to file bytes; `вход` and `выход` may be
// the same, or must not overlap otherwise.
void БыстроеЗашифрованиеРяда(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                             std::size_t блоков);
void БыстроеРасшифрованиеРяда(const КлючЯдра& к, const std::uint8_t* вход, std::uint8_t* выход,
                              std::size_t блоков);

// The gamma mode over a run: for each block the counter takes one
// ШагСчётчика, is enciphered by 32-З and added to the input block.
// S1 and S2 are left at the last counter used.
void БыстроеГаммированиеРяда(const КлючЯдра& к, Слово& S1, Слово& S2, const std::uint8_t* вход,
                             std::uint8_t* выход, std::size_t блоков);

// Decryption with feedback over a run: the gamma of block i is the
// encryption of ciphertext block i-1, of `регистр` for the first; `регистр`
// is left at the last ciphertext block. `вход` and `выход` may be the same.
void БыстроеРасшифрованиеСОбратнойСвязьюРяда(const КлючЯдра& к, Блок& регистр,
                                             const std::uint8_t* вход, std::uint8_t* выход,
                                             std::size_t блоков);

// ---- The runs of other modes and of the other byte order
//
// A run's byte order: 28147-89's (ПрочестьБлок: N1 then N2, each least
// significant byte first) or GOST R 34.12-2015's (ПрочестьБлокМагмы: the
// eight bytes most significant first). The cipher is the same 32 steps in
// both.
enum class Порядок { ГОСТ89, Магма };

// The key elements of a key as GOST R 34.12-2015 writes it, its first byte
// the most significant: element i is bytes 4i to 4i + 3, most significant
// first (the standard's K1 … K8, in the order of the steps as Ключ's). Its
// record for the runs: ПодготовитьКлюч of those elements.
void СловаКлючаМагмы(const std::uint8_t (&ключ)[32], Слово (&слова)[8]);
void ПодготовитьКлючМагмы(const std::uint8_t (&ключ)[32], КлючЯдра& к);

// Simple replacement in the byte order `порядок` (ГОСТ89: the runs above).
void БыстроеЗашифрованиеРяда(const КлючЯдра& к, Порядок порядок, const std::uint8_t* вход,
                             std::uint8_t* выход, std::size_t блоков);
void БыстроеРасшифрованиеРяда(const КлючЯдра& к, Порядок порядок, const std::uint8_t* вход,
                              std::uint8_t* выход, std::size_t блоков);

// How a counter mode's counter goes from block to block, `счётчик` being
// the Блок N of the counter block (in the run's byte order, as every block):
//   Гамма89     28147-89's gamma: N1 = S1 and N2 = S2 of ШагСчётчика, which
//               steps before each block; `счётчик` is left at the last used
//               (БыстроеГаммированиеРяда's S1 and S2);
//   Приращение  GOST R 34.13-2015's CTR: each block takes `счётчик` as it
//               stands, which then grows by 1 modulo 2^64; it is left at the
//               next block's. Magma's CTR starts at the initial value times
//               2^32 (the value in the high 32 bits).
enum class Счёт { Гамма89, Приращение };

// A counter mode over a run: for each block the counter block, enciphered by
// 32-З in the byte order `порядок`, added to the input block. `вход` and
// `выход` may be the same.
void БыстрыйСчётчикРяда(const КлючЯдра& к, Счёт счёт, Порядок порядок, Блок& счётчик,
                        const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);

// The decryptions that are parallel, with a register of `z` ≥ 1 blocks:
// `регистр` holds its 8z bytes, the oldest block first (as the standard's
// initial value, its most significant part first); the run takes block
// i - z of the ciphertext, of `регистр` for the first z, and leaves it at
// the last z ciphertext blocks of `регистр` followed by `вход`. `вход` and
// `выход` may be the same; `регистр` lies apart from both.
//   CFB (s = n):  P_i = C_i xor 32-З(C_{i-z});
//   CBC:          P_i = 32-Р(C_i) xor C_{i-z}.
void БыстроеРасшифрованиеСОбратнойСвязьюРяда(const КлючЯдра& к, Порядок порядок,
                                             std::uint8_t* регистр, std::size_t z,
                                             const std::uint8_t* вход, std::uint8_t* выход,
                                             std::size_t блоков);
void БыстроеРасшифрованиеСЗацеплениемРяда(const КлючЯдра& к, Порядок порядок, std::uint8_t* регистр,
                                          std::size_t z, const std::uint8_t* вход,
                                          std::uint8_t* выход, std::size_t блоков);

// The same with the loaded key.
Блок БыстроеЗашифрование(Блок N);
Блок БыстраяИмитовставка(Блок N);
void БыстроеЗашифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);
void БыстроеРасшифрованиеРяда(const std::uint8_t* вход, std::uint8_t* выход, std::size_t блоков);
void БыстроеГаммированиеРяда(Слово& S1, Слово& S2, const std::uint8_t* вход, std::uint8_t* выход,
                             std::size_t блоков);
void БыстроеРасшифрованиеСОбратнойСвязьюРяда(Блок& регистр, const std::uint8_t* вход,
                                             std::uint8_t* выход, std::size_t блоков);

// CryptoPro key meshing (RFC 4357, 2.3.2), as the OpenSSL GOST engine and
// libgcrypt do it: a key serves 1024 bytes of a file; before the block that
// starts at byte 1024·n (n ≥ 1) the key K becomes the 32-byte constant
// decrypted under K (32-Р of its four blocks, each least significant byte
// first, as a key file is read).
inline constexpr std::uint64_t БлоковНаКлюч = 1024 / 8;

// Under the key `к`, in one pass: the elements of the key after it in
// `следующий`, and `блок` encrypted (32-З), which is returned. The mode
// whose register is encrypted once under each new key has it here with the
// derivation of the key after, at no more cost than the derivation alone.
Блок ПреобразоватьКлюч(const КлючЯдра& к, Слово (&следующий)[8], Блок блок);
