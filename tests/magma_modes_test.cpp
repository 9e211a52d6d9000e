// Magma (/М) in the modes of GOST R 34.13-2015, in this process: the
// standard's own examples (appendix A.2) and the program's modes, run on
// files through the run driver, against the plain reference of tests/magma_ref.h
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

using MagmaModes = magma::Fixture;
using namespace magma;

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

}  // namespace
