// Differential tests: whole files through the real binary against libgcrypt's
// GOST 28147-89 (ECB, CFB, the imitation insert MAC), and the gamma mode
// against a counter-mode reference built on libgcrypt's ECB. Every shipped
// table is used, through the parameter-set OID libgcrypt knows it by.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// libgcrypt's parameter-set OID for each shipped table file.
const std::map<std::string, std::string>& Oids() {
  static const std::map<std::string, std::string> oids = {
      {"tc26_z", "1.2.643.7.1.2.5.1.1"},   {"cryptopro_a", "1.2.643.2.2.31.1"},
      {"cryptopro_b", "1.2.643.2.2.31.2"}, {"cryptopro_c", "1.2.643.2.2.31.3"},
      {"cryptopro_d", "1.2.643.2.2.31.4"}, {"test_89", "1.2.643.2.2.31.0"},
      {"test_3411", "1.2.643.2.2.30.0"},   {"cryptopro_3411", "1.2.643.2.2.30.1"},
  };
  return oids;
}

std::vector<std::string> OidTables() {
  std::vector<std::string> names;
  for (const auto& [name, oid] : Oids()) names.push_back(name);
  return names;
}

void Check(gcry_error_t err, const char* what) {
  if (err != 0) throw std::runtime_error(std::string(what) + ": " + gcry_strerror(err));
}

void InitGcrypt() {
  static const bool done = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) throw std::runtime_error("libgcrypt");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)done;
}

// A libgcrypt GOST 28147-89 handle (plain, no key meshing) with one table.
class Cipher {
 public:
  Cipher(int mode, const std::string& key, const std::string& table) {
    InitGcrypt();
    Check(gcry_cipher_open(&h_, GCRY_CIPHER_GOST28147, mode, 0), "cipher_open");
    Check(gcry_cipher_setkey(h_, key.data(), key.size()), "cipher_setkey");
    const std::string& oid = Oids().at(table);
    Check(gcry_cipher_ctl(h_, GCRYCTL_SET_SBOX, const_cast<char*>(oid.c_str()), oid.size() + 1),
          "set_sbox");
  }
  ~Cipher() { gcry_cipher_close(h_); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  void SetIv(const std::string& iv) { Check(gcry_cipher_setiv(h_, iv.data(), iv.size()), "iv"); }
  std::string Encrypt(std::string data) {
    if (!data.empty())
      Check(gcry_cipher_encrypt(h_, data.data(), data.size(), nullptr, 0), "encrypt");
    return data;
  }
  std::string Decrypt(std::string data) {
    if (!data.empty())
      Check(gcry_cipher_decrypt(h_, data.data(), data.size(), nullptr, 0), "decrypt");
    return data;
  }

 private:
  gcry_cipher_hd_t h_ = nullptr;
};

std::string Cfb(const std::string& key, const std::string& table, const std::string& iv,
                const std::string& data, bool encrypt) {
  Cipher c(GCRY_CIPHER_MODE_CFB, key, table);
  c.SetIv(iv);
  return encrypt ? c.Encrypt(data) : c.Decrypt(data);
}

std::uint32_t Load32(const std::string& b, std::size_t at) {
  std::uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<std::uint8_t>(b[at + i]);
  return w;
}

std::string Store32(std::uint32_t w) {
  std::string b(4, '\0');
  for (auto& c : b) c = static_cast<char>(w & 0xFF), w >>= 8;
  return b;
}

// The counter (gamma) mode from libgcrypt's ECB: the encrypted synchro-message
// seeds the counter; before each block the low word steps by 0x01010101 mod
// 2^32, the high word by 0x01010104 mod 2^32-1 (end-around carry); the block
// is xored with E(counter), a short last block with the first bytes of it.
std::string GammaReference(const std::string& key, const std::string& table,
                           const std::string& synchro, std::string data) {
  Cipher ecb(GCRY_CIPHER_MODE_ECB, key, table);
  std::string seed = ecb.Encrypt(synchro);
  std::uint32_t low = Load32(seed, 0), high = Load32(seed, 4);
  for (std::size_t at = 0; at < data.size(); at += 8) {
    low += 0x01010101u;
    std::uint64_t sum = std::uint64_t{high} + 0x01010104u;
    high = static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(sum >> 32);
    std::string gamma = ecb.Encrypt(Store32(low) + Store32(high));
    for (std::size_t i = 0; i < 8 && at + i < data.size(); ++i) data[at + i] ^= gamma[i];
  }
  return data;
}

// libgcrypt's GOST 28147-89 imitation insert MAC, the first `length` bytes.
std::string GcryptImit(const std::string& key, const std::string& table, const std::string& data,
                       std::size_t length) {
  InitGcrypt();
  gcry_mac_hd_t h = nullptr;
  Check(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), "mac_open");
  std::string mac(length, '\0');
  try {
    Check(gcry_mac_setkey(h, key.data(), key.size()), "mac_setkey");
    const std::string& oid = Oids().at(table);
    Check(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid.c_str()), oid.size() + 1),
          "mac_sbox");
    Check(gcry_mac_write(h, data.data(), data.size()), "mac_write");
    std::size_t got = length;
    Check(gcry_mac_read(h, mac.data(), &got), "mac_read");
    mac.resize(got);
  } catch (...) {
    gcry_mac_close(h);
    throw;
  }
  gcry_mac_close(h);
  return mac;
}

// Bytes as the little-endian number they encode, 16 upper-case hex digits.
std::string HexOfLittleEndian(const std::string& bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(bytes[i]);
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIX64, v);
  return text;
}

::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at byte " << at;
}

struct Outcome {
  int status;
  std::string console;
  std::string file;  // the output file, "<none>" when it was not created
};

// The binary on `input` with `key` and a copy of the shipped table, all in a
// fresh directory under relative names.
Outcome Gost89(const std::string& table, const std::string& key, const std::string& input,
               const std::vector<std::string>& options) {
  test::TempDir dir;
  test::WriteFile(dir / "t.bin", test::ReadFile(test::Table(table)));
  test::WriteFile(dir / "k.bin", key);
  test::WriteFile(dir / "in.bin", input);
  std::vector<std::string> args = {"/К", "k.bin", "/Т", "t.bin", "/В", "in.bin", "/Х", "out.bin"};
  args.insert(args.end(), options.begin(), options.end());
  test::RunResult r = test::Run(args, dir.path());
  bool made = test::fs::exists(dir / "out.bin");
  return {r.status, r.out, made ? test::ReadFile(dir / "out.bin") : "<none>"};
}

const std::string kDone = test::Cp866("Шифрование выполнено.");

// Runs the binary and expects success with the plain closing message.
std::string Crypt(const std::string& table, const std::string& key, const std::string& input,
                  const std::vector<std::string>& options) {
  Outcome o = Gost89(table, key, input, options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.console, kDone);
  return o.file;
}

std::vector<std::string> Options(std::vector<std::string> base, const std::string& synchro) {
  if (!synchro.empty()) base.insert(base.end(), {"/С", synchro});
  return base;
}

// A synchro-message as typed after /С and the 8 bytes it stands for (the
// little-endian encoding of the number; "" is the default, zero).
struct Synchro {
  std::string hex;
  std::string bytes;
};

const std::vector<Synchro>& Synchros() {
  static const std::vector<Synchro> synchros = {
      {"", std::string(8, '\0')},
      {"0123456789ABCDEF", "\xEF\xCD\xAB\x89\x67\x45\x23\x01"},
      // Nine digits: the ninth lands in the high word.
      {"9ABCDEF01", std::string("\x01\xEF\xCD\xAB\x09\x00\x00\x00", 8)},
  };
  return synchros;
}

std::uint32_t Seed(const std::string& table, std::size_t length, int salt) {
  std::uint32_t h = 2166136261u;
  for (char c : table) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h ^ static_cast<std::uint32_t>(length * 7919u) ^ static_cast<std::uint32_t>(salt << 24);
}

TEST(GcryptKnownAnswer, LibgcryptAndBinaryGiveTheVectorInFileByteOrder) {
  const std::string key(
      "\xcc\xdd\xee\xff\x88\x99\xaa\xbb\x44\x55\x66\x77\x00\x11\x22\x33"
      "\xf3\xf2\xf1\xf0\xf7\xf6\xf5\xf4\xfb\xfa\xf9\xf8\xff\xfe\xfd\xfc",
      32);
  const std::string plain("\x10\x32\x54\x76\x98\xba\xdc\xfe", 8);
  const std::string cipher("\x3d\xca\xd8\xc2\xe5\x01\xe9\x4e", 8);
  Cipher ecb(GCRY_CIPHER_MODE_ECB, key, "tc26_z");
  EXPECT_TRUE(SameBytes(ecb.Encrypt(plain), cipher));
  EXPECT_TRUE(SameBytes(Crypt("tc26_z", key, plain, {"/Ф", "П"}), cipher));
}

TEST(GcryptKnownAnswer, EveryShippedTableHasAnOid) {
  EXPECT_EQ(test::TableNames(), OidTables());
}

class GcryptTable : public ::testing::TestWithParam<std::string> {};

TEST_P(GcryptTable, EcbMatchesBothWays) {
  const std::string& table = GetParam();
  for (std::size_t length : {0, 8, 16, 24, 4096, 8200, 65536 + 56}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string key = test::RandomBytes(32, Seed(table, length, 1));
    const std::string plain = test::RandomBytes(length, Seed(table, length, 2));
    const std::string cipher = Cipher(GCRY_CIPHER_MODE_ECB, key, table).Encrypt(plain);
    EXPECT_TRUE(SameBytes(Crypt(table, key, plain, {"/Ф", "П"}), cipher));
    EXPECT_TRUE(SameBytes(Crypt(table, key, cipher, {"/Ф", "П", "/Ш", "Р"}), plain));
  }
}

constexpr std::size_t kStreamLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 4095, 4096, 4097, 10003};

TEST_P(GcryptTable, CfbMatchesBothWays) {
  const std::string& table = GetParam();
  for (const Synchro& s : Synchros()) {
    for (std::size_t length : kStreamLengths) {
      SCOPED_TRACE("synchro '" + s.hex + "', length " + std::to_string(length));
      const std::string key = test::RandomBytes(32, Seed(table + s.hex, length, 3));
      const std::string plain = test::RandomBytes(length, Seed(table + s.hex, length, 4));
      const std::string cipher = Cfb(key, table, s.bytes, plain, true);
      // Feedback is the default mode; name it explicitly for the decryption.
      EXPECT_TRUE(SameBytes(Crypt(table, key, plain, Options({}, s.hex)), cipher));
      EXPECT_TRUE(
          SameBytes(Crypt(table, key, cipher, Options({"/Ф", "О", "/Ш", "Р"}, s.hex)), plain));
    }
  }
}

// A synchro-message whose encryption has a high word of 0xFEFEFEFC or more,
// so that the very first counter step takes the end-around carry. (A high
// word of exactly 0xFFFFFFFF after a step cannot be forced this way; long
// files carry around every ~255 blocks anyway.)
Synchro CarryingSynchro(const std::string& key, const std::string& table) {
  Cipher ecb(GCRY_CIPHER_MODE_ECB, key, table);
  for (std::uint32_t n = 1;; ++n) {
    std::string bytes = Store32(n) + Store32(0);
    if (Load32(ecb.Encrypt(bytes), 4) >= 0xFEFEFEFCu) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%X", n);
      return {hex, bytes};
    }
  }
}

TEST_P(GcryptTable, GammaMatchesCounterReference) {
  const std::string& table = GetParam();
  const std::string key = test::RandomBytes(32, Seed(table, 0, 5));
  std::vector<Synchro> synchros = Synchros();
  synchros.push_back(CarryingSynchro(key, table));
  for (const Synchro& s : synchros) {
    for (std::size_t length : kStreamLengths) {
      SCOPED_TRACE("synchro '" + s.hex + "', length " + std::to_string(length));
      const std::string plain = test::RandomBytes(length, Seed(table + s.hex, length, 6));
      const std::string cipher = GammaReference(key, table, s.bytes, plain);
      EXPECT_TRUE(SameBytes(Crypt(table, key, plain, Options({"/Ф", "Г"}, s.hex)), cipher));
      EXPECT_TRUE(
          SameBytes(Crypt(table, key, cipher, Options({"/Ф", "Г", "/Ш", "Р"}, s.hex)), plain));
    }
  }
}

// What libgcrypt's GCRY_MAC_GOST28147_IMIT has in common with /И:
// - from 9 bytes on, its 8 bytes are the little-endian encoding of the
//   64-bit value the binary prints, and its default 4-byte MAC is the low
//   32 bits of it;
// - for 1 to 8 bytes it appends a zero block first, so it equals the
//   binary's value for the message zero-padded to 16 bytes;
// - an empty message gives 0 in both.
// When decrypting, the binary's value is that of the plaintext it wrote.
TEST_P(GcryptTable, ImitationInsertMatchesLibgcryptMac) {
  const std::string& table = GetParam();
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 24, 4097, 10003}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string key = test::RandomBytes(32, Seed(table, length, 7));
    const std::string plain = test::RandomBytes(length, Seed(table, length, 8));
    const std::string mac = GcryptImit(key, table, plain, 8);
    ASSERT_EQ(mac.size(), 8u);
    EXPECT_EQ(GcryptImit(key, table, plain, 4), mac.substr(0, 4));
    const std::string expected =
        test::Cp866("Имитовставка: " + HexOfLittleEndian(mac) + ".\r\n") + kDone;

    std::string measured = plain;
    if (length >= 1 && length <= 8) measured.resize(16, '\0');
    Outcome enc = Gost89(table, key, measured, {"/И"});
    EXPECT_EQ(enc.status, 0);
    EXPECT_EQ(enc.console, expected);

    const std::string cipher = Cfb(key, table, std::string(8, '\0'), measured, true);
    Outcome dec = Gost89(table, key, cipher, {"/Ш", "Р", "/И"});
    EXPECT_EQ(dec.status, 0);
    EXPECT_EQ(dec.console, expected);
    EXPECT_TRUE(SameBytes(dec.file, measured));
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, GcryptTable, ::testing::ValuesIn(OidTables()),
                         [](const auto& info) { return info.param; });

}  // namespace
