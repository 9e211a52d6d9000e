// The shipped tables: tables/README.md lists exactly the files present, each
// file loads through the program's loader, and the loaded table is the one
// libgcrypt knows by the OID that the README gives it.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "cipher/cipher.h"
#include "keys/keys.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

namespace fs = std::filesystem;

// File name to OID, from the rows of the README's table:
// | `name.bin` | standard | parameter set | OID |
std::map<std::string, std::string> Listed() {
  std::ifstream in(test::TablesDir() / "README.md");
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_TRUE(in) << "tables/README.md is missing";
  // A row with a.bin in backquotes, two columns of text and 1.2.3 gives a.bin and 1.2.3; the
  // greedy middle swallows the columns between. A row without a backquoted name and a dotted
  // number is passed over, so a file with a malformed OID shows up as present but not listed.
  static const std::regex row(R"(^\| `([^`]+)` \|.*\| ([0-9]+(\.[0-9]+)+) \|\s*$)");
  std::map<std::string, std::string> listed;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, row)) {
      EXPECT_TRUE(listed.emplace(m[1], m[2]).second) << m[1] << " is listed twice";
    }
  }
  return listed;
}

TEST(ShippedTables, ReadmeListsExactlyTheFilesPresentEachWithItsOwnOid) {
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(test::TablesDir()))
    if (entry.path().filename() != "README.md") present.insert(entry.path().filename().string());
  std::set<std::string> listed, oids;
  for (const auto& [name, oid] : Listed()) {
    listed.insert(name);
    EXPECT_TRUE(oids.insert(oid).second) << oid << " is given to two files";
  }
  EXPECT_EQ(listed, present);
  // Two empty sets would be equal as well; the count catches that, and has to change when a table
  // is added or dropped.
  EXPECT_EQ(listed.size(), 8u);
}

// libgcrypt ECB with the table of an OID, in place.
std::string GcryptEcb(const std::string& oid, const std::string& key, std::string data,
                      bool encrypt) {
  static const bool ready = [] {
    // The version check has to come before other libgcrypt calls, and secure memory must be
    // settled before initialization is declared finished. The static runs this once per process.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  gcry_cipher_hd_t h = nullptr;
  EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0), 0u);
  EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
  EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid.c_str()), oid.size() + 1),
            0u)
      << "libgcrypt does not know " << oid;
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  // A null input of length 0 makes libgcrypt work in place. The buffer belongs to the by-value
  // parameter, so the caller's string stays as it was.
  EXPECT_EQ(encrypt ? gcry_cipher_encrypt(h, bytes, data.size(), nullptr, 0)
                    : gcry_cipher_decrypt(h, bytes, data.size(), nullptr, 0),
            0u);
  gcry_cipher_close(h);
  return data;
}

// No key or table is passed: the result rests on what the loaders stored last. The data should be
// whole blocks of 8 bytes, as only size / 8 blocks are processed.
std::string Ours(const std::string& data, bool encrypt) {
  std::string out(data.size(), '\0');
  const auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
  auto* to = reinterpret_cast<std::uint8_t*>(out.data());
  if (encrypt)
    ЗашифрованиеРяда(in, to, data.size() / 8);
  else
    РасшифрованиеРяда(in, to, data.size() / 8);
  return out;
}

TEST(ShippedTables, EachLoadsThroughTheLoaderAndAgreesWithLibgcryptForItsOid) {
  test::TempDir dir;
  const std::string key = test::RandomBytes(32, 89);
  test::WriteFile(dir / "key.bin", key);
  const std::string blocks = test::RandomBytes(8 * 64, 2015);
  std::uint32_t seed = 1;
  for (const auto& [name, oid] : Listed()) {
    SCOPED_TRACE(name + " " + oid);
    const fs::path path = test::TablesDir() / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    // These are 8 rows of 16 one-byte entries. The size is asserted because the memcmp below reads
    // 128 bytes of the file's contents.
    ASSERT_EQ(fs::file_size(path), 128u);

    // Stale contents that a loader skipping its copy would leave behind.
    const std::string stale = test::RandomBytes(128, seed++);
    std::memcpy(ТаблицаЗамен, stale.data(), 128);
    ПрочитатьКлюч(unit::Utf16((dir / "key.bin").string()).c_str());
    ПрочитатьТЗ(unit::Utf16(path.string()).c_str());

    const std::string file = test::ReadFile(path);
    EXPECT_EQ(std::memcmp(ТаблицаЗамен, file.data(), 128), 0);
    for (int r = 0; r < 8; ++r) {
      // A set drops repeats, so 16 distinct integers with least 0 and greatest 15 must be each
      // value once; a single repeat would leave 15.
      std::set<int> values(ТаблицаЗамен[r], ТаблицаЗамен[r] + 16);
      EXPECT_TRUE(values.size() == 16 && *values.begin() == 0 && *values.rbegin() == 15)
          << "row " << r << " is no permutation of 0 to 15";
    }

    const std::string cipher = Ours(blocks, true);
    // A wrong row order used in both directions would survive our own round trip; the comparison
    // with libgcrypt catches it.
    EXPECT_EQ(cipher, GcryptEcb(oid, key, blocks, true));
    EXPECT_EQ(Ours(cipher, false), blocks);
    EXPECT_EQ(GcryptEcb(oid, key, cipher, false), blocks);
  }
}

}  // namespace
