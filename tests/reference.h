// The modes and the imitation insert written out plainly from their rules,
// on the library's single-block cycles (cipher/cipher.h), and the key file's
// packing into the cipher's words: what the binary, the fast kernels and the
// fuzz targets are held to. No test framework here, so that the fuzz build
// takes it as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "cipher/cipher.h"

namespace ref {

// A key file's 32 bytes as the cipher's eight words: word i is bytes 4i to
// 4i + 3, least significant first.
inline void LoadKey(const std::uint8_t* bytes) {
  for (int i = 0; i < 8; ++i)
    Ключ[i] = static_cast<Слово>(bytes[4 * i]) | static_cast<Слово>(bytes[4 * i + 1]) << 8 |
              static_cast<Слово>(bytes[4 * i + 2]) << 16 |
              static_cast<Слово>(bytes[4 * i + 3]) << 24;
}

// A key file and a table file (row after row, 16 bytes each) into the
// cipher's state.
inline void Load(const std::string& key, const std::string& table) {
  LoadKey(reinterpret_cast<const std::uint8_t*>(key.data()));
  std::memcpy(ТаблицаЗамен, table.data(), sizeof ТаблицаЗамен);
}

// Up to 8 bytes from `off`, zero-padded, as a block.
inline Блок Piece(const std::string& data, std::size_t off) {
  std::uint8_t bytes[8] = {};
  for (std::size_t k = 0; k < 8 && off + k < data.size(); ++k)
    bytes[k] = static_cast<std::uint8_t>(data[off + k]);
  return ПрочестьБлок(bytes);
}

// The first bytes of N at `off`, as many as `out` has left (8 at most).
inline void Put(std::string& out, std::size_t off, Блок N) {
  for (std::size_t k = 0; k < 8 && off + k < out.size(); ++k)
    out[off + k] = static_cast<char>(N >> (8 * k));
}

// One step of the gamma's counter: the low half adds 0x01010101 modulo
// 2^32, the high half 0x01010104 modulo 2^32 - 1, where 0xFFFFFFFF stays as
// it is.
inline void CounterStep(Слово& low, Слово& high) {
  low += 0x01010101u;
  std::uint64_t next = std::uint64_t{high} + 0x01010104u;
  if (next > 0xFFFFFFFFu) next -= 0xFFFFFFFFu;
  high = static_cast<Слово>(next);
}

// Gamma: the counter steps, and the gamma of the block is the counter
// encrypted.
inline Блок NextGamma(Слово& low, Слово& high) {
  CounterStep(low, high);
  return Зашифрование(Соединить(low, high));
}

// Gamma with feedback: the block `in` against the encrypted register, which
// then holds the ciphertext block.
inline Блок NextFeedback(Блок& feedback, Блок in, bool decrypt) {
  const Блок out = Зашифрование(feedback) ^ in;
  feedback = decrypt ? in : out;
  return out;
}

// Simple replacement of the whole blocks.
inline std::string Ecb(const std::string& key, const std::string& table, const std::string& data,
                       bool encrypt) {
  Load(key, table);
  std::string out(data.size(), '\0');
  for (std::size_t off = 0; off + 8 <= data.size(); off += 8)
    Put(out, off, encrypt ? Зашифрование(Piece(data, off)) : Расшифрование(Piece(data, off)));
  return out;
}

// The counter starts from the encrypted synchro-message; a last short block
// takes the first bytes of its gamma.
inline std::string Gamma(const std::string& key, const std::string& table, const std::string& data,
                         std::uint64_t sync) {
  Load(key, table);
  std::string out(data.size(), '\0');
  const Блок seed = Зашифрование(sync);
  Слово low = Младшая(seed), high = Старшая(seed);
  for (std::size_t off = 0; off < data.size(); off += 8)
    Put(out, off, NextGamma(low, high) ^ Piece(data, off));
  return out;
}

// The register starts as the synchro-message.
inline std::string Cfb(const std::string& key, const std::string& table, const std::string& data,
                       std::uint64_t sync, bool decrypt) {
  Load(key, table);
  std::string out(data.size(), '\0');
  Блок feedback = sync;
  for (std::size_t off = 0; off < data.size(); off += 8)
    Put(out, off, NextFeedback(feedback, Piece(data, off), decrypt));
  return out;
}

// S = 0; for each zero-padded 8-byte piece S = 16-З(S xor piece).
inline std::uint64_t Imitation(const std::string& key, const std::string& table,
                               const std::string& data) {
  Load(key, table);
  Блок S = 0;
  for (std::size_t off = 0; off < data.size(); off += 8)
    S = ВыработкаИмитовставки(ИсклИЛИШир(S, Piece(data, off)));
  return S;
}

// A letter of /Ф in UTF-8 (a Cyrillic letter: two bytes).
inline std::string Letter(char16_t c) {
  return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
}

// The plain reference of each mode of GOST 28147-89, by the letter of /Ф
// (UTF-8) as the program's table of modes (modes/table.h) names it.
struct Mode {
  const char* letter;
  std::string (*transform)(const std::string& key, const std::string& table,
                           const std::string& data, std::uint64_t sync, bool encrypt);
};
inline const Mode kModes[] = {
    {"П", [](const std::string& k, const std::string& t, const std::string& d, std::uint64_t,
             bool encrypt) { return Ecb(k, t, d, encrypt); }},
    {"Г", [](const std::string& k, const std::string& t, const std::string& d, std::uint64_t sync,
             bool) { return Gamma(k, t, d, sync); }},
    {"О", [](const std::string& k, const std::string& t, const std::string& d, std::uint64_t sync,
             bool encrypt) { return Cfb(k, t, d, sync, !encrypt); }},
};

// The reference of a letter; null for a letter that has none.
inline const Mode* Reference(const std::string& letter) {
  for (const Mode& m : kModes)
    if (letter == m.letter) return &m;
  return nullptr;
}

// The output of one run of the mode of that letter; a letter without a
// reference is a fault of the caller (an exception, never a guess).
inline std::string Transform(const std::string& mode, bool encrypt, const std::string& key,
                             const std::string& table, const std::string& data,
                             std::uint64_t sync) {
  const Mode* m = Reference(mode);
  if (m == nullptr) throw std::invalid_argument("no reference of mode " + mode);
  return m->transform(key, table, data, sync, encrypt);
}

}  // namespace ref
