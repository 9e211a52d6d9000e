// Magma (/М) through the binary: the examples of GOST R 34.13-2015 both
// ways, every mode on a file that the pipeline shares against the plain
// reference, and the OpenSSL GOST engine (Debian's libengine-gost-openssl):
// its four Magma commands and ours, both ways, at lengths around blocks,
// the 1024-byte sections of CTR-ACPKM and the pieces the pipeline shares.
// What was found of the engine by experiment, and is held here:
// - `-K` is the key as the standard writes it, the bytes of our key file;
// - `-magma-ctr` and `-magma-ctr-acpkm` take a 32-bit initial value (`-iv`
//   of 8 hexadecimal digits), the counter's high half;
// - `-magma-ctr-acpkm` changes the key every 1024 bytes (a section of 128
//   blocks), the counter going on;
// - `-magma-cbc` takes a register of one block (`-iv` of 16 digits), and
//   whole blocks with `-nopad`;
// - `dgst -mac magma-mac` is the MAC of GOST R 34.13-2015 with s = 64, of
//   the empty message too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/modes.h"
#include "modes/paths.h"
#include "tests/cli_common.h"
#include "tests/magma_support.h"

namespace {

using MagmaBinary = magma::Fixture;
using namespace magma;

TEST_F(MagmaBinary, TheStandardsExamplesBothWays) {
  // The key file, /С's digits and the printed MAC, no /Т.
  const std::string key = FromHex(kKey), plain = FromHex(kPlain);
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.letter);
    const Mode& m = ModeOf(e.letter);
    const std::string iv = FromHex(e.iv), cipher = FromHex(e.cipher);
    EXPECT_EQ(RunBinary(m, key, iv, plain, true, kMac), cipher);
    EXPECT_EQ(RunBinary(m, key, iv, cipher, false, kMac), plain);
  }
}

TEST_F(MagmaBinary, ThroughTheBinaryOnThePipelinesPieces) {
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
    const Блок mac = ref::magma::Mac(key, table, p);
    EXPECT_TRUE(RunBinary(m, key, iv, p, true, mac) == cipher);
    EXPECT_TRUE(RunBinary(m, key, iv, cipher, false, mac) == p);
  }
}

// The engine's commands and ours: the /Ф letter, /П for ACPKM, the bytes
// of its initial value, whether it takes whole blocks only.
struct Peer {
  const char* cipher;
  const char* letter;
  bool acpkm;
  std::size_t iv;
  bool whole;
};
const Peer kPeers[] = {
    {"-magma-ctr", "Г", false, 4, false},
    {"-magma-ctr-acpkm", "Г", true, 4, false},
    {"-magma-cbc", "З", false, 8, true},
};

class MagmaEngine : public magma::Fixture {
 protected:
  void SetUp() override {
    unsetenv("CRYPT_PARAMS");
    Put("peer-in.bin", std::string(8, '\0'));
    if (Openssl({"enc", "-engine", "gost", "-magma-ctr", "-K", std::string(64, '0'), "-iv",
                 std::string(8, '0'), "-in", "peer-in.bin", "-out", "peer-out.bin"})
            .status != 0)
      GTEST_SKIP() << "the OpenSSL GOST engine does not load (needs openssl and the package "
                      "libengine-gost-openssl)";
  }

  test::RunResult Openssl(const std::vector<std::string>& args) const {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" 2>peer-errors.txt", "openssl"};
    line.insert(line.end(), args.begin(), args.end());
    return test::Run(test::Command("/bin/sh", line, {}), dir.path());
  }

  std::string Engine(const Peer& p, const std::string& k, const std::string& iv,
                     const std::string& data, bool decrypt) const {
    Put("peer-in.bin", data);
    std::vector<std::string> args{"enc", "-engine", "gost", p.cipher,      "-K",   Hex(k),
                                  "-iv", Hex(iv),   "-in",  "peer-in.bin", "-out", "peer-out.bin"};
    if (p.whole) args.push_back("-nopad");
    if (decrypt) args.insert(args.begin() + 1, "-d");
    EXPECT_EQ(Openssl(args).status, 0) << Get("peer-errors.txt");
    return Get("peer-out.bin");
  }

  // The engine's MAC, as hexadecimal digits.
  std::string EngineMac(const std::string& k, const std::string& data) const {
    Put("peer-in.bin", data);
    test::RunResult r = Openssl({"dgst", "-engine", "gost", "-mac", "magma-mac", "-macopt",
                                 "hexkey:" + Hex(k), "peer-in.bin"});
    EXPECT_EQ(r.status, 0) << Get("peer-errors.txt");
    // "MAGMA-MAC-magma-mac(peer-in.bin)= 154e72102030c5bb"
    const std::size_t at = r.out.rfind("= ");
    if (at == std::string::npos) return r.out;
    return r.out.substr(at + 2, r.out.find_first_of("\r\n", at) - at - 2);
  }
};

TEST_F(MagmaEngine, EveryCommandBothWaysAtLengthsAroundItsBoundaries) {
  ref::Load(key, table);
  ПодготовитьЯдро();
  const std::size_t shared = static_cast<std::size_t>(НаименьшийОбщий(2));
  const std::size_t lengths[] = {
      0,    1,    7,    8,    9,    63,   1016, 1023,   1024,          1025,
      1032, 2047, 2048, 2049, 5000, 8192, 8200, shared, shared + 4101, 4 * shared + 8};
  std::uint32_t seed = 1;
  for (const Peer& p : kPeers) {
    for (std::size_t n : lengths) {
      if (p.whole && n % 8 != 0) continue;
      SCOPED_TRACE(std::string(p.cipher) + ", " + std::to_string(n) + " bytes");
      const std::string k = test::RandomBytes(32, ++seed), iv = test::RandomBytes(p.iv, ++seed);
      const std::string plain = test::RandomBytes(n, ++seed);
      const std::string cipher = Engine(p, k, iv, plain, false);
      // The MAC of the plaintext beside either way, the engine's magma-mac.
      const Блок mac = std::stoull(EngineMac(k, plain), nullptr, 16);
      ASSERT_TRUE(Binary(p.letter, p.acpkm, k, iv, plain, true, mac) == cipher);
      ASSERT_TRUE(Binary(p.letter, p.acpkm, k, iv, cipher, false, mac) == plain);
      EXPECT_TRUE(Engine(p, k, iv, cipher, true) == plain);
    }
  }
}

}  // namespace
