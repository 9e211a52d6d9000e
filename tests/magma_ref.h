// Magma (GOST R 34.12-2015) and its modes (GOST R 34.13-2015), written out
// plainly from the standards, on bytes as the standards write them (most
// significant first): the round g[k], the key schedule K1..K32 and the
// rounds G and G*, and on them ECB, CTR, CTR-ACPKM (R 1323565.1.017-2018),
// OFB, CBC, CFB (s = n = 64) and the MAC (s = 64). Nothing here uses the
// 28147-89 code of the program, so that it checks the program's mapping of
// Magma onto it too. The key, the table (row i is π_i, as a table file) and
// the data are strings of bytes; the initial value of CBC, CFB and OFB is
// the register of z = iv.size() / 8 blocks, that of CTR its 4 bytes. No test
// framework here, so that a fuzz target may take it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ref::magma {

using Word = std::uint32_t;
using Block = std::uint64_t;

inline std::uint8_t Byte(const std::string& s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// Bytes [off, off + 8) as a block, most significant first, and back.
inline Block Get(const std::string& s, std::size_t off) {
  Block b = 0;
  for (std::size_t k = 0; k < 8; ++k) b = (b << 8) | Byte(s, off + k);
  return b;
}
inline void Put(std::string& s, std::size_t off, Block b, std::size_t n = 8) {
  for (std::size_t k = 0; k < n; ++k) s[off + k] = static_cast<char>(b >> (8 * (7 - k)));
}

struct Cipher {
  Word keys[32];
  std::string table;

  // K1..K8 are the key's words, first most significant; K9..K24 repeat
  // them, K25..K32 are K8..K1.
  Cipher(const std::string& key, const std::string& pi) : table(pi) {
    for (int i = 0; i < 8; ++i) {
      Word w = 0;
      for (int k = 0; k < 4; ++k) w = (w << 8) | Byte(key, 4 * i + k);
      keys[i] = keys[i + 8] = keys[i + 16] = keys[31 - i] = w;
    }
  }
  // g[k](a) = t(a + k mod 2^32) <<< 11, t putting nibble i through π_i.
  Word G(Word k, Word a) const {
    const Word s = a + k;
    Word t = 0;
    for (int i = 0; i < 8; ++i)
      t |= static_cast<Word>(Byte(table, 16 * i + ((s >> (4 * i)) & 15)) & 15) << (4 * i);
    return (t << 11) | (t >> 21);
  }
  // G[k](a1, a0) = (a0, g[k](a0) xor a1); the last round G* keeps the halves.
  Block Rounds(Block a, bool decrypt) const {
    Word a1 = static_cast<Word>(a >> 32), a0 = static_cast<Word>(a);
    for (int r = 0; r < 32; ++r) {
      const Word k = keys[decrypt ? 31 - r : r];
      const Word next = G(k, a0) ^ a1;
      if (r == 31) return static_cast<Block>(next) << 32 | a0;
      a1 = a0;
      a0 = next;
    }
    return 0;
  }
  Block Encrypt(Block a) const { return Rounds(a, false); }
  Block Decrypt(Block a) const { return Rounds(a, true); }
};

inline std::string Ecb(const std::string& key, const std::string& table, const std::string& data,
                       bool decrypt) {
  Cipher c(key, table);
  std::string out(data.size(), '\0');
  for (std::size_t off = 0; off + 8 <= data.size(); off += 8)
    Put(out, off, decrypt ? c.Decrypt(Get(data, off)) : c.Encrypt(Get(data, off)));
  return out;
}

// ACPKM: the next section's key is E_K(D1 .. D4), D the 32 bytes 0x80 to
// 0x9f; section 0 bytes: no key change.
inline std::string NextKey(const Cipher& c) {
  std::string d(32, '\0'), next(32, '\0');
  for (int i = 0; i < 32; ++i) d[i] = static_cast<char>(0x80 + i);
  for (std::size_t off = 0; off < 32; off += 8) Put(next, off, c.Encrypt(Get(d, off)));
  return next;
}

// CTR: the counter block is IV || 0^32, plus 1 (mod 2^64) per block; the
// last block takes the first bytes of its gamma. With `section` > 0 the
// key changes at every `section` bytes (ACPKM), the counter going on.
inline std::string Ctr(std::string key, const std::string& table, const std::string& data,
                       const std::string& iv, std::size_t section = 0) {
  Block ctr = 0;
  for (int k = 0; k < 4; ++k) ctr = (ctr << 8) | Byte(iv, k);
  ctr <<= 32;
  std::string out(data.size(), '\0');
  Cipher c(key, table);
  for (std::size_t off = 0; off < data.size(); off += 8, ++ctr) {
    if (section != 0 && off != 0 && off % section == 0) {
      key = NextKey(c);
      c = Cipher(key, table);
    }
    const std::size_t n = data.size() - off < 8 ? data.size() - off : 8;
    std::string piece = data.substr(off, n) + std::string(8 - n, '\0');
    Put(out, off, Get(piece, 0) ^ c.Encrypt(ctr), n);
  }
  return out;
}

// The register R of z blocks: the block used is its first, the block taken
// in goes last.
struct Register {
  std::string r;
  Block Front() const { return Get(r, 0); }
  void Push(Block b) {
    r = r.substr(8) + std::string(8, '\0');
    Put(r, r.size() - 8, b);
  }
};

// OFB: Y = E(R1), R takes Y; CFB: the gamma is E(R1), R takes the
// ciphertext block. Both cut the last block.
inline std::string Ofb(const std::string& key, const std::string& table, const std::string& data,
                       const std::string& iv) {
  Cipher c(key, table);
  Register reg{iv};
  std::string out(data.size(), '\0');
  for (std::size_t off = 0; off < data.size(); off += 8) {
    const std::size_t n = data.size() - off < 8 ? data.size() - off : 8;
    std::string piece = data.substr(off, n) + std::string(8 - n, '\0');
    const Block y = c.Encrypt(reg.Front());
    reg.Push(y);
    Put(out, off, Get(piece, 0) ^ y, n);
  }
  return out;
}

inline std::string Cfb(const std::string& key, const std::string& table, const std::string& data,
                       const std::string& iv, bool decrypt) {
  Cipher c(key, table);
  Register reg{iv};
  std::string out(data.size(), '\0');
  for (std::size_t off = 0; off < data.size(); off += 8) {
    const std::size_t n = data.size() - off < 8 ? data.size() - off : 8;
    std::string piece = data.substr(off, n) + std::string(8 - n, '\0');
    const Block in = Get(piece, 0), o = in ^ c.Encrypt(reg.Front());
    reg.Push(decrypt ? in : o);
    Put(out, off, o, n);
  }
  return out;
}

// CBC over whole blocks: C = E(P xor R1), R takes C.
inline std::string Cbc(const std::string& key, const std::string& table, const std::string& data,
                       const std::string& iv, bool decrypt) {
  Cipher c(key, table);
  Register reg{iv};
  std::string out(data.size(), '\0');
  for (std::size_t off = 0; off + 8 <= data.size(); off += 8) {
    const Block in = Get(data, off);
    const Block o = decrypt ? c.Decrypt(in) ^ reg.Front() : c.Encrypt(in ^ reg.Front());
    reg.Push(decrypt ? in : o);
    Put(out, off, o);
  }
  return out;
}

// The MAC: K1 and K2 from R = E(0) (a doubling in GF(2^64), B = 0x1b), C =
// E(P xor C) over all blocks but the last, which is xored with K1 when
// whole, else padded with 1 and zeros and xored with K2 (as is the empty
// message).
inline Block Mac(const std::string& key, const std::string& table, const std::string& data) {
  Cipher c(key, table);
  auto twice = [](Block b) { return (b << 1) ^ ((b >> 63) != 0 ? 0x1b : 0); };
  const Block k1 = twice(c.Encrypt(0)), k2 = twice(k1);
  Block s = 0;
  std::size_t off = 0;
  for (; off + 8 < data.size(); off += 8) s = c.Encrypt(s ^ Get(data, off));
  std::string last = data.substr(off);
  const bool whole = last.size() == 8;
  if (!whole) last += '\x80';
  last.resize(8, '\0');
  return c.Encrypt(s ^ Get(last, 0) ^ (whole ? k1 : k2));
}

}  // namespace ref::magma
