// The imitation insert beside a mode: the value of the plaintext that passes
// through the mode, worked out on a helper thread while the mode runs, so
// that a run with /И takes about as long as the slower of the two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/cipher.h"
#include "modes/run.h"

// The plaintext is the mode's input when encrypting and its output when
// decrypting, as the run record says. Memory stays constant: the mode's
// bytes are copied into one of two pieces while the helper chains the other.
// The pieces and the helper are obtained when it is made; when they cannot be
// had the mode's own thread works the chain instead.
class ИмитовставкаРядом {
 public:
  explicit ИмитовставкаРядом(const Прогон& прогон);
  ~ИмитовставкаРядом();
  ИмитовставкаРядом(const ИмитовставкаРядом&) = delete;
  ИмитовставкаРядом& operator=(const ИмитовставкаРядом&) = delete;

  // Which side of the mode is the plaintext.
  bool СВхода() const { return сВхода; }
  // The next bytes of the plaintext: whole blocks, or the last 1 to 7 bytes.
  void Добавить(const std::uint8_t* байты, std::size_t n);
  // The value over everything added; waits for the helper.
  Блок Итог();
  // How many bytes were added.
  std::uint64_t Длина() const { return длина; }
  // A failed run: the helper ends without a value.
  void Остановить();

  struct Состояние;

 private:
  bool сВхода;
  std::uint64_t длина = 0;
  Блок S = 0;            // the chain so far, when there is no helper
  Состояние* состояние;  // null: no helper
};

// The imitation insert of the named file, read through; a file that cannot
// be opened or read ends the process with its message. A run with /И takes
// the value beside its mode instead: the bytes that passed, not the file.
Блок Имитовставка(const char16_t* имя);
