// Magma (/М) in the modes of GOST R 34.13-2015: the standard's own examples
// (appendix A.2), and the program's modes, run in this process on files
// through the run driver, against the plain reference of tests/magma_ref.h
// at every short length and around each boundary of the driver (the
// streams' buffers, the pieces shared among threads, the sections of
// CTR-ACPKM), both ways, with the MAC beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/modes.h"
#include "modes/paths.h"
#include "services/files.h"
#include "tests/cli_common.h"
#include "tests/magma_ref.h"
#include "tests/magma_support.h"

namespace {

namespace mref = ref::magma;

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
const Mode kModes[] = {
    {"П", false, true, 0, МагмаПростаяЗамена,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string&,
        bool dec) { return mref::Ecb(k, t, d, dec); }},
    {"Г", false, false, 4, МагмаГаммирование,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string& iv,
        bool) { return mref::Ctr(k, t, d, iv); }},
    {"Г", true, false, 4, МагмаГаммирование,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string& iv,
        bool) { return mref::Ctr(k, t, d, iv, 1024); }},
    {"В", false, false, 8, МагмаГаммированиеСОбратнойСвязьюПоВыходу,
     [](const std::string& k, const std::string& t, const std::string& d, const std::string& iv,
        bool) { return mref::Ofb(k, t, d, iv); }},
    {"З", false, true, 8, МагмаПростаяЗаменаСЗацеплением, mref::Cbc},
    {"О", false, false, 8, МагмаГаммированиеСОбратнойСвязью, mref::Cfb},
};

const Mode& ModeOf(const std::string& letter) {
  return *std::find_if(std::begin(kModes), std::end(kModes),
                       [&](const Mode& m) { return letter == m.letter && !m.acpkm; });
}

class MagmaModes : public magma::Fixture {
 protected:
  std::string RunMode(const Mode& m, const std::string& magma_key, const std::string& iv,
                      const std::string& input, bool encrypt, Блок* mac = nullptr) const {
    return InProcess(m.run, m.acpkm, magma_key, iv, input, encrypt, mac);
  }
  std::string RunBinary(const Mode& m, const std::string& magma_key, const std::string& iv,
                        const std::string& input, bool encrypt, Блок mac) const {
    return Binary(m.letter, m.acpkm, magma_key, iv, input, encrypt, mac);
  }
};

using magma::FromHex;

// GOST R 34.13-2015, A.2: one key and plaintext, each mode's initial value
// and ciphertext.
const std::string kKey = "ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const std::string kPlain = "92def06b3c130a59db54c704f8189d204a98fb2e67a8024c8912409b17b57e41";
const std::uint64_t kMac = 0x154e72102030c5bb;
struct Example {
  const char* letter;
  const char* iv;
  const char* cipher;
};
const Example kExamples[] = {
    {"П", "", "2b073f0494f372a0de70e715d3556e4811d8d9e9eacfbc1e7c68260996c67efb"},
    {"Г", "12345678", "4e98110c97b7b93c3e250d93d6e85d69136d868807b2dbef568eb680ab52a12d"},
    {"В", "1234567890abcdef234567890abcdef1",
     "db37e0e266903c830d46644c1f9a089ca0f83062430e327ec824efb8bd4fdb05"},
    {"З", "1234567890abcdef234567890abcdef134567890abcdef12",
     "96d1b05eea683919aff76129abb937b95058b4a1c4bc001920b78b1a7cd7e667"},
    {"О", "1234567890abcdef234567890abcdef1",
     "db37e0e266903c830d46644c1f9a089c24bdd2035315d38bbcc0321421075505"},
};

TEST_F(MagmaModes, TheStandardsExamples) {
  const std::string key = FromHex(kKey), plain = FromHex(kPlain);
  // The block of GOST R 34.12-2015, A.2.
  EXPECT_EQ(mref::Ecb(key, table, FromHex("fedcba9876543210"), false), FromHex("4ee901e5c2d8ca3d"));
  EXPECT_EQ(mref::Mac(key, table, plain), kMac);
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.letter);
    const Mode& m = ModeOf(e.letter);
    const std::string iv = FromHex(e.iv), cipher = FromHex(e.cipher);
    EXPECT_EQ(m.reference(key, table, plain, iv, false), cipher);
    Блок mac = 0;
    EXPECT_EQ(RunMode(m, key, iv, plain, true, &mac), cipher);
    EXPECT_EQ(mac, kMac);
    EXPECT_EQ(RunMode(m, key, iv, cipher, false, &mac), plain);
    EXPECT_EQ(mac, kMac);
    // Through the binary: the key file, /С's digits, the printed MAC.
    EXPECT_EQ(RunBinary(m, key, iv, plain, true, kMac), cipher);
    EXPECT_EQ(RunBinary(m, key, iv, cipher, false, kMac), plain);
  }
}

TEST_F(MagmaModes, TheKeyIsTheOldCiphersWithEachWordTurned) {
  // The 28147-89 example under the same table: its key file holds each of
  // the standard's key words least significant byte first, its block the
  // standard's bytes reversed.
  std::string file = FromHex(kKey);
  for (std::size_t w = 0; w < 32; w += 4) std::reverse(file.begin() + w, file.begin() + w + 4);
  ref::Load(file, table);
  EXPECT_EQ(Зашифрование(0xfedcba9876543210), 0x4ee901e5c2d8ca3dULL);
}

// Around `at`: a block or two before and after it, and the last bytes of a
// block on either side.
void Around(std::vector<std::size_t>& lengths, std::size_t at) {
  for (std::size_t d : {0, 1, 2, 8, 9, 10, 16, 17, 18}) lengths.push_back(at + d - 9);
}

// The smallest file that the pipeline shares, on the kernel in use.
std::size_t Shared(const std::string& key, const std::string& table) {
  ref::Load(key, table);
  ПодготовитьЯдро();
  return static_cast<std::size_t>(НаименьшийОбщий(2));
}

TEST_F(MagmaModes, EveryModeBothWaysAgainstTheReference) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  Around(lengths, 1024);          // the first section of CTR-ACPKM
  Around(lengths, 3 * 1024);      // and a later one
  Around(lengths, РазмерБуфера);  // the streams' refills
  const std::size_t shared = Shared(key, table), piece = ВыбратьКонвейер(shared).кусок;
  Around(lengths, shared);  // the pieces, the last one falling to another thread
  Around(lengths, shared + piece + piece / 4);
  const std::size_t longest = *std::max_element(lengths.begin(), lengths.end());
  const std::string plain = test::RandomBytes(longest, 0x3a9a);
  // The register of each of z = 1, 2, 3 blocks; CTR's 32 bits.
  const std::string ivs[] = {test::RandomBytes(8, 1), test::RandomBytes(16, 2),
                             test::RandomBytes(24, 3)};
  // The MAC beside the runs of every other length.
  std::vector<std::optional<Блок>> macs(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); i += 2)
    macs[i] = mref::Mac(key, table, plain.substr(0, lengths[i]));
  for (const Mode& m : kModes) {
    for (std::size_t z = 1; z <= (m.iv == 8 ? 3 : 1); ++z) {
      const std::string iv = m.iv == 8 ? ivs[z - 1] : ivs[0].substr(0, m.iv);
      const std::string cipher =
          m.reference(key, table, plain.substr(0, m.whole ? longest / 8 * 8 : longest), iv, false);
      for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t n = lengths[i];
        if (m.whole && n % 8 != 0) continue;
        SCOPED_TRACE(std::string(m.letter) + (m.acpkm ? " /П" : "") + ", initial value of " +
                     std::to_string(iv.size()) + " bytes, " + std::to_string(n) + " bytes");
        Блок mac = 0;
        Блок* beside = macs[i] ? &mac : nullptr;
        ASSERT_EQ(RunMode(m, key, iv, plain.substr(0, n), true, beside), cipher.substr(0, n));
        EXPECT_EQ(mac, macs[i].value_or(0));
        ASSERT_EQ(RunMode(m, key, iv, cipher.substr(0, n), false, beside), plain.substr(0, n));
        EXPECT_EQ(mac, macs[i].value_or(0));
      }
    }
  }
}

TEST_F(MagmaModes, ThroughTheBinaryOnThePipelinesPieces) {
  // A file that the pipeline shares, with a short piece at its end and the
  // last 1 to 7 bytes after it (ECB and CBC: whole blocks), under random
  // initial values of each mode's longest form.
  const std::size_t shared = Shared(key, table), piece = ВыбратьКонвейер(shared).кусок;
  const std::size_t n = shared + piece + piece / 4 + 13;
  const std::string plain = test::RandomBytes(n, 0x77a1);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(std::string(m.letter) + (m.acpkm ? " /П" : ""));
    const std::string iv = test::RandomBytes(m.iv == 8 ? 24 : m.iv, 0x5eed);
    const std::string p = plain.substr(0, m.whole ? n / 8 * 8 : n);
    const std::string cipher = m.reference(key, table, p, iv, false);
    const Блок mac = mref::Mac(key, table, p);
    EXPECT_TRUE(RunBinary(m, key, iv, p, true, mac) == cipher);
    EXPECT_TRUE(RunBinary(m, key, iv, cipher, false, mac) == p);
  }
}

}  // namespace
