// What the Magma tests share: bytes as hexadecimal digits and back, and a
// run of a Magma mode, in this process or through the binary, with the MAC
// beside it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "cipher/kernel.h"
#include "cipher/magma.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "tests/cli_common.h"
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

// A Magma run on files of the fixture's scratch directory, under `key` (the
// key as the standard writes it, the bytes of the key file) and `iv` (its
// bytes, most significant first: CTR's 4, or 8z of a register of z blocks;
// none: no /С).
class Fixture : public cli::CliFixture {
 protected:
  // In this process, through the run driver: mode `run` (with /П when
  // `acpkm`) from in.bin into out.bin under the fixture's table, the MAC
  // beside it in `mac` when that is given; the output.
  std::string InProcess(void (*run)(const Прогон&), bool acpkm, const std::string& key,
                        const std::string& iv, const std::string& input, bool encrypt,
                        Блок* mac = nullptr) const {
    ref::Load(key, table);
    ПеревестиКлючВМагму();
    Put("in.bin", input);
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
    return Get("out.bin");
  }

  // The binary with /М and no /Т (the standard's table): /Ф `letter` (with
  // /П when `acpkm`), /И, the initial value as /С's digits; it must succeed
  // and print `mac`. The output.
  std::string Binary(const std::string& letter, bool acpkm, const std::string& key,
                     const std::string& iv, const std::string& input, bool encrypt,
                     Блок mac) const {
    Put("magma-key.bin", key);
    Put("in.bin", input);
    cli::Args args{"/М",   "/К", "magma-key.bin",     "/В", "in.bin", "/Х", "out.bin", "/Ф",
                   letter, "/Ш", encrypt ? "З" : "Р", "/И"};
    if (!iv.empty()) args.insert(args.end(), {"/С", Hex(iv)});
    if (acpkm) args.push_back("/П");
    test::RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, cli::ImitationLine(mac) + cli::Done());
    return Get("out.bin");
  }
};

}  // namespace magma
