// CryptoPro key meshing (RFC 4357, 2.3.2) as the OpenSSL GOST engine and
// libgcrypt apply it, written out plainly on the library's single-block
// cycles, with the same arguments as the plain modes of tests/reference.h:
// the reference that runs with key meshing are held to. No test framework
// here.
//
// The rule: the key serves 1024 bytes; before the block that starts at byte
// 1024·n (n ≥ 1) is processed, K becomes D_K(C), the 32-byte constant C
// decrypted under K (32-Р on its four blocks, least significant byte first,
// as the key file is read). Where the mode has a register, it is encrypted
// once under the new key (32-З) before it goes on:
// - gamma with feedback: the feedback block (the last ciphertext block), and
//   the next gamma is E_K'(E_K'(feedback));
// - gamma: the counter N3, N4 after its last step, and the counter steps on
//   from E_K'(N3, N4);
// - the imitation insert: nothing, only the key changes.
// Up to 1024 bytes nothing changes: the runs equal those without meshing.
// A last short block takes the first bytes of its gamma, as without meshing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/cipher.h"
#include "tests/reference.h"

namespace ref::mesh {

// How many bytes one key serves.
inline constexpr std::size_t kPeriod = 1024;

// RFC 4357, 2.3.2: the constant the next key is decrypted from.
inline constexpr std::uint8_t kConstant[32] = {
    0x69, 0x00, 0x72, 0x22, 0x64, 0xC9, 0x04, 0x23, 0x8D, 0x3A, 0xDB, 0x96, 0x46, 0xE9, 0x2A, 0xC4,
    0x18, 0xFE, 0xAC, 0x94, 0x00, 0xED, 0x07, 0x12, 0xC0, 0x86, 0xDC, 0xC2, 0xEF, 0x4C, 0xA9, 0x2B};

// K = D_K(C): all four blocks under the old key, then the new key.
inline void MeshKey() {
  Блок next[4];
  for (int i = 0; i < 4; ++i) next[i] = Расшифрование(ПрочестьБлок(kConstant + 8 * i));
  for (int i = 0; i < 4; ++i) {
    Ключ[2 * i] = Младшая(next[i]);
    Ключ[2 * i + 1] = Старшая(next[i]);
  }
}

// Whether the block at `off` is the first one under a new key.
inline bool MeshesAt(std::size_t off) {
  return off != 0 && off % kPeriod == 0;
}

inline std::string Cfb(const std::string& key, const std::string& table, const std::string& data,
                       std::uint64_t sync, bool decrypt) {
  Load(key, table);
  std::string out(data.size(), '\0');
  Блок feedback = sync;
  for (std::size_t off = 0; off < data.size(); off += 8) {
    if (MeshesAt(off)) {
      MeshKey();
      feedback = Зашифрование(feedback);
    }
    Блок in = Piece(data, off);
    Блок res = Зашифрование(feedback) ^ in;
    Put(out, off, res);
    feedback = decrypt ? in : res;
  }
  return out;
}

inline std::string Gamma(const std::string& key, const std::string& table, const std::string& data,
                         std::uint64_t sync) {
  Load(key, table);
  std::string out(data.size(), '\0');
  Блок counter = Зашифрование(sync);
  for (std::size_t off = 0; off < data.size(); off += 8) {
    if (MeshesAt(off)) {
      MeshKey();
      counter = Зашифрование(counter);
    }
    Слово low = Младшая(counter), high = Старшая(counter);
    CounterStep(low, high);
    counter = Соединить(low, high);
    Put(out, off, Зашифрование(counter) ^ Piece(data, off));
  }
  return out;
}

// S = 0; for each zero-padded 8-byte piece S = 16-З(S xor piece), the key
// meshed before each 1024 bytes.
inline std::uint64_t Imitation(const std::string& key, const std::string& table,
                               const std::string& data) {
  Load(key, table);
  Блок S = 0;
  for (std::size_t off = 0; off < data.size(); off += 8) {
    if (MeshesAt(off)) MeshKey();
    S = ВыработкаИмитовставки(ИсклИЛИШир(S, Piece(data, off)));
  }
  return S;
}

// The data as the peers' MACs take it: a message of 1 to 8 bytes
// zero-padded to 16, any other as it is.
inline std::string MacInput(std::string data) {
  if (!data.empty() && data.size() <= 8) data.resize(16, '\0');
  return data;
}

// The engine's MAC (gost-mac), all 8 bytes as a number: what /И prints
// with /П.
inline std::uint64_t EngineMac(const std::string& key, const std::string& table,
                               const std::string& data) {
  return Imitation(key, table, MacInput(data));
}

}  // namespace ref::mesh
