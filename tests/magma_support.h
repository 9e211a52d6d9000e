// What the Magma tests share: bytes as hexadecimal digits and back, and one
// run of a Magma mode in this process, on files of a scratch directory,
// through the run driver, with the MAC beside it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "cipher/kernel.h"
#include "cipher/magma.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "tests/reference.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace magma {

inline std::string Hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A run of mode `run` (with /П when `acpkm`) from `dir`/in.bin into
// `dir`/out.bin, under `key` as the standard writes it and `table`; returns
// the output, and the MAC beside the run in `mac` when that is given.
inline std::string Run(const std::filesystem::path& dir, void (*run)(const Прогон&), bool acpkm,
                       const std::string& key, const std::string& table, const std::string& iv,
                       const std::string& input, bool encrypt, Блок* mac = nullptr) {
  ref::Load(key, table);
  ПеревестиКлючВМагму();
  test::WriteFile(dir / "in.bin", input);
  const std::u16string in = unit::Utf16((dir / "in.bin").string());
  const std::u16string out = unit::Utf16((dir / "out.bin").string());
  Прогон прогон;
  прогон.вход = in.c_str();
  прогон.вывод.имя = out.c_str();
  прогон.зашифровать = encrypt;
  прогон.магма = true;
  прогон.преобразование = acpkm;
  std::copy(iv.begin(), iv.end(), прогон.начальное);
  прогон.длинаНачального = iv.size();
  std::optional<ИмитовставкаРядом> beside;
  if (mac != nullptr) прогон.имит = &beside.emplace(прогон);
  run(прогон);
  if (mac != nullptr) *mac = beside->Итог();
  return test::ReadFile(dir / "out.bin");
}

}  // namespace magma
