// The key-meshing reference (tests/meshing_ref.h) against the peers it
// describes: the OpenSSL GOST engine (`openssl enc -engine gost`,
// `openssl dgst -engine gost -mac`) and libgcrypt (GCRY_CIPHER_GOST28147_MESH
// in CFB, GCRY_MAC_GOST28147_IMIT).
//
// What the peers do, as held here:
// - The engine meshes in CFB, in the counter mode and in its MAC, and the
//   openssl command cannot turn that off. "-gost89" (CFB) takes the
//   parameter set named by CRYPT_PARAMS (an OID or a name), TC26 Z when it
//   is unset or empty; "-gost89-cnt" (gamma) is always CryptoPro A,
//   "-gost89-cnt-12" always TC26 Z. Its key is the key file's bytes, its IV
//   the synchro-message's 8 bytes least significant first.
// - The engine's MAC meshes the key alone. "gost-mac" is CryptoPro A,
//   "gost-mac-12" TC26 Z, "-macopt paramset:OID" any cipher set; its 4 bytes
//   are the first 4 of the insert's 8 (the low word), "-macopt size:8" gives
//   all 8. A message of 1 to 8 bytes is MACed as if zero-padded to 16.
// - libgcrypt's MESH cipher meshes with the CryptoPro A to D and TC26 Z sets
//   only; with the test set and the two GOST R 34.11-94 sets it is plain CFB.
//   Its MAC never meshes, and pads a 1- to 8-byte message to 16 like the
//   engine.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli_common.h"
#include "tests/meshing_ref.h"

namespace {

constexpr std::size_t kKib = ref::mesh::kPeriod;
constexpr std::size_t kMib = kKib * kKib;

const std::size_t kLengths[] = {
    0, 1, 7, 8, 1023, kKib, kKib + 1, 2 * kKib + 3, 10 * kKib + 5, 3 * kMib + 5};

// A shipped table, the parameter-set OID the peers know it by, and what
// they do with it.
struct Set {
  const char* table;
  const char* oid;
  bool engine;         // the engine has it as a cipher set
  bool gcrypt_meshes;  // libgcrypt's MESH cipher meshes with it
};
const Set kSets[] = {
    {"tc26_z", "1.2.643.7.1.2.5.1.1", true, true},
    {"cryptopro_a", "1.2.643.2.2.31.1", true, true},
    {"cryptopro_b", "1.2.643.2.2.31.2", true, true},
    {"cryptopro_c", "1.2.643.2.2.31.3", true, true},
    {"cryptopro_d", "1.2.643.2.2.31.4", true, true},
    {"test_89", "1.2.643.2.2.31.0", true, false},
    {"test_3411", "1.2.643.2.2.30.0", false, false},
    {"cryptopro_3411", "1.2.643.2.2.30.1", false, false},
};

// The engine's gamma ciphers and the one table each takes.
const std::pair<const char*, const char*> kGammaCiphers[] = {{"-gost89-cnt", "cryptopro_a"},
                                                             {"-gost89-cnt-12", "tc26_z"}};

const Set& SetOf(const std::string& table) {
  for (const Set& s : kSets)
    if (table == s.table) return s;
  throw std::runtime_error("no parameter set for table " + table);
}

// Every shipped table with its set; a table without one fails here.
std::vector<Set> Sets() {
  std::vector<Set> sets;
  for (const std::string& name : test::TableNames()) sets.push_back(SetOf(name));
  return sets;
}

std::string Table(const std::string& name) {
  return test::ReadFile(test::Table(name));
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// Equal bytes, or where they first differ.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                       << ", the first difference at byte " << at;
}

// A Block as its 8 file bytes, least significant first.
std::string Bytes(std::uint64_t value) {
  std::string bytes(8, '\0');
  ref::Put(bytes, 0, value);
  return bytes;
}

// One case: a key, a synchro-message and data, all from the seed.
struct Case {
  Case(std::size_t n, std::uint32_t seed)
      : key(test::RandomBytes(32, seed)),
        sync(ref::Piece(test::RandomBytes(8, seed + 1), 0)),
        data(test::RandomBytes(n, seed + 2)) {}
  std::string key;
  std::uint64_t sync;
  std::string data;
};

std::uint32_t Seed(const std::string& what, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (char c : what) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h ^ static_cast<std::uint32_t>(n * 2654435761u);
}

// The lengths of the binary's runs against the peers: around the blocks,
// the first keys, and the two pieces from which the binary shares a file
// out among its threads (1 MiB), and a few MiB.
const std::vector<std::size_t> kRunLengths = {
    0, 1, 7, 8, 9, 1023, kKib, kKib + 1, 4095, 4096, 4097, kMib - 9, kMib + 9, 3 * kMib + 5};

// `check(set, table, case)` for a case of each length with each set that
// `use` takes; `salt` keeps the cases of one test apart from another's.
template <typename Use, typename Check>
void EachCase(const std::string& salt, Use use, Check check,
              const std::vector<std::size_t>& lengths = {std::begin(kLengths),
                                                         std::end(kLengths)}) {
  for (const Set& s : Sets()) {
    if (!use(s)) continue;
    const std::string table = Table(s.table);
    for (std::size_t n : lengths) {
      SCOPED_TRACE(std::string(s.table) + ", " + std::to_string(n) + " bytes");
      check(s, table, Case(n, Seed(salt + s.table, n)));
    }
  }
}

// The gost89 binary in `dir` over `data` (in.bin) with the case's key and
// synchro-message, the table and the switches `args`: its output (out.bin),
// and in `insert` the insert it printed, when asked.
std::string Gost89(const test::TempDir& dir, const std::string& table, const Case& c,
                   const std::string& data, const std::vector<std::string>& args,
                   std::uint64_t* insert = nullptr) {
  test::WriteFile(dir / "key.bin", c.key);
  test::WriteFile(dir / "table.bin", table);
  test::WriteFile(dir / "in.bin", data);
  char sync[17];
  std::snprintf(sync, sizeof sync, "%016llX", static_cast<unsigned long long>(c.sync));
  std::vector<std::string> line{"/К",     "key.bin", "/Т",      "table.bin", "/В",
                                "in.bin", "/Х",      "out.bin", "/С",        sync};
  line.insert(line.end(), args.begin(), args.end());
  test::RunResult r = test::Run(line, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  if (insert != nullptr) {
    // "Имитовставка: 0123456789ABCDEF." in code page 866 before the report.
    const std::size_t at = r.out.find('.');
    *insert = at < 16 ? 0 : std::stoull(r.out.substr(at - 16, 16), nullptr, 16);
  }
  return test::ReadFile(dir / "out.bin");
}

// The engine's MAC, as hex digits of its bytes, as the number /И prints.
std::uint64_t MacValue(const std::string& hex) {
  std::uint64_t value = 0;
  for (std::size_t i = hex.size(); i >= 2; i -= 2)
    value = (value << 8) | std::stoull(hex.substr(i - 2, 2), nullptr, 16);
  return value;
}

TEST(MeshingRef, EqualsThePlainModesUpToOneKibAndDiffersAfter) {
  const std::string table = Table("cryptopro_a");
  for (std::size_t n : {0, 1, 7, 8, 9, 1016, 1023, 1024, 1032, 2051}) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const Case c(n, Seed("plain", n));
    // Equal in the first KiB, different in the block after it.
    auto first_kib_only = [&](const std::string& meshed, const std::string& plain) {
      EXPECT_TRUE(Same(meshed.substr(0, kKib), plain.substr(0, kKib)));
      if (n >= kKib + 8) {
        EXPECT_NE(meshed.substr(kKib, 8), plain.substr(kKib, 8));
      }
    };
    for (bool decrypt : {false, true})
      first_kib_only(ref::mesh::Cfb(c.key, table, c.data, c.sync, decrypt),
                     cli::ref::Cfb(c.key, table, c.data, c.sync, decrypt));
    first_kib_only(ref::mesh::Gamma(c.key, table, c.data, c.sync),
                   cli::ref::Gamma(c.key, table, c.data, c.sync));
    EXPECT_EQ(
        ref::mesh::Imitation(c.key, table, c.data) == cli::ref::Imitation(c.key, table, c.data),
        n <= kKib);
  }
}

// The engine through the openssl command, in a scratch directory.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the value given to each run counts, not one from outside.
    unsetenv("CRYPT_PARAMS");
    test::WriteFile(dir / "peer-in.bin", std::string(8, '\0'));
    if (Openssl({"enc", "-engine", "gost", "-gost89", "-K", std::string(64, '0'), "-iv",
                 std::string(16, '0'), "-in", "peer-in.bin", "-out", "peer-out.bin"},
                "")
            .status != 0)
      GTEST_SKIP() << "the OpenSSL GOST engine does not load (needs openssl and the package "
                      "libengine-gost-openssl)";
  }

  // openssl with `args`, CRYPT_PARAMS set to `params` unless that is empty;
  // what it says on its standard error goes to Errors().
  test::RunResult Openssl(const std::vector<std::string>& args, const std::string& params) {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" 2>peer-errors.txt", "openssl"};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<std::string> env;
    if (!params.empty()) env.push_back("CRYPT_PARAMS=" + params);
    return test::Run(test::Command("/bin/sh", line, env), dir.path());
  }
  std::string Errors() const { return test::ReadFile(dir / "peer-errors.txt"); }

  std::vector<std::string> EncArgs(const std::string& cipher, const std::string& key,
                                   std::uint64_t sync, bool decrypt) const {
    std::vector<std::string> args{"enc", "-engine",     "gost", cipher,
                                  "-K",  Hex(key),      "-iv",  Hex(Bytes(sync)),
                                  "-in", "peer-in.bin", "-out", "peer-out.bin"};
    if (decrypt) args.insert(args.begin() + 1, "-d");
    return args;
  }

  // `openssl enc` with the engine's cipher; its output.
  std::string Enc(const std::string& cipher, const std::string& params, const std::string& key,
                  std::uint64_t sync, const std::string& data, bool decrypt) {
    test::WriteFile(dir / "peer-in.bin", data);
    test::RunResult r = Openssl(EncArgs(cipher, key, sync, decrypt), params);
    EXPECT_EQ(r.status, 0) << Errors();
    return test::ReadFile(dir / "peer-out.bin");
  }

  // `openssl dgst -mac` with these -macopt values; the MAC as hex digits.
  std::string Mac(const std::string& algorithm, const std::string& key, const std::string& data,
                  const std::vector<std::string>& options = {}) {
    test::WriteFile(dir / "peer-in.bin", data);
    std::vector<std::string> args{"dgst",    "-engine",           "gost", "-mac", algorithm,
                                  "-macopt", "hexkey:" + Hex(key)};
    for (const std::string& o : options) args.insert(args.end(), {"-macopt", o});
    args.push_back("peer-in.bin");
    test::RunResult r = Openssl(args, "");
    EXPECT_EQ(r.status, 0) << Errors();
    // "GOST-MAC-gost-mac(peer-in.bin)= 1a2b3c4d"
    const std::size_t at = r.out.rfind("= ");
    if (at == std::string::npos) return r.out;
    return r.out.substr(at + 2, r.out.find_first_of("\r\n", at) - at - 2);
  }

  test::TempDir dir;
};

TEST_F(Engine, CfbMeshesWithEveryParameterSetBothWays) {
  EachCase(
      "cfb ", [](const Set& s) { return s.engine; },
      [&](const Set& s, const std::string& table, const Case& c) {
        for (bool decrypt : {false, true})
          EXPECT_TRUE(Same(Enc("-gost89", s.oid, c.key, c.sync, c.data, decrypt),
                           ref::mesh::Cfb(c.key, table, c.data, c.sync, decrypt)));
      });
}

TEST_F(Engine, GammaMeshesBothWays) {
  for (const auto& [cipher, name] : kGammaCiphers) {
    const std::string table = Table(name);
    for (std::size_t n : kLengths) {
      SCOPED_TRACE(std::string(cipher) + ", " + std::to_string(n) + " bytes");
      const Case c(n, Seed(cipher, n));
      const std::string want = ref::mesh::Gamma(c.key, table, c.data, c.sync);
      EXPECT_TRUE(Same(Enc(cipher, "", c.key, c.sync, c.data, false), want));
      EXPECT_TRUE(Same(Enc(cipher, "", c.key, c.sync, c.data, true), want));
    }
  }
}

// The guide's example: the engine's -iv 0123456789ABCDEF is /С EFCDAB8967452301.
TEST_F(Engine, IvDigitsAreTheSynchroMessageBytesLeastSignificantFirst) {
  const std::uint64_t sync = 0xEFCDAB8967452301ull;
  ASSERT_EQ(Hex(Bytes(sync)), "0123456789abcdef");
  const Case c(2 * kKib + 3, Seed("iv", 0));
  const std::string a = Table("cryptopro_a");
  const std::string cnt = Enc("-gost89-cnt", "", c.key, sync, c.data, false);
  EXPECT_TRUE(Same(cnt.substr(0, kKib), cli::ref::Gamma(c.key, a, c.data.substr(0, kKib), sync)));
  EXPECT_TRUE(Same(cnt, ref::mesh::Gamma(c.key, a, c.data, sync)));
  const std::string cfb = Enc("-gost89", "1.2.643.2.2.31.1", c.key, sync, c.data, false);
  EXPECT_TRUE(
      Same(cfb.substr(0, kKib), cli::ref::Cfb(c.key, a, c.data.substr(0, kKib), sync, false)));
  EXPECT_TRUE(Same(cfb, ref::mesh::Cfb(c.key, a, c.data, sync, false)));
}

TEST_F(Engine, DefaultParameterSets) {
  const Case c(2 * kKib + 3, Seed("defaults", 0));
  const std::string z = Table("tc26_z"), a = Table("cryptopro_a");
  // -gost89 without CRYPT_PARAMS: TC26 Z, not CryptoPro A.
  const std::string cfb = Enc("-gost89", "", c.key, c.sync, c.data, false);
  EXPECT_TRUE(Same(cfb, ref::mesh::Cfb(c.key, z, c.data, c.sync, false)));
  EXPECT_NE(cfb, ref::mesh::Cfb(c.key, a, c.data, c.sync, false));
  // CRYPT_PARAMS by name.
  EXPECT_TRUE(
      Same(Enc("-gost89", "id-Gost28147-89-CryptoPro-A-ParamSet", c.key, c.sync, c.data, false),
           ref::mesh::Cfb(c.key, a, c.data, c.sync, false)));
  // The gamma ciphers keep their own set whatever CRYPT_PARAMS says.
  EXPECT_TRUE(Same(Enc("-gost89-cnt", "1.2.643.7.1.2.5.1.1", c.key, c.sync, c.data, false),
                   ref::mesh::Gamma(c.key, a, c.data, c.sync)));
  EXPECT_TRUE(Same(Enc("-gost89-cnt-12", "1.2.643.2.2.31.1", c.key, c.sync, c.data, false),
                   ref::mesh::Gamma(c.key, z, c.data, c.sync)));
  // The GOST R 34.11-94 tables are no cipher set of the engine.
  EXPECT_NE(Openssl(EncArgs("-gost89", c.key, c.sync, false), "1.2.643.2.2.30.1").status, 0);
  // The MACs: CryptoPro A and TC26 Z.
  EXPECT_EQ(Mac("gost-mac", c.key, c.data, {"size:8"}),
            Hex(Bytes(ref::mesh::Imitation(c.key, a, c.data))));
  EXPECT_EQ(Mac("gost-mac-12", c.key, c.data, {"size:8"}),
            Hex(Bytes(ref::mesh::Imitation(c.key, z, c.data))));
}

TEST_F(Engine, MacMeshesTheKeyAndIsTheInsertsLowWord) {
  EachCase(
      "mac ", [](const Set& s) { return s.engine; },
      [&](const Set& s, const std::string& table, const Case& c) {
        const std::string insert = Hex(Bytes(ref::mesh::EngineMac(c.key, table, c.data)));
        const std::string paramset = std::string("paramset:") + s.oid;
        EXPECT_EQ(Mac("gost-mac", c.key, c.data, {"size:8", paramset}), insert);
        EXPECT_EQ(Mac("gost-mac", c.key, c.data, {paramset}), insert.substr(0, 8));
      });
}

// The binary with /П reads what the engine writes and writes what it reads,
// with every cipher set of "-gost89" and the two of "-gost89-cnt", and its
// insert is the engine's MAC of the same bytes: all 8 of "size:8", and the
// 4 of the default its low word.
TEST_F(Engine, TheBinaryWithMeshingExchangesFilesBothWays) {
  test::TempDir runs;
  EachCase(
      "binary cfb ", [](const Set& s) { return s.engine; },
      [&](const Set& s, const std::string& table, const Case& c) {
        const std::string theirs = Enc("-gost89", s.oid, c.key, c.sync, c.data, false);
        std::uint64_t insert = 1;
        EXPECT_TRUE(Same(Gost89(runs, table, c, c.data, {"/П", "/И"}, &insert), theirs));
        EXPECT_TRUE(Same(Gost89(runs, table, c, theirs, {"/П", "/Ш", "Р"}), c.data));
        const std::string paramset = std::string("paramset:") + s.oid;
        EXPECT_EQ(insert, MacValue(Mac("gost-mac", c.key, c.data, {"size:8", paramset})));
        EXPECT_EQ(insert & 0xFFFFFFFF, MacValue(Mac("gost-mac", c.key, c.data, {paramset})));
      },
      kRunLengths);
  for (const auto& [cipher, name] : kGammaCiphers) {
    const std::string table = Table(name);
    for (std::size_t n : kRunLengths) {
      SCOPED_TRACE(std::string(cipher) + ", " + std::to_string(n) + " bytes");
      const Case c(n, Seed(std::string("binary ") + cipher, n));
      const std::string theirs = Enc(cipher, "", c.key, c.sync, c.data, false);
      EXPECT_TRUE(Same(Gost89(runs, table, c, c.data, {"/Ф", "Г", "/П"}), theirs));
      EXPECT_TRUE(Same(Gost89(runs, table, c, theirs, {"/Ф", "Г", "/Ш", "Р", "/П"}), c.data));
    }
  }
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

// libgcrypt's GOST 28147-89 with key meshing, in CFB, with the set `oid`.
std::string GcryptMeshCfb(const std::string& key, const char* oid, std::uint64_t sync,
                          std::string data, bool decrypt) {
  InitGcrypt();
  gcry_cipher_hd_t h = nullptr;
  Check(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147_MESH, GCRY_CIPHER_MODE_CFB, 0), "open");
  try {
    Check(gcry_cipher_setkey(h, key.data(), key.size()), "setkey");
    Check(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), std::strlen(oid) + 1),
          "set_sbox");
    const std::string iv = Bytes(sync);
    Check(gcry_cipher_setiv(h, iv.data(), iv.size()), "setiv");
    if (!data.empty())
      Check(decrypt ? gcry_cipher_decrypt(h, data.data(), data.size(), nullptr, 0)
                    : gcry_cipher_encrypt(h, data.data(), data.size(), nullptr, 0),
            "crypt");
  } catch (...) {
    gcry_cipher_close(h);
    throw;
  }
  gcry_cipher_close(h);
  return data;
}

// libgcrypt's GOST 28147-89 MAC, all 8 bytes, with the set `oid`.
std::string GcryptImit(const std::string& key, const char* oid, const std::string& data) {
  InitGcrypt();
  gcry_mac_hd_t h = nullptr;
  Check(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), "mac_open");
  std::string mac(8, '\0');
  try {
    Check(gcry_mac_setkey(h, key.data(), key.size()), "mac_setkey");
    Check(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), std::strlen(oid) + 1),
          "mac_sbox");
    Check(gcry_mac_write(h, data.data(), data.size()), "mac_write");
    std::size_t got = mac.size();
    Check(gcry_mac_read(h, mac.data(), &got), "mac_read");
  } catch (...) {
    gcry_mac_close(h);
    throw;
  }
  gcry_mac_close(h);
  return mac;
}

TEST(GcryptMesh, CfbMeshesWithTheCryptoProAndTc26SetsOnlyBothWays) {
  EachCase(
      "gcrypt ", [](const Set&) { return true; },
      [](const Set& s, const std::string& table, const Case& c) {
        for (bool decrypt : {false, true}) {
          const std::string want = s.gcrypt_meshes
                                       ? ref::mesh::Cfb(c.key, table, c.data, c.sync, decrypt)
                                       : cli::ref::Cfb(c.key, table, c.data, c.sync, decrypt);
          EXPECT_TRUE(Same(GcryptMeshCfb(c.key, s.oid, c.sync, c.data, decrypt), want));
        }
      });
}

TEST(GcryptMesh, MacDoesNotMeshAndPadsShortMessages) {
  EachCase(
      "gcrypt mac ",
      [](const Set& s) {
        return s.table == std::string("cryptopro_a") || s.table == std::string("tc26_z");
      },
      [](const Set& s, const std::string& table, const Case& c) {
        const std::string mac = Hex(GcryptImit(c.key, s.oid, c.data));
        EXPECT_EQ(mac, Hex(Bytes(cli::ref::Imitation(c.key, table, ref::mesh::MacInput(c.data)))));
        if (c.data.size() > kKib) {
          EXPECT_NE(mac, Hex(Bytes(ref::mesh::Imitation(c.key, table, c.data))));
        }
      });
}

// The binary against libgcrypt's MESH cipher, both ways: with /П where
// libgcrypt meshes, without it where libgcrypt keeps its key.
TEST(GcryptMesh, TheBinaryExchangesFilesBothWays) {
  test::TempDir runs;
  EachCase(
      "gcrypt binary ", [](const Set&) { return true; },
      [&](const Set& s, const std::string& table, const Case& c) {
        const std::vector<std::string> mesh =
            s.gcrypt_meshes ? std::vector<std::string>{"/П"} : std::vector<std::string>{};
        const std::string theirs = GcryptMeshCfb(c.key, s.oid, c.sync, c.data, false);
        EXPECT_TRUE(Same(Gost89(runs, table, c, c.data, mesh), theirs));
        std::vector<std::string> back = mesh;
        back.insert(back.end(), {"/Ш", "Р"});
        EXPECT_TRUE(Same(Gost89(runs, table, c, c.data, back),
                         GcryptMeshCfb(c.key, s.oid, c.sync, c.data, true)));
      },
      kRunLengths);
}

}  // namespace
