// Whole runs of the binary in each mode, checked against an in-process
// re-computation (and libgcrypt for the default mode): round trips over
// lengths around the stream buffer, the defaults, the synchro-message and the
// imitation insert.
#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::Names;

// Sixteen digits and the terminating zero fill the 17 chars exactly. The letters must be capitals:
// the result is passed to /С, where a small letter counts for more ("a" is 0x2A, not 0x0A).
std::string Hex(std::uint64_t v) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(v));
  return digits;
}

// The first byte ends up the most significant. The cast to an unsigned byte matters where char is
// signed: 0x80 would otherwise be widened with ones, and the OR would overwrite all the bytes
// gathered before it.
std::uint64_t RandomWord64(std::uint32_t seed) {
  std::string b = test::RandomBytes(8, seed);
  std::uint64_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<std::uint8_t>(c);
  return v;
}

// The modes as the tests' parameters.
std::vector<std::string> Modes() {
  return {cli::kModes.begin(), cli::kModes.end()};
}

// Every length up to five blocks of 8, so each remainder occurs with 0 to 4 whole blocks before
// it, then both sides of 4096 and 8192, and three longer files. A mode that takes whole blocks
// only keeps 11 of these 72 lengths: 0, 8, 16, 24, 32, 40, 4088, 4096, 4104, 8192 and 65544.
std::vector<std::size_t> RoundTripLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n = 4096 - 9; n <= 4096 + 9; ++n) lengths.push_back(n);
  for (std::size_t n = 8192 - 4; n <= 8192 + 4; ++n) lengths.push_back(n);
  for (std::size_t n : {3 * 4096 + 13, 65536 + 8, 100003}) lengths.push_back(n);
  return lengths;
}

// ------------------------------------------------------------- round trips

class CliRoundTrip : public cli::CliFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(CliRoundTrip, EncryptsLikeTheReferenceAndDecryptsBack) {
  const std::string mode = GetParam();
  const std::vector<std::string> tables = test::TableNames();
  for (std::size_t n : RoundTripLengths()) {
    // Modes marked целыми are run on whole blocks of 8 bytes only, so the other lengths are left
    // out for them.
    if (cli::Row(mode).целыми && n % 8 != 0) continue;
    SCOPED_TRACE("length " + std::to_string(n));
    // The length serves as the seed, and the offsets of 1000, 2000, 3000 and 4000 keep the key,
    // the table, the plaintext and the synchro-message of one length from sharing a seed. The
    // length in the trace is therefore enough to make the failing data again.
    const auto seed = static_cast<std::uint32_t>(n);
    const std::string k = test::RandomBytes(32, 1000 + seed);
    // Shipped tables and, every third length, 128 arbitrary bytes.
    const std::string t = n % 3 == 0 ? test::RandomBytes(128, 2000 + seed)
                                     : test::ReadFile(test::Table(tables[n % tables.size()]));
    const std::string plain = test::RandomBytes(n, 3000 + seed);
    const std::uint64_t sync = RandomWord64(4000 + seed);
    Put("k.bin", k);
    Put("t.bin", t);
    Put("plain.bin", plain);
    // Both runs share these parameters, because decryption gives the plaintext back only with the
    // same key, table, mode and synchro-message. The direction is left out: the first run relies
    // on encryption being the default, the second adds "/Ш Р".
    const Args common = {"/К", "k.bin", "/Т", "t.bin", "/Ф", mode, "/С", Hex(sync)};

    test::RunResult r = Run(Cat(common, {"/В", "plain.bin", "/Х", "cipher.bin"}));
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    const std::string cipher = Get("cipher.bin");
    // No mode adds a header or padding: n bytes in give n bytes out.
    EXPECT_EQ(cipher.size(), n);
    EXPECT_EQ(cipher, ref::Transform(mode, true, k, t, plain, sync));

    r = Run(Cat(common, {"/Ш", "Р", "/В", "cipher.bin", "/Х", "back.bin"}));
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("back.bin"), plain);
    if (HasFailure()) return;  // one failing length tells enough
  }
}

// An existing, longer output is replaced, not overwritten in place.
TEST_P(CliRoundTrip, ReplacesALongerOutput) {
  const std::string mode = GetParam();
  // 24 bytes are three whole blocks, so the same input suits every mode, including those that
  // refuse a partial block.
  const std::string plain = test::RandomBytes(24, 5);
  Put("in.bin", plain);
  for (const auto& [direction, encrypt] : {std::pair{"З", true}, std::pair{"Р", false}}) {
    SCOPED_TRACE(direction);
    // Written anew for each direction, since the run before has left only 24 bytes there. If the
    // file were overwritten in place, the rest of the 12293 old bytes would follow the result and
    // the comparison below would fail.
    Put("out.bin", test::RandomBytes(3 * 4096 + 5, 6));
    test::RunResult r = Run(Cat(Names(), {"/Ф", mode, "/Ш", direction}));
    EXPECT_EQ(r.status, 0);
    // The expected synchro-message is 0 because the command line has no /С. For decryption the
    // input is simply random bytes, not the output of an earlier encryption, and the reference
    // decrypts the same bytes.
    EXPECT_EQ(Get("out.bin"), ref::Transform(mode, encrypt, key, table, plain, 0));
  }
}

// GoogleTest accepts only ASCII letters, digits and underscores in the name of a parameterized
// test, so the Cyrillic letter of a mode cannot be used directly and goes through ModeName.
INSTANTIATE_TEST_SUITE_P(Modes, CliRoundTrip, ::testing::ValuesIn(Modes()),
                         [](const auto& info) { return cli::ModeName(info.param); });

// ---------------------------------------------------------------- defaults

// libgcrypt's GOST 28147-89 in CFB mode, the IV being the synchro-message
// least significant byte first.
std::string GcryptCfb(const std::string& key, const char* oid, std::uint64_t sync,
                      const std::string& data, bool encrypt) {
  // libgcrypt wants its version check before anything else and its initialization declared
  // finished once. The static local runs this on the first call only, however many ciphers are
  // opened later.
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  gcry_cipher_hd_t h;
  // The checks here are EXPECT, not ASSERT: an ASSERT returns without a value, which a function
  // returning a string does not allow.
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
  EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), 0), 0u);
  unsigned char iv[8];
  // Byte i takes bits 8i to 8i+7, whatever the byte order of the machine: 0x0123456789ABCDEF
  // becomes EF CD AB 89 67 45 23 01.
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<unsigned char>(sync >> (8 * i));
  EXPECT_EQ(gcry_cipher_setiv(h, iv, sizeof iv), 0u);
  std::string out = data;
  // A null input of length 0 tells libgcrypt to work in place on the output buffer. Empty data has
  // nothing to process and comes back empty without the call.
  if (!out.empty()) {
    auto rc = encrypt ? gcry_cipher_encrypt(h, out.data(), out.size(), nullptr, 0)
                      : gcry_cipher_decrypt(h, out.data(), out.size(), nullptr, 0);
    EXPECT_EQ(rc, 0u);
  }
  gcry_cipher_close(h);
  return out;
}

// Each key is the name of a table file as test::Table takes it, each value the identifier by which
// libgcrypt picks its own built-in copy. The two must denote the same substitution, or the
// comparison of the two references in the defaults test stops it.
const std::map<std::string, const char*> kOids = {
    {"tc26_z", "1.2.643.7.1.2.5.1.1"},   {"cryptopro_a", "1.2.643.2.2.31.1"},
    {"cryptopro_b", "1.2.643.2.2.31.2"}, {"cryptopro_c", "1.2.643.2.2.31.3"},
    {"cryptopro_d", "1.2.643.2.2.31.4"}, {"test_89", "1.2.643.2.2.31.0"},
    {"test_3411", "1.2.643.2.2.30.0"},   {"cryptopro_3411", "1.2.643.2.2.30.1"},
};

using CliDefaults = cli::CliFixture;

// No /Ш, /Ф or /С: gamma with feedback, encryption, synchro-message 0.
TEST_F(CliDefaults, AreFeedbackEncryptionWithSyncZero) {
  for (const auto& [name, oid] : kOids) {
    // An empty file, part of a block, one block, a block with a tail of 5, and 3 bytes past 4096.
    for (std::size_t n : {0, 5, 8, 13, 4099}) {
      SCOPED_TRACE(name + ", length " + std::to_string(n));
      const std::string k = test::RandomBytes(32, static_cast<std::uint32_t>(n) + 77);
      const std::string t = test::ReadFile(test::Table(name));
      const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 78);
      Put("key.bin", k);
      Put("table.bin", t);
      Put("in.bin", plain);
      const std::string expected = GcryptCfb(k, oid, 0, plain, true);
      // The two references must agree before the binary is judged. It is an ASSERT so that a wrong
      // table or identifier stops the test here and is not taken for a fault of the binary.
      ASSERT_EQ(expected, ref::Cfb(k, t, plain, 0, false));

      test::RunResult r = Run(Names());
      EXPECT_EQ(r.out, cli::Done());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Get("out.bin"), expected);

      // The defaults spelled out must give the same bytes. The result goes to another file,
      // because out.bin is still needed as the input of the decryption below.
      r = Run(Cat(Names("in.bin", "explicit.bin"), {"/Ф", "О", "/Ш", "З", "/С", "0"}));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Get("explicit.bin"), expected);

      // Only the direction is given, so the default mode and synchro-message are held for
      // decryption too.
      r = Run(Cat(Names("out.bin", "back.bin"), {"/Ш", "Р"}));
      EXPECT_EQ(r.out, cli::Done());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Get("back.bin"), plain);
    }
  }
}

// The synchro-message enters the feedback mode least significant byte first.
TEST_F(CliDefaults, FeedbackSyncAgreesWithLibgcrypt) {
  const std::string plain = test::RandomBytes(4096 + 21, 79);
  Put("in.bin", plain);
  // The first and the last value read differently with their bytes reversed, so a wrong byte order
  // shows. The middle one is the same either way and sets every bit.
  for (std::uint64_t sync : {0x0123456789ABCDEFull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull}) {
    SCOPED_TRACE(Hex(sync));
    test::RunResult r = Run(Cat(Names(), {"/С", Hex(sync)}));
    EXPECT_EQ(r.status, 0);
    const std::string cipher = Get("out.bin");
    EXPECT_EQ(cipher, GcryptCfb(key, kOids.at("tc26_z"), sync, plain, true));
    // Decryption starts from libgcrypt's ciphertext, not from the binary's, so an error made alike
    // in both directions cannot cancel itself out.
    Put("theirs.bin", GcryptCfb(key, kOids.at("tc26_z"), sync, plain, true));
    r = Run(Cat(Names("theirs.bin", "back.bin"), {"/С", Hex(sync), "/Ш", "Р"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("back.bin"), plain);
  }
}

// ---------------------------------------------------------- synchro-message

using CliSynchro = cli::CliFixture;

TEST_F(CliSynchro, ChangesTheGammaModesOnly) {
  const std::string plain = test::RandomBytes(37 + 3, 80);  // 40: a multiple of 8
  Put("in.bin", plain);
  for (const std::string mode : cli::kModes) {
    std::vector<std::string> outputs;
    // Zero, then the lowest bit alone, then the highest alone: a synchro-message cut short at
    // either end would give two equal outputs in the modes that use it.
    for (std::uint64_t sync : {0ull, 1ull, 0x8000000000000000ull}) {
      SCOPED_TRACE(cli::ModeName(mode) + " " + Hex(sync));
      test::RunResult r = Run(Cat(Names(), {"/Ф", mode, "/С", Hex(sync)}));
      EXPECT_EQ(r.status, 0);
      outputs.push_back(Get("out.bin"));
      EXPECT_EQ(outputs.back(), ref::Transform(mode, true, key, table, plain, sync));
    }
    SCOPED_TRACE(cli::ModeName(mode));
    // The row of the mode says whether it uses a synchro-message. Without one, /С is still
    // accepted but must leave the output alone; with one, all three outputs must differ pairwise.
    if (!cli::Row(mode).синхропосылка) {
      EXPECT_EQ(outputs[0], outputs[1]);
      EXPECT_EQ(outputs[0], outputs[2]);
    } else {
      EXPECT_NE(outputs[0], outputs[1]);
      EXPECT_NE(outputs[0], outputs[2]);
      EXPECT_NE(outputs[1], outputs[2]);
    }
  }
}

// Each spelling of the number, with the value it stands for.
TEST_F(CliSynchro, SpellingsOfTheNumber) {
  // Two digits make one byte, kept modulo 256, which explains the small letters. In "ab" the a is
  // 0x2A and the b 0x2B: 0x2A * 16 + 0x2B = 0x2CB, leaving 0xCB. In "aB" the extra 32 of the high
  // digit becomes 512 and drops out: 0x2AB leaves 0xAB. Likewise "fe" gives 0x31E, so 0x1E.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0},
      {"0", 0},
      {"0000000000000000", 0},
      {"8", 8},
      {"FF", 0xFF},
      {"100", 0x100},
      {"ABC", 0xABC},
      {"0123456789ABCDEF", 0x0123456789ABCDEF},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF},
      {"8000000000000000", 0x8000000000000000},
      {"AB", 0xAB},
      {"АБ", 0xAB},  // Cyrillic А Б
      {"ВЕ", 0xCF},  // Cyrillic В is 12, Е is 15
      {"A", 0x0A},
      // a small letter is worth 32 more in the low place of a byte
      {"a", 0x2A},
      {"ab", 0xCB},
      {"Ab", 0xCB},
      {"аб", 0xCB},
      {"aB", 0xAB},
      {"fedcba9876543210", 0x1EFCDA9876543210},
  };
  const std::string plain = test::RandomBytes(29, 81);
  Put("in.bin", plain);
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE("«" + text + "»");
    test::RunResult r = Run(Cat(Names(), {"/Ф", "Г", "/С", text}));
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("out.bin"), ref::Gamma(key, table, plain, value));
  }
}

// The counter halves wrap: the low one modulo 2^32, the high one modulo
// 2^32 - 1 with 0xFFFFFFFF kept. The seed is the encrypted synchro-message,
// so the synchro-message is chosen as the decryption of the wanted seed.
TEST_F(CliSynchro, GammaCounterAcrossItsWraps) {
  const std::string plain = test::RandomBytes(6 * 8 + 3, 82);
  Put("in.bin", plain);
  // Each block adds 0x01010104 to the high half and 0x01010101 to the low one. From 0xFEFEFEFA the
  // first step gives 0xFFFFFFFE, from 0xFEFEFEFB exactly 0xFFFFFFFF, which stays, and from
  // 0xFEFEFEFC it passes 2^32 and gives 1. 0xFDFDFDF7 reaches 0xFFFFFFFF on the second step. The
  // low half 0xFEFEFEFF becomes 0 on the first.
  for (std::uint32_t high : {0xFDFDFDF7u, 0xFEFEFEFAu, 0xFEFEFEFBu, 0xFEFEFEFCu, 0xFFFFFFFFu, 0u}) {
    for (std::uint32_t low : {0xFEFEFEFFu, 0xFFFFFFFFu}) {
      // Расшифрование takes no key or table as arguments; it works with those loaded here, so the
      // load has to come first.
      ref::Load(key, table);
      const std::uint64_t sync = Расшифрование(Соединить(low, high));
      SCOPED_TRACE(Hex(sync));
      test::RunResult r = Run(Cat(Names(), {"/Ф", "Г", "/С", Hex(sync)}));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Get("out.bin"), ref::Gamma(key, table, plain, sync));
    }
  }
}

// -------------------------------------------------------- imitation insert

class CliImitation : public cli::CliFixture, public ::testing::WithParamInterface<std::string> {};

// Encryption reports the input, decryption the decrypted output: the same
// value for the same plaintext.
TEST_P(CliImitation, OfThePlaintextBothWays) {
  const std::string mode = GetParam();
  for (std::size_t n : {0, 1, 7, 8, 9, 16, 23, 4096, 4097, 8200}) {
    if (cli::Row(mode).целыми && n % 8 != 0) continue;
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string plain = test::RandomBytes(n, 90 + static_cast<std::uint32_t>(n));
    Put("plain.bin", plain);
    // The expected line depends on the key, the table and the plaintext only. Neither the mode nor
    // the synchro-message enters it, so one line serves both runs below.
    const std::string line = cli::ImitationLine(ref::Imitation(key, table, plain));
    const Args common = {"/К", "key.bin", "/Т", "table.bin", "/Ф", mode, "/С", "1A2B", "/И"};

    test::RunResult r = Run(Cat(common, {"/В", "plain.bin", "/Х", "cipher.bin"}));
    EXPECT_EQ(r.out, line + cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("cipher.bin"), ref::Transform(mode, true, key, table, plain, 0x1A2B));

    r = Run(Cat(common, {"/Ш", "Р", "/В", "cipher.bin", "/Х", "back.bin"}));
    EXPECT_EQ(r.out, line + cli::Done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Get("back.bin"), plain);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CliImitation, ::testing::ValuesIn(Modes()),
                         [](const auto& info) { return cli::ModeName(info.param); });

using CliImitationValue = cli::CliFixture;

TEST_F(CliImitationValue, OfAnEmptyFileIsSixteenZeros) {
  Put("in.bin", "");
  for (const char* mode : cli::kModes) {
    for (const char* direction : {"З", "Р"}) {
      SCOPED_TRACE(std::string(mode) + direction);
      test::RunResult r = Run(Cat(Names(), {"/Ф", mode, "/Ш", direction, "/И"}));
      // The whole text is written out here instead of being built by ImitationLine and Done, so
      // the wording and the sixteen digits are held independently of those helpers.
      EXPECT_EQ(r.out, Console("Имитовставка: 0000000000000000.^Шифрование выполнено."));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(Get("out.bin"), "");
    }
  }
}

// Gamma decrypts by encrypting, but the value printed is still that of the
// output file.
TEST_F(CliImitationValue, GammaDecryptionReportsTheOutput) {
  const std::string data = test::RandomBytes(30, 91);
  Put("in.bin", data);
  const std::string out = ref::Gamma(key, table, data, 0);
  // Were the two inserts equal, the runs below could not tell whether the input or the output had
  // been measured.
  ASSERT_NE(ref::Imitation(key, table, data), ref::Imitation(key, table, out));
  test::RunResult r = Run(Cat(Names(), {"/Ф", "Г", "/Ш", "Р", "/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, out)) + cli::Done());
  // The same file without "/Ш Р" gives the same output bytes, but now the insert must be that of
  // the input.
  r = Run(Cat(Names(), {"/Ф", "Г", "/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, data)) + cli::Done());
}

// All 64 bits are shown as an unsigned number, zero-padded to 16 digits.
TEST_F(CliImitationValue, TopBitAndLeadingZeros) {
  const std::vector<std::pair<const char*, bool (*)(std::uint64_t)>> wanted = {
      {"top bit set", [](std::uint64_t v) { return v >> 63 == 1; }},
      {"leading zero digit", [](std::uint64_t v) { return v >> 60 == 0; }},
  };
  for (const auto& [what, fits] : wanted) {
    SCOPED_TRACE(what);
    std::string data;
    // The loop ends only when a fitting insert turns up. About one value in 2 has the top bit set
    // and one in 16 begins with a zero digit, so few seeds are tried.
    for (std::uint32_t seed = 100;; ++seed) {
      data = test::RandomBytes(20, seed);
      if (fits(ref::Imitation(key, table, data))) break;
    }
    Put("in.bin", data);
    test::RunResult r = Run(Cat(Names(), {"/И"}));
    EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(key, table, data)) + cli::Done());
    EXPECT_EQ(r.status, 0);
  }
}

// A file and the same file padded with zeros to a multiple of 8 agree; a
// different key gives a different value.
TEST_F(CliImitationValue, ZeroPaddingAndKey) {
  const std::string data = test::RandomBytes(13, 92);
  Put("short.bin", data);
  // 13 bytes and 3 zeros make two whole blocks. The insert fills a short last block with zeros and
  // does not take in the length, so both files must print the same line.
  Put("padded.bin", data + std::string(3, '\0'));
  const std::string line = cli::ImitationLine(ref::Imitation(key, table, data));
  test::RunResult r = Run(Cat(Names("short.bin"), {"/И"}));
  EXPECT_EQ(r.out, line + cli::Done());
  r = Run(Cat(Names("padded.bin"), {"/И"}));
  EXPECT_EQ(r.out, line + cli::Done());

  const std::string other = test::RandomBytes(32, 93);
  Put("other.bin", other);
  r = Run(Cat(Names("short.bin", "out.bin", "other.bin"), {"/И"}));
  EXPECT_EQ(r.out, cli::ImitationLine(ref::Imitation(other, table, data)) + cli::Done());
  // The check above already names the expected value; this one makes sure that it is not the first
  // key's value as well, which would leave the change of key unproved.
  EXPECT_NE(r.out, line + cli::Done());
}

}  // namespace
