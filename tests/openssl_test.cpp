// The gamma mode and gamma with feedback against an independent peer: the
// GOST engine of OpenSSL (Debian's libengine-gost-openssl), run as
// `openssl enc -engine gost`.
//
// What matches and why:
// - Key and blocks: the engine reads key word i from key bytes 4i..4i+3 and
//   each half of a block from four bytes, least significant first, exactly
//   as the key file and the file blocks are read here; its IV is the
//   synchro-message's 8 bytes, least significant first.
// - Tables: "-gost89" (CFB) takes its parameter set from CRYPT_PARAMS, by
//   OID, so each shipped cipher table is checked against the set of its OID.
//   "-gost89-cnt" always uses the CryptoPro A set and "-gost89-cnt-12" the
//   TC26 Z set. The two GOST R 34.11-94 tables have no cipher set there.
// - Modes: the engine's CFB is this CFB (gamma = E(feedback), the feedback
//   the ciphertext block, a short last block taking the first bytes of its
//   gamma); its counter mode is this gamma mode (the synchro-message is
//   encrypted once, then N3 += 0x01010101 mod 2^32 and N4 += 0x01010104
//   mod 2^32 - 1 before each block is encrypted).
// - Key meshing: the engine changes the key every 1024 bytes (CryptoPro key
//   meshing, RFC 4357 section 2.3.2) and offers no way to turn it off. So
//   the outputs are equal byte for byte up to 1024 bytes and differ from
//   byte 1024 on; and a longer input matches when it is cut into 1024-byte
//   pieces and each piece is run here with the meshed key and the meshed
//   synchro-message, as the test works them out from the library's own
//   single-block cycles.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli_common.h"

namespace {

using cli::Args;

const char* const kOpenssl = "/usr/bin/openssl";

// RFC 4357, 2.3.2: the constant that the meshed key is decrypted from.
const unsigned char kMeshingConstant[32] = {
    0x69, 0x00, 0x72, 0x22, 0x64, 0xC9, 0x04, 0x23, 0x8D, 0x3A, 0xDB, 0x96, 0x46, 0xE9, 0x2A, 0xC4,
    0x18, 0xFE, 0xAC, 0x94, 0x00, 0xED, 0x07, 0x12, 0xC0, 0x86, 0xDC, 0xC2, 0xEF, 0x4C, 0xA9, 0x2B};

constexpr std::size_t kMeshing = 1024;

std::string Hex(const std::string& bytes) {
  std::string text;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// The synchro-message's file bytes: least significant first.
std::string Bytes(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>(value >> (8 * k));
  return bytes;
}

std::string SyncText(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
  return text;
}

// Runs openssl with CRYPT_PARAMS set (unless empty) and no console; its
// exit status.
int RunOpenssl(const std::vector<std::string>& args, const std::string& params) {
  std::vector<std::string> copies{kOpenssl};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (params.empty())
      unsetenv("CRYPT_PARAMS");
    else
      setenv("CRYPT_PARAMS", params.c_str(), 1);
    execv(kOpenssl, argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The engine's ciphers used here and the parameter set each runs with.
struct Peer {
  const char* cipher;  // for openssl enc
  const char* mode;    // the same transformation here
};
const Peer kCfb{"-gost89", "О"};
const Peer kCounter{"-gost89-cnt", "Г"};       // CryptoPro A, always
const Peer kCounter12{"-gost89-cnt-12", "Г"};  // TC26 Z, always

struct Table {
  const char* name;
  const char* oid;
};
const Table kTables[] = {
    {"tc26_z", "1.2.643.7.1.2.5.1.1"},   {"cryptopro_a", "1.2.643.2.2.31.1"},
    {"cryptopro_b", "1.2.643.2.2.31.2"}, {"cryptopro_c", "1.2.643.2.2.31.3"},
    {"cryptopro_d", "1.2.643.2.2.31.4"}, {"test_89", "1.2.643.2.2.31.0"},
};

class OpensslGost : public cli::CliFixture {
 protected:
  void SetUp() override {
    if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << kOpenssl << " is missing";
    Put("probe.bin", std::string(8, '\0'));
    if (RunOpenssl(
            {"enc", "-engine", "gost", "-gost89", "-K", std::string(64, '0'), "-iv",
             std::string(16, '0'), "-nopad", "-in", Path("probe.bin"), "-out", Path("probe.out")},
            "") != 0)
      GTEST_SKIP() << "the OpenSSL GOST engine does not load (package libengine-gost-openssl)";
  }

  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The engine's output for `data` under key `k` and the IV of `sync`.
  std::string Engine(const Peer& p, const std::string& params, const std::string& k,
                     std::uint64_t sync, const std::string& data, bool decrypt = false) {
    Put("peer-in.bin", data);
    std::vector<std::string> args{"enc",
                                  "-engine",
                                  "gost",
                                  p.cipher,
                                  "-K",
                                  Hex(k),
                                  "-iv",
                                  Hex(Bytes(sync)),
                                  "-nopad",
                                  "-in",
                                  Path("peer-in.bin"),
                                  "-out",
                                  Path("peer-out.bin")};
    if (decrypt) args.insert(args.begin() + 1, "-d");
    EXPECT_EQ(RunOpenssl(args, params), 0);
    return Get("peer-out.bin");
  }

  // The binary's output for the same, with table file `t`.
  std::string Ours(const Peer& p, const std::string& t, const std::string& k, std::uint64_t sync,
                   const std::string& data, bool decrypt = false) {
    Put("k.bin", k);
    Put("ours-in.bin", data);
    test::RunResult r =
        Run({"/К", "k.bin", "/Т", test::Table(t).string(), "/В", "ours-in.bin", "/Х",
             "ours-out.bin", "/Ф", p.mode, "/С", SyncText(sync), "/Ш", decrypt ? "Р" : "З"});
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_EQ(r.status, 0);
    return Get("ours-out.bin");
  }
};

const std::size_t kShortLengths[] = {1, 7, 8, 9, 100, 1023, kMeshing};

TEST_F(OpensslGost, FeedbackMatchesForEveryTableUpToKeyMeshing) {
  for (const Table& t : kTables) {
    for (std::size_t n : kShortLengths) {
      SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(n) + " bytes");
      const std::string k = test::RandomBytes(32, static_cast<std::uint32_t>(n));
      const std::uint64_t sync = 0x0123456789ABCDEFull * (n + 1);
      const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 7);
      const std::string cipher = Engine(kCfb, t.oid, k, sync, plain);
      EXPECT_EQ(Hex(Ours(kCfb, t.name, k, sync, plain)), Hex(cipher));
      EXPECT_EQ(Hex(Ours(kCfb, t.name, k, sync, cipher, /*decrypt=*/true)), Hex(plain));
      EXPECT_EQ(Hex(Engine(kCfb, t.oid, k, sync, cipher, /*decrypt=*/true)), Hex(plain));
    }
  }
}

TEST_F(OpensslGost, GammaMatchesUpToKeyMeshing) {
  const std::pair<Peer, const char*> peers[] = {{kCounter, "cryptopro_a"}, {kCounter12, "tc26_z"}};
  for (const auto& [peer, table] : peers) {
    for (std::size_t n : kShortLengths) {
      SCOPED_TRACE(std::string(peer.cipher) + ", " + std::to_string(n) + " bytes");
      const std::string k = test::RandomBytes(32, static_cast<std::uint32_t>(n) + 100);
      const std::uint64_t sync = 0xFEDCBA9876543210ull ^ (n * 0x9E3779B97F4A7C15ull);
      const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 200);
      EXPECT_EQ(Hex(Ours(peer, table, k, sync, plain)), Hex(Engine(peer, "", k, sync, plain)));
    }
  }
}

// One step of the gamma mode's counter, as the mode defines it.
void Step(Слово& low, Слово& high) {
  low += 0x01010101u;  // modulo 2^32
  std::uint64_t next = std::uint64_t{high} + 0x01010104u;
  if (next > 0xFFFFFFFFu) next -= 0xFFFFFFFFu;  // modulo 2^32 - 1
  high = static_cast<Слово>(next);
}

// The key meshing of the engine, applied here between 1024-byte pieces.
class MeshedRun {
 public:
  MeshedRun(const std::string& key, const std::string& table) : key_(key), table_(table) {}

  // K' = D_K(constant); the new key of the next piece.
  void MeshKey() {
    key_ = ref::Ecb(key_, table_, std::string(reinterpret_cast<const char*>(kMeshingConstant), 32),
                    false);
  }
  // E_K(block), under the current key.
  std::uint64_t Encrypt(std::uint64_t block) const {
    return ref::Piece(ref::Ecb(key_, table_, Bytes(block), true), 0);
  }
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  const std::string& table_;
};

TEST_F(OpensslGost, LongerInputsMatchOnceKeyMeshingIsApplied) {
  const std::size_t n = 3 * kMeshing + 17;
  const std::string plain = test::RandomBytes(n, 4357);
  const std::string k = test::RandomBytes(32, 4358);
  const std::uint64_t sync = 0x1122334455667788ull;

  for (const Table& t : {kTables[0], kTables[1]}) {
    SCOPED_TRACE(std::string("feedback, ") + t.name);
    const std::string peer = Engine(kCfb, t.oid, k, sync, plain);
    const std::string direct = Ours(kCfb, t.name, k, sync, plain);
    // Without meshing: equal exactly up to the meshing point.
    EXPECT_EQ(Hex(direct.substr(0, kMeshing)), Hex(peer.substr(0, kMeshing)));
    EXPECT_NE(direct.substr(kMeshing), peer.substr(kMeshing));
    // With it: the next piece's synchro-message is E_K'(last ciphertext block).
    const std::string table = test::ReadFile(test::Table(t.name));
    MeshedRun run(k, table);
    std::string ours;
    std::uint64_t s = sync;
    for (std::size_t off = 0; off < n; off += kMeshing) {
      ours += Ours(kCfb, t.name, run.key(), s, plain.substr(off, kMeshing));
      run.MeshKey();
      s = run.Encrypt(ref::Piece(ours, ours.size() - 8));
    }
    EXPECT_EQ(Hex(ours), Hex(peer));
  }

  for (const auto& [peer_cipher, table_name] :
       {std::pair{kCounter, "cryptopro_a"}, std::pair{kCounter12, "tc26_z"}}) {
    SCOPED_TRACE(std::string("gamma, ") + table_name);
    const std::string peer = Engine(peer_cipher, "", k, sync, plain);
    const std::string direct = Ours(peer_cipher, table_name, k, sync, plain);
    EXPECT_EQ(Hex(direct.substr(0, kMeshing)), Hex(peer.substr(0, kMeshing)));
    EXPECT_NE(direct.substr(kMeshing), peer.substr(kMeshing));
    // With meshing the counter goes on from E_K'(counter): a piece that
    // starts from synchro-message S begins at E(S), so S is the counter.
    const std::string table = test::ReadFile(test::Table(table_name));
    MeshedRun run(k, table);
    std::string ours;
    std::uint64_t counter = run.Encrypt(sync);
    std::uint64_t s = sync;
    for (std::size_t off = 0; off < n; off += kMeshing) {
      ours += Ours(peer_cipher, table_name, run.key(), s, plain.substr(off, kMeshing));
      Слово low = Младшая(counter), high = Старшая(counter);
      for (std::size_t b = 0; b < kMeshing / 8; ++b) Step(low, high);
      run.MeshKey();
      s = Соединить(low, high);
      counter = run.Encrypt(s);
    }
    EXPECT_EQ(Hex(ours), Hex(peer));
  }
}

}  // namespace
