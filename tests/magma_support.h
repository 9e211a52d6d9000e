// What the Magma tests share: bytes as hexadecimal digits and back, and a
// run of a Magma mode, in this process or through the binary, with the MAC
// beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "cipher/kernel.h"
#include "cipher/magma.h"
#include "modes/driver.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "tests/cli_common.h"
#include "tests/magma_ref.h"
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

// The modes by their /Ф letters, with their references.
struct Mode {
  const char* letter;
  bool acpkm;  // /П: CTR-ACPKM
  bool whole;  // whole blocks only
  // The initial value: 0 none, 4 CTR's 32 bits, 8 a register of z blocks.
  std::size_t iv;
  void (*run)(const Прогон&);
  std::string (*reference)(const std::string& key, const std::string& table,
                           const std::string& data, const std::string& iv, bool decrypt);
};
inline const Mode kModes[] = {
    {"П", false, true, 0, МагмаПростаяЗамена,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string&,
        bool dec) { return ref::magma::Ecb(k, t, d, dec); }},
    {"Г", false, false, 4, МагмаГаммирование,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string& iv,
        bool) { return ref::magma::Ctr(k, t, d, iv); }},
    {"Г", true, false, 4, МагмаГаммирование,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string& iv,
        bool) { return ref::magma::Ctr(k, t, d, iv, 1024); }},
    {"В", false, false, 8, МагмаГаммированиеСОбратнойСвязьюПоВыходу,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string& iv,
        bool) { return ref::magma::Ofb(k, t, d, iv); }},
    {"З", false, true, 8, МагмаПростаяЗаменаСЗацеплением, ref::magma::Cbc},
    {"О", false, false, 8, МагмаГаммированиеСОбратнойСвязью, ref::magma::Cfb},
};

inline const Mode& ModeOf(const std::string& letter) {
  return *std::find_if(std::begin(kModes), std::end(kModes),
                       [&](const Mode& m) { return letter == m.letter && !m.acpkm; });
}

// GOST R 34.13-2015, A.2: one key and plaintext, each mode's initial value
// and ciphertext.
inline const std::string kKey = "ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
inline const std::string kPlain =
    "92def06b3c130a59db54c704f8189d204a98fb2e67a8024c8912409b17b57e41";
inline constexpr std::uint64_t kMac = 0x154e72102030c5bb;
struct Example {
  const char* letter;
  const char* iv;
  const char* cipher;
};
inline const Example kExamples[] = {
    {"П", "", "2b073f0494f372a0de70e715d3556e4811d8d9e9eacfbc1e7c68260996c67efb"},
    {"Г", "12345678", "4e98110c97b7b93c3e250d93d6e85d69136d868807b2dbef568eb680ab52a12d"},
    {"В", "1234567890abcdef234567890abcdef1",
     "db37e0e266903c830d46644c1f9a089ca0f83062430e327ec824efb8bd4fdb05"},
    {"З", "1234567890abcdef234567890abcdef134567890abcdef12",
     "96d1b05eea683919aff76129abb937b95058b4a1c4bc001920b78b1a7cd7e667"},
    {"О", "1234567890abcdef234567890abcdef1",
     "db37e0e266903c830d46644c1f9a089c24bdd2035315d38bbcc0321421075505"},
};

// The smallest file that the pipeline shares, on the kernel in use.
inline std::size_t Shared(const std::string& key, const std::string& table) {
  ref::Load(key, table);
  ПодготовитьЯдро();
  return static_cast<std::size_t>(НаименьшийОбщий(2));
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
    // A complete run's new file takes the output's name.
    if (!ОС::ПоместитьВывод()) throw std::runtime_error("the output was not put in place");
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

  // The same for a mode of the table.
  std::string RunMode(const Mode& m, const std::string& key, const std::string& iv,
                      const std::string& input, bool encrypt, Блок* mac = nullptr) const {
    return InProcess(m.run, m.acpkm, key, iv, input, encrypt, mac);
  }
  std::string RunBinary(const Mode& m, const std::string& key, const std::string& iv,
                        const std::string& input, bool encrypt, Блок mac) const {
    return Binary(m.letter, m.acpkm, key, iv, input, encrypt, mac);
  }
};

}  // namespace magma
