// Shared by the command-line tests: console texts as the binary prints them,
// a scratch directory with a key and a table, and a plain in-process
// re-computation of the modes and the imitation insert, built on the
// library's single-block cycles, to check the binary's files against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "tests/support.h"

namespace cli {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// A console string as bytes: "^" is a line break (CR LF), the rest code page 866.
inline std::string Console(const std::string& utf8) {
  std::string text;
  for (char c : utf8) {
    if (c == '^')
      text += "\r\n";
    else
      text += c;
  }
  return test::Cp866(text);
}

// Every message of the utility, as written ("^" is a line break).
namespace message {
inline const std::string kNoFile = "^Ошибка: файл не существует.^";
inline const std::string kTableSize = "^Ошибка: размер файла не соответствует размеру таблицы.^";
inline const std::string kKeySize = "^Ошибка: размер файла не соответствует размеру ключа.^";
inline const std::string kCannotOpen = "^Ошибка: невозможно открыть файл.^";
inline const std::string kNotMultiple = "^Ошибка: размер файла не кратен 8.^";
inline const std::string kCannotRead = "^Ошибка: невозможно открыть файл для чтения.^";
inline const std::string kCannotWrite = "^Ошибка: невозможно открыть файл для письма.^";
inline const std::string kReadFailed = "^Ошибка: невозможно прочитать файл.^";
inline const std::string kWriteFailed = "^Ошибка: невозможно записать файл.^";
inline const std::string kNoMemory = "^Ошибка: недостаточно памяти.^";
inline const std::string kOrder = "Нарушен порядок указания ключей и значений.^";
inline const std::string kUnknown = "Ключ неопознан или не был указан.";
inline const std::string kBadValue = "Неверное значение параметра.";
inline const std::string kBadDigit = "Неопознанный знак в числе.";
}  // namespace message

inline std::string Done() {
  return Console("Шифрование выполнено.");
}

inline std::string ImitationLine(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(value));
  return Console(std::string("Имитовставка: ") + digits + ".^");
}

inline Args Cat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The four mandatory names with their switches.
inline Args Names(const std::string& in = "in.bin", const std::string& out = "out.bin",
                  const std::string& key = "key.bin", const std::string& table = "table.bin") {
  return {"/К", key, "/Т", table, "/В", in, "/Х", out};
}

// What the binary computes, written out plainly from the rules of each mode.
namespace ref {

inline void Load(const std::string& key, const std::string& table) {
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  for (int i = 0; i < 8; ++i)
    Ключ[i] = static_cast<Слово>(k[4 * i]) | static_cast<Слово>(k[4 * i + 1]) << 8 |
              static_cast<Слово>(k[4 * i + 2]) << 16 | static_cast<Слово>(k[4 * i + 3]) << 24;
  std::memcpy(ТаблицаЗамен, table.data(), sizeof ТаблицаЗамен);
}

// Up to 8 bytes from `off`, zero-padded, as a Block.
inline Блок Piece(const std::string& data, std::size_t off) {
  std::uint8_t bytes[8] = {};
  for (std::size_t k = 0; k < 8 && off + k < data.size(); ++k)
    bytes[k] = static_cast<std::uint8_t>(data[off + k]);
  return ПрочестьБлок(bytes);
}

// Writes the first `n` bytes of a Block at `off`.
inline void Put(std::string& out, std::size_t off, Блок N, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[off + k] = static_cast<char>(N >> (8 * k));
}

inline std::string Ecb(const std::string& key, const std::string& table, const std::string& data,
                       bool encrypt) {
  Load(key, table);
  std::string out(data.size(), '\0');
  for (std::size_t off = 0; off + 8 <= data.size(); off += 8)
    Put(out, off, encrypt ? Зашифрование(Piece(data, off)) : Расшифрование(Piece(data, off)), 8);
  return out;
}

inline std::string Cfb(const std::string& key, const std::string& table, const std::string& data,
                       std::uint64_t sync, bool decrypt) {
  Load(key, table);
  std::string out(data.size(), '\0');
  Блок feedback = sync;
  for (std::size_t off = 0; off < data.size(); off += 8) {
    Блок in = Piece(data, off);
    Блок res = Зашифрование(feedback) ^ in;
    Put(out, off, res, std::min<std::size_t>(8, data.size() - off));
    feedback = decrypt ? in : res;
  }
  return out;
}

inline std::string Gamma(const std::string& key, const std::string& table, const std::string& data,
                         std::uint64_t sync) {
  Load(key, table);
  std::string out(data.size(), '\0');
  Блок seed = Зашифрование(sync);
  std::uint32_t low = Младшая(seed), high = Старшая(seed);
  for (std::size_t off = 0; off < data.size(); off += 8) {
    low += 0x01010101u;  // modulo 2^32
    // modulo 2^32 - 1, where 0xFFFFFFFF stays as it is
    std::uint64_t next = std::uint64_t{high} + 0x01010104u;
    if (next > 0xFFFFFFFFu) next -= 0xFFFFFFFFu;
    high = static_cast<std::uint32_t>(next);
    Блок res = Зашифрование(Соединить(low, high)) ^ Piece(data, off);
    Put(out, off, res, std::min<std::size_t>(8, data.size() - off));
  }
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

// The output of one run: mode "П", "Г" or "О".
inline std::string Transform(const std::string& mode, bool encrypt, const std::string& key,
                             const std::string& table, const std::string& data,
                             std::uint64_t sync) {
  if (mode == "П") return Ecb(key, table, data, encrypt);
  if (mode == "Г") return Gamma(key, table, data, sync);
  return Cfb(key, table, data, sync, !encrypt);
}

}  // namespace ref

// A scratch directory that holds key.bin (random) and table.bin (tc26_z).
class CliFixture : public ::testing::Test {
 protected:
  CliFixture()
      : key(test::RandomBytes(32, 0x6b657931)), table(test::ReadFile(test::Table("tc26_z"))) {
    Put("key.bin", key);
    Put("table.bin", table);
  }

  void Put(const std::string& name, const std::string& bytes) const {
    test::WriteFile(dir / name, bytes);
  }
  std::string Get(const std::string& name) const { return test::ReadFile(dir / name); }
  bool Exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir / name)); }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    return names;
  }
  test::RunResult Run(const Args& args) const { return test::Run(args, dir.path()); }

  test::TempDir dir;
  std::string key;
  std::string table;
};

}  // namespace cli
