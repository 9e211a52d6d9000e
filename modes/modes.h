// The file transformations: simple replacement, gamma, gamma with feedback,
// and the imitation insert of a file. Each either returns with its output
// complete and closed or ends the process with its message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"

// The imitation insert of the plaintext that passes through a mode, worked
// out on a thread of its own while the mode runs, so that a run with /И
// takes about as long as the slower of the two. The plaintext is the mode's
// input when encrypting and its output when decrypting. Memory stays
// constant: the mode's bytes are copied into a few pieces that the thread
// takes in turn. The pieces and the thread are obtained when it is made;
// when they cannot be had the mode's own thread works the chain instead.
class ИмитовставкаРядом {
 public:
  explicit ИмитовставкаРядом(bool сВхода);
  ~ИмитовставкаРядом();
  ИмитовставкаРядом(const ИмитовставкаРядом&) = delete;
  ИмитовставкаРядом& operator=(const ИмитовставкаРядом&) = delete;

  // Which side of the mode is the plaintext.
  bool СВхода() const { return сВхода; }
  // The next bytes of the plaintext: whole blocks, or the last 1 to 7 bytes.
  void Добавить(const std::uint8_t* байты, std::size_t n);
  // The value over everything added; waits for the thread.
  Блок Итог();
  // How many bytes were added.
  std::uint64_t Длина() const { return длина; }
  // A failed run: the thread ends without a value.
  void Остановить();

  struct Состояние;

 private:
  bool сВхода;
  std::uint64_t длина = 0;
  Блок S = 0;    // the chain so far, when there is no thread
  Состояние* с;  // null: no thread
};

// Each mode feeds `имит`, when given, the plaintext it passes.
void ПростаяЗаменаЗ(const char16_t* вхФайл, const char16_t* выхФайл,
                    ИмитовставкаРядом* имит = nullptr);
void ПростаяЗаменаР(const char16_t* вхФайл, const char16_t* выхФайл,
                    ИмитовставкаРядом* имит = nullptr);
void Гаммирование(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                  ИмитовставкаРядом* имит = nullptr);
void ГаммированиеСОбратнойСвязью(const char16_t* вхФайл, const char16_t* выхФайл, std::int64_t S,
                                 bool расшифрование, ИмитовставкаРядом* имит = nullptr);

// The imitation insert of the named file, read through; a file that cannot
// be opened or read ends the process with its message. A run with /И takes
// the value beside its mode instead: the bytes that passed, not the file.
Блок Имитовставка(const char16_t* имя);

// The counter step of the gamma mode: S1 advances by 0x01010101 modulo 2^32,
// S2 by 0x01010104 modulo 2^32 - 1 in end-around-carry form.
void ШагСчётчика(Слово& S1, Слово& S2);
// `n` counter steps at once.
void ШагиСчётчика(Слово& S1, Слово& S2, std::uint64_t n);
