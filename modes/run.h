// The run record: what one run of a mode is to do, filled once by the run
// phase (cli/run.cpp) from the settings and taken by reference by the modes,
// the insert beside them and the run driver, which hands the output's part
// to its stream. A new option of the run is a field here, filled there and
// read where it acts; nothing in between changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/files.h"

class ИмитовставкаРядом;

struct Прогон {
  const char16_t* вход = nullptr;  // the input file's name
  Писать::Назначение вывод = {};   // the output and how it is written
  // The insert beside the mode, fed the plaintext that passes; null
  // without /И.
  ИмитовставкаРядом* имит = nullptr;
  // Whether the run encrypts: the plaintext is then its input, else its
  // output.
  bool зашифровать = true;
  std::int64_t синхропосылка = 0;  // /С, for the gamma modes
  // /П: the key changes after every 1024 bytes (CryptoPro key meshing), in
  // the gamma modes and their insert.
  bool преобразование = false;
  // /М: Magma in the modes of GOST R 34.13-2015. The initial value (/С)
  // as the standard writes it, most significant byte first, of
  // длинаНачального bytes: CTR takes the value of the last 4, CBC, CFB and
  // OFB a register of длинаНачального / 8 blocks (1 to 3); none: zeros.
  bool магма = false;
  std::uint8_t начальное[24] = {};
  std::size_t длинаНачального = 0;
};
