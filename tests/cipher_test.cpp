// The cipher core: word operations, the substitution, the basic step, the
// three base cycles, the block runs and the counter step of the gamma mode.

#include "cipher/cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cipher/counter.h"
#include "modes/modes.h"
#include "tests/reference.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t Swap(std::uint64_t n) {
  return (n << 32) | (n >> 32);
}

// Ключ and ТаблицаЗамен are process-wide: every test sets both itself.
class Cipher : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(Ключ, 0, sizeof Ключ);
    std::memset(ТаблицаЗамен, 0, sizeof ТаблицаЗамен);
  }

  // The key as a key file holds it: word i is bytes 4i to 4i+3, little-endian.
  static void LoadKey(const Bytes& file) {
    ASSERT_EQ(file.size(), 32u);
    ref::LoadKey(file.data());
  }

  // A table file: row after row, 16 bytes each.
  static void LoadTable(const std::string& bytes) {
    ASSERT_EQ(bytes.size(), 128u);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 16; ++c) ТаблицаЗамен[r][c] = static_cast<std::int8_t>(bytes[16 * r + c]);
  }

  // Any key and any table bytes, entries above 15 and bytes of 128 and more
  // included (forced in, whatever the generator gives).
  static void RandomKeyAndTable(std::mt19937_64& gen) {
    for (auto& k : Ключ) k = static_cast<Слово>(gen());
    for (auto& row : ТаблицаЗамен)
      for (auto& e : row) e = static_cast<std::int8_t>(gen());
    ТаблицаЗамен[0][3] = 0x35;
    ТаблицаЗамен[3][9] = static_cast<std::int8_t>(0x9C);
    ТаблицаЗамен[6][0] = static_cast<std::int8_t>(0xFF);
  }

  static void LoadTc26() {
    LoadKey({0xcc, 0xdd, 0xee, 0xff, 0x88, 0x99, 0xaa, 0xbb, 0x44, 0x55, 0x66,
             0x77, 0x00, 0x11, 0x22, 0x33, 0xf3, 0xf2, 0xf1, 0xf0, 0xf7, 0xf6,
             0xf5, 0xf4, 0xfb, 0xfa, 0xf9, 0xf8, 0xff, 0xfe, 0xfd, 0xfc});
    LoadTable(test::ReadFile(test::Table("tc26_z")));
  }
};

// ---------------------------------------------------------------- words

TEST_F(Cipher, AddsModulo2To32) {
  const struct {
    Слово a, b, sum;
  } cases[] = {
      {0xFFFFFFFF, 1, 0},
      {0x80000000, 0x80000000, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
      {0x7FFFFFFF, 1, 0x80000000},
      {0x12345678, 0x87654321, 0x99999999},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(БеззнСлжПоМод32(c.a, c.b), c.sum);
    EXPECT_EQ(БеззнСлжПоМод32(c.b, c.a), c.sum);
  }
}

TEST_F(Cipher, ExclusiveOr) {
  EXPECT_EQ(ИсклИЛИ(0xF0F0F0F0, 0xFF00FF00), 0x0FF00FF0u);
  EXPECT_EQ(ИсклИЛИ(0xDEADBEEF, 0xDEADBEEF), 0u);
  const Блок x = 0x0123456789ABCDEF;
  EXPECT_EQ(ИсклИЛИШир(x, x), 0u);
  EXPECT_EQ(ИсклИЛИШир(x, 0), x);
  // Both halves take part.
  EXPECT_EQ(ИсклИЛИШир(0xFFFFFFFF00000000, 0x00000000FFFFFFFF), ~Блок{0});
  EXPECT_EQ(ИсклИЛИШир(0x8000000000000001, 0x8000000100000001), 0x0000000100000000u);
}

TEST_F(Cipher, BlocksAreLittleEndian) {
  const std::uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  const Блок N = ПрочестьБлок(bytes);
  EXPECT_EQ(N, 0xF807060504030201u);
  EXPECT_EQ(Младшая(N), 0x04030201u);
  EXPECT_EQ(Старшая(N), 0xF8070605u);
  EXPECT_EQ(Соединить(0x04030201, 0xF8070605), N);
  std::uint8_t back[9];
  back[8] = 0xA5;
  ЗаписатьБлок(back, N);
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
  EXPECT_EQ(back[8], 0xA5);
}

// ---------------------------------------------------------------- substitution

TEST_F(Cipher, SubstitutionTakesEntriesAsStored) {
  // Row 2s substitutes the low nibble, row 2s+1 the high one; the result is
  // (even entry + 16 x odd entry) mod 256, nothing masked.
  const struct {
    int even, odd;
    std::uint8_t result;
  } cases[] = {
      {0x3, 0x2, 0x23},
      {0x23, 0x2, 0x43},   // the excess of an even-row entry goes into the high nibble
      {0xF3, 0x2, 0x13},   // ... modulo 256
      {0x3, 0x52, 0x23},   // an odd-row entry acts like its low 4 bits
      {-1, 0x2, 0x1F},     // a stored byte of 0xFF in an even row
      {0x3, -1, 0xF3},     // ... in an odd row
      {-128, 0x0, 0x80},   // 0x80
      {-16, 0x0F, 0xE0},   // 0xF0 + 0xF0
      {0x7F, 0x7F, 0x6F},  // 0x7F + 0x7F0
  };
  for (int стр = 0; стр < 4; ++стр) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "row pair " << стр << ", entries " << c.even << ", " << c.odd);
      SetUp();
      ТаблицаЗамен[2 * стр][0x5] = static_cast<std::int8_t>(c.even);
      ТаблицаЗамен[2 * стр + 1][0x7] = static_cast<std::int8_t>(c.odd);
      EXPECT_EQ(Замена(стр, 0x75), c.result);
      // Other rows and cells take no part.
      EXPECT_EQ(Замена(стр, 0x57), 0);
      for (int other = 0; other < 4; ++other)
        if (other != стр) {
          EXPECT_EQ(Замена(other, 0x75), 0);
        }
    }
  }
}

TEST_F(Cipher, SubstitutionOfEveryByte) {
  std::mt19937_64 gen(11);
  RandomKeyAndTable(gen);
  for (int стр = 0; стр < 4; ++стр)
    for (int b = 0; b < 256; ++b) {
      const int a = ТаблицаЗамен[2 * стр][b & 15];
      const int h = ТаблицаЗамен[2 * стр + 1][b >> 4];
      ASSERT_EQ(Замена(стр, static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(a + 16 * h))
          << "row pair " << стр << ", byte " << b;
    }
}

TEST_F(Cipher, SubstitutionMatchesPublishedVectors) {
  // The transformation t of GOST R 34.12-2015 (RFC 8891, A.1) with its table:
  // byte i of the word goes through rows 2i and 2i+1.
  LoadTc26();
  const struct {
    Слово in, out;
  } cases[] = {{0xfdb97531, 0x2a196f34},
               {0x2a196f34, 0xebd9f03a},
               {0xebd9f03a, 0xb039bb3d},
               {0xb039bb3d, 0x68695433}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Слово out = 0;
    for (int i = 0; i < 4; ++i)
      out |= static_cast<Слово>(Замена(i, static_cast<std::uint8_t>(c.in >> (8 * i)))) << (8 * i);
    EXPECT_EQ(out, c.out);
  }
}

// ---------------------------------------------------------------- basic step

TEST_F(Cipher, BasicStepMatchesPublishedVectors) {
  // g[k](a) of GOST R 34.12-2015 (RFC 8891, A.2): the step with N1 = a and
  // key word k puts g[k](a) xor N2 into N1 and moves a into N2.
  LoadTc26();
  const struct {
    Слово k, a, g;
  } cases[] = {{0x87654321, 0xfedcba98, 0xfdcbc20c},
               {0xfdcbc20c, 0x87654321, 0x7e791a4b},
               {0x7e791a4b, 0xfdcbc20c, 0xc76549ec},
               {0xc76549ec, 0x7e791a4b, 0x9791c849}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    EXPECT_EQ(ОсновнойШаг(Соединить(c.a, 0), c.k), Соединить(c.g, c.a));
    EXPECT_EQ(ОсновнойШаг(Соединить(c.a, 0x0F0F0F0F), c.k), Соединить(c.g ^ 0x0F0F0F0F, c.a));
  }
}

TEST_F(Cipher, ZeroTableOnlyExchangesHalves) {
  std::mt19937_64 gen(3);
  for (int i = 0; i < 50; ++i) {
    for (auto& k : Ключ) k = static_cast<Слово>(gen());
    const Блок N = gen();
    SCOPED_TRACE(N);
    EXPECT_EQ(ОсновнойШаг(N, Ключ[0]), Swap(N));
    EXPECT_EQ(Зашифрование(N), Swap(N));
    EXPECT_EQ(Расшифрование(N), Swap(N));
    EXPECT_EQ(ВыработкаИмитовставки(N), N);
  }
}

// ---------------------------------------------------------------- cycles

TEST_F(Cipher, EncryptsKnownAnswer) {
  // GOST R 34.12-2015, 64-bit block: the key file, plaintext and ciphertext
  // as file bytes.
  LoadTc26();
  const std::uint8_t plain[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  const std::uint8_t cipher[8] = {0x3d, 0xca, 0xd8, 0xc2, 0xe5, 0x01, 0xe9, 0x4e};
  EXPECT_EQ(Зашифрование(ПрочестьБлок(plain)), ПрочестьБлок(cipher));
  EXPECT_EQ(Расшифрование(ПрочестьБлок(cipher)), ПрочестьБлок(plain));
  std::uint8_t out[8];
  ЗашифрованиеРяда(plain, out, 1);
  EXPECT_EQ(std::memcmp(out, cipher, 8), 0);
  РасшифрованиеРяда(cipher, out, 1);
  EXPECT_EQ(std::memcmp(out, plain, 8), 0);
}

TEST_F(Cipher, EncryptsKnownAnswerBlocks) {
  // GOST R 34.13-2015, simple replacement with the same key: four blocks as
  // 64-bit values, the first file byte being the least significant.
  LoadTc26();
  const struct {
    Блок plain, cipher;
  } cases[] = {{0x92def06b3c130a59, 0x2b073f0494f372a0},
               {0xdb54c704f8189d20, 0xde70e715d3556e48},
               {0x4a98fb2e67a8024c, 0x11d8d9e9eacfbc1e},
               {0x8912409b17b57e41, 0x7c68260996c67efb}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Зашифрование(c.plain), c.cipher);
    EXPECT_EQ(Расшифрование(c.cipher), c.plain);
  }
}

TEST_F(Cipher, DecryptionUndoesEncryption) {
  // Any key and any table, rows no permutations and entries out of 0 to 15.
  std::mt19937_64 gen(1);
  for (int round = 0; round < 40; ++round) {
    RandomKeyAndTable(gen);
    if (round % 10 == 9)  // rows of one repeated entry
      for (auto& row : ТаблицаЗамен) std::fill(std::begin(row), std::end(row), row[0]);
    for (int i = 0; i < 50; ++i) {
      const Блок N = gen();
      SCOPED_TRACE(testing::Message() << "round " << round << ", block " << N);
      ASSERT_EQ(Расшифрование(Зашифрование(N)), N);
      ASSERT_EQ(Зашифрование(Расшифрование(N)), N);
    }
  }
}

TEST_F(Cipher, ImitationCycleIsSixteenSteps) {
  std::mt19937_64 gen(5);
  for (int round = 0; round < 20; ++round) {
    RandomKeyAndTable(gen);
    const Блок N = gen();
    Блок steps = N;
    for (int i = 0; i < 16; ++i) steps = ОсновнойШаг(steps, Ключ[i % 8]);
    EXPECT_EQ(ВыработкаИмитовставки(N), steps) << "round " << round;
  }
  LoadTc26();
  Блок steps = 0xfedcba9876543210;
  for (int i = 0; i < 16; ++i) steps = ОсновнойШаг(steps, Ключ[i % 8]);
  EXPECT_EQ(ВыработкаИмитовставки(0xfedcba9876543210), steps);
}

TEST_F(Cipher, RunsAgreeWithSingleBlocks) {
  // Any count of blocks, out of place and in place, at any alignment, with
  // the published table and with tables of any bytes; nothing past the run
  // is touched.
  std::mt19937_64 gen(9);
  const std::size_t counts[] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100, 1000};
  for (int table = 0; table < 4; ++table) {
    if (table == 0)
      LoadTc26();
    else
      RandomKeyAndTable(gen);
    for (std::size_t blocks : counts) {
      for (std::size_t offset : {0u, 1u, 3u}) {
        SCOPED_TRACE(testing::Message()
                     << "table " << table << ", " << blocks << " blocks, offset " << offset);
        const std::size_t n = 8 * blocks;
        Bytes in(n + offset + 8);
        for (auto& b : in) b = static_cast<std::uint8_t>(gen());
        Bytes enc(n), dec(n);
        for (std::size_t i = 0; i < blocks; ++i) {
          ЗаписатьБлок(enc.data() + 8 * i, Зашифрование(ПрочестьБлок(in.data() + offset + 8 * i)));
          ЗаписатьБлок(dec.data() + 8 * i, Расшифрование(ПрочестьБлок(in.data() + offset + 8 * i)));
        }
        const Bytes guard(in.begin() + static_cast<std::ptrdiff_t>(offset + n), in.end());

        Bytes out(n + offset + 8, 0xA5);
        ЗашифрованиеРяда(in.data() + offset, out.data() + offset, blocks);
        ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(offset),
                        out.begin() + static_cast<std::ptrdiff_t>(offset + n)),
                  enc);
        ASSERT_EQ(out.back(), 0xA5);
        std::fill(out.begin(), out.end(), 0xA5);
        РасшифрованиеРяда(in.data() + offset, out.data() + offset, blocks);
        ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(offset),
                        out.begin() + static_cast<std::ptrdiff_t>(offset + n)),
                  dec);
        ASSERT_EQ(out.back(), 0xA5);

        Bytes place = in;
        ЗашифрованиеРяда(place.data() + offset, place.data() + offset, blocks);
        ASSERT_EQ(Bytes(place.begin() + static_cast<std::ptrdiff_t>(offset),
                        place.begin() + static_cast<std::ptrdiff_t>(offset + n)),
                  enc);
        РасшифрованиеРяда(place.data() + offset, place.data() + offset, blocks);
        ASSERT_EQ(place, in);  // back to the start, guard bytes included
        ASSERT_EQ(Bytes(place.begin() + static_cast<std::ptrdiff_t>(offset + n), place.end()),
                  guard);
      }
    }
  }
}

// ---------------------------------------------------------------- counter

TEST_F(Cipher, CounterStepsAtTheWrap) {
  // S1 adds 0x01010101 modulo 2^32; S2 adds 0x01010104 modulo 2^32 - 1 with
  // the end-around carry, so 0xFFFFFFFF is a value of its own and never 0.
  const struct {
    Слово s1, s2, next1, next2;
  } cases[] = {
      {0x00000000, 0xFEFEFEFB, 0x01010101, 0xFFFFFFFF},
      {0xFFFFFFFF, 0xFEFEFEFC, 0x01010100, 0x00000001},
      {0xFEFEFEFF, 0xFFFFFFFF, 0x00000000, 0x01010104},
      {0xFEFEFEFE, 0xFEFEFEFD, 0xFFFFFFFF, 0x00000002},
      {0x12345678, 0x12345678, 0x13355779, 0x1335577C},
      {0x00000000, 0x00000000, 0x01010101, 0x01010104},
      {0x80000000, 0xFEFEFEFA, 0x81010101, 0xFFFFFFFE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.s1 << " " << c.s2);
    Слово s1 = c.s1, s2 = c.s2;
    ШагСчётчика(s1, s2);
    EXPECT_EQ(s1, c.next1);
    EXPECT_EQ(s2, c.next2);
  }
}

TEST_F(Cipher, CounterFollowsItsModuli) {
  // Many steps against plain arithmetic: S2 stays the representative of its
  // residue modulo 2^32 - 1 in 1 to 2^32 - 1.
  constexpr std::uint64_t kM = 0xFFFFFFFF;
  for (Слово start : {0x00000000u, 0x00000001u, 0xFEFEFEFBu, 0xFFFFFFFFu, 0x9E3779B9u}) {
    SCOPED_TRACE(start);
    Слово s1 = start, s2 = start;
    for (std::uint64_t k = 1; k <= 100000; ++k) {
      ШагСчётчика(s1, s2);
      const std::uint64_t r = (start + k * 0x01010104ull) % kM;
      ASSERT_EQ(s2, static_cast<Слово>(r == 0 ? kM : r)) << "step " << k;
      ASSERT_EQ(s1, static_cast<Слово>(start + k * 0x01010101ull)) << "step " << k;
    }
  }
}

}  // namespace
