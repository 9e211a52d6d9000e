// The imitation insert beside a mode: the value of the plaintext that passes
// through the mode, worked out on a helper thread while the mode runs, so
// that a run with /И takes about as long as the slower of the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cipher/cipher.h"
#include "modes/meshing.h"
#include "modes/run.h"

// The plaintext is the mode's input when encrypting and its output when
// decrypting, as the run record says. Memory stays constant: the mode's
// bytes are copied into one of two pieces while the helper chains the other.
// The pieces and the helper are obtained when it is made, sized to the run's
// input; when they cannot be had, or the input is too short to share, the
// mode's own thread works the chain instead. With key meshing (/П)
// the value is the OpenSSL GOST engine's MAC over the same bytes: the key
// changes after every 1024 bytes, the value goes on, and a plaintext of 1 to
// 8 bytes is taken as if zero-padded to 16.
// With Magma (/М) the value is the MAC of GOST R 34.13-2015 under the
// loaded key, with /П too (the engine's magma-mac).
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

  // The chain over the whole blocks so far, worked on one thread at a time.
  struct Цепь {
    Блок S = 0;
    std::uint64_t блоков = 0;
    ПреобразуемыйКлюч* ключи = nullptr;  // with /П: the keys as they go; null: the loaded key
    bool магма = false;                  // with /М: the MAC of GOST R 34.13-2015 (modes/magma.h)
    void Блоки(const std::uint8_t* вх, std::size_t число);
  };

 private:
  bool сВхода;
  std::uint64_t длина = 0;
  std::optional<ПреобразуемыйКлюч> ключи;  // with /П
  Цепь цепь;             // the mode's thread's without a helper, else the helper's
  Состояние* состояние;  // null: no helper
};

// The imitation insert of the named file, read through; a file that cannot
// be opened or read ends the process with its message. A run with /И takes
// the value beside its mode instead: the bytes that passed, not the file.
Блок Имитовставка(const char16_t* имя);
