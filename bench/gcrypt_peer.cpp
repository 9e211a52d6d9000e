// The libgcrypt peer of the whole-file benchmark: GOST 28147-89 ECB, CFB or
// the imitation insert MAC over a file, file to file in 1 MiB pieces (the
// same work gost89 does), with the CryptoPro A table and a zero IV.
//
//   gcrypt_peer ecb-enc|ecb-dec|cfb-enc|cfb-dec KEY IN OUT
//   gcrypt_peer mac KEY IN          prints the 8-byte MAC in hexadecimal
#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs one libgcrypt GOST 28147-89 operation over a file, holding at most one piece of it in
// memory. Main sets the library up, reads the key and hands the open files to the MAC path or the
// cipher path. Each path opens a handle, sets key and table, then streams the pieces through it,
// so the chaining state carries over from piece to piece. The first failed check ends the process
// with status 2.
const char kOid[] = "1.2.643.2.2.31.1";  // tables/cryptopro_a.bin
constexpr std::size_t kPiece = std::size_t{1} << 20;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "gcrypt_peer: %s\n", what.c_str());
  std::exit(2);
}

void Check(gcry_error_t err, const char* what) {
  if (err != 0) Die(std::string(what) + ": " + gcry_strerror(err));
}

std::string ReadKey(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) Die(std::string("cannot open ") + name);
  std::string key(32, '\0');
  if (std::fread(key.data(), 1, key.size(), f) != key.size()) Die("the key has not 32 bytes");
  std::fclose(f);
  return key;
}

int Mac(const std::string& key, std::FILE* in) {
  gcry_mac_hd_t h = nullptr;
  Check(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), "mac_open");
  Check(gcry_mac_setkey(h, key.data(), key.size()), "mac_setkey");
  Check(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(kOid), sizeof kOid), "mac_sbox");
  std::vector<unsigned char> piece(kPiece);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), in)) > 0;)
    Check(gcry_mac_write(h, piece.data(), n), "mac_write");
  unsigned char mac[8];
  // Capacity on the way in, the number of bytes written on the way out.
  std::size_t got = sizeof mac;
  Check(gcry_mac_read(h, mac, &got), "mac_read");
  gcry_mac_close(h);
  for (std::size_t i = 0; i < got; ++i) std::printf("%02x", mac[i]);
  std::printf("\n");
  return 0;
}

int Cipher(const std::string& mode, const std::string& key, std::FILE* in, std::FILE* out) {
  // The rfind from position 0 is a prefix test: "ecb-dec" gives ecb true and encrypt false.
  const bool ecb = mode.rfind("ecb", 0) == 0, encrypt = mode.find("enc") != std::string::npos;
  gcry_cipher_hd_t h = nullptr;
  Check(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147,
                         ecb ? GCRY_CIPHER_MODE_ECB : GCRY_CIPHER_MODE_CFB, 0),
        "cipher_open");
  Check(gcry_cipher_setkey(h, key.data(), key.size()), "cipher_setkey");
  Check(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(kOid), sizeof kOid), "set_sbox");
  if (!ecb) {
    const unsigned char iv[8] = {};
    Check(gcry_cipher_setiv(h, iv, sizeof iv), "setiv");
  }
  std::vector<unsigned char> piece(kPiece);
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
    // CFB may end on a short block; ECB takes whole blocks only.
    std::size_t whole = ecb ? n - n % 8 : n;
    // A null input of length 0 makes libgcrypt work in place, so piece then holds the result.
    if (whole > 0)
      Check(encrypt ? gcry_cipher_encrypt(h, piece.data(), whole, nullptr, 0)
                    : gcry_cipher_decrypt(h, piece.data(), whole, nullptr, 0),
            "cipher");
    // Writes n, not whole: a last ECB piece of 20 bytes has 16 ciphered and 4 copied unchanged.
    // Full pieces are multiples of 8 and leave no such tail.
    if (std::fwrite(piece.data(), 1, n, out) != n) Die("write failed");
  }
  gcry_cipher_close(h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Die("usage: gcrypt_peer MODE KEY IN [OUT]");
  // This call also initializes libgcrypt, so it comes before any other use of it.
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) Die("libgcrypt version");
  // Secure memory has to be disabled before initialization is declared finished.
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  const std::string mode = argv[1], key = ReadKey(argv[2]);
  std::FILE* in = std::fopen(argv[3], "rb");
  if (in == nullptr) Die(std::string("cannot open ") + argv[3]);
  if (mode == "mac") return Mac(key, in);
  if (argc < 5) Die("no output file");
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) Die(std::string("cannot create ") + argv[4]);
  int status = Cipher(mode, key, in, out);
  // Closing flushes buffered output, so a late write error shows only here.
  if (std::fclose(out) != 0) Die("close failed");
  std::fclose(in);
  return status;
}
