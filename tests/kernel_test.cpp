// The fast paths against the reference procedures, bit for bit: each
// kernel's single-block chains, and its runs at every count around its
// batches, in place and not, the gamma across its counter wraps and the
// decryption with feedback across calls, each with the loaded key and with
// a record of another key; its key meshing against the plain one; and the
// wipe of the key material made during a run.

#include "cipher/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "modes/modes.h"
#include "tests/meshing_ref.h"
#include "tests/reference.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Key words whose bytes are 0x00 and 0xFF, so that carries run through all
// of a sum or stop in the middle of it; the rest random.
const Слово kEdgeKeys[] = {0x00000000, 0xFFFFFFFF, 0x00FFFF01, 0xFF0000FF,
                           0x0000FF00, 0x01000000, 0x80808080, 0x7F7F7F7F};

// Keys and tables of one case: edge key words or random ones, and a random
// table whose entries go above 15 and to 128 and more (forced in).
void LoadKeyAndTable(std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  for (int i = 0; i < 8; ++i) Ключ[i] = seed % 3 == 0 ? kEdgeKeys[i] : static_cast<Слово>(gen());
  for (auto& row : ТаблицаЗамен)
    for (auto& e : row) e = static_cast<std::int8_t>(gen());
  ТаблицаЗамен[1][4] = 0x35;
  ТаблицаЗамен[4][9] = static_cast<std::int8_t>(0x9C);
  ТаблицаЗамен[7][15] = static_cast<std::int8_t>(0xFF);
  ПодготовитьЯдро();
}

// Random blocks, every fourth one made of 0x00 and 0xFF bytes.
Bytes Blocks(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  Bytes b(8 * n);
  for (std::size_t i = 0; i < n; ++i) {
    Блок N = gen();
    if (i % 4 == 3) N = (N & 0x0101010101010101) * 0xFF;
    ЗаписатьБлок(b.data() + 8 * i, N);
  }
  return b;
}

// The blocks of `in` through the plain reference's step of a mode, its
// state carried on from call to call.
template <typename Step>
Bytes ReferenceBlocks(const Bytes& in, Step step) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size() / 8; ++i)
    ЗаписатьБлок(out.data() + 8 * i, step(ПрочестьБлок(in.data() + 8 * i)));
  return out;
}

Bytes ReferenceEcb(const Bytes& in, bool decrypt) {
  return ReferenceBlocks(in, [&](Блок N) { return decrypt ? Расшифрование(N) : Зашифрование(N); });
}

Bytes ReferenceGamma(Слово& S1, Слово& S2, const Bytes& in) {
  return ReferenceBlocks(in, [&](Блок N) { return N ^ ref::NextGamma(S1, S2); });
}

Bytes ReferenceFeedbackDecryption(Блок& reg, const Bytes& in) {
  return ReferenceBlocks(in, [&](Блок N) { return ref::NextFeedback(reg, N, /*decrypt=*/true); });
}

// Every remainder of the batches of 16, 32 and 64 blocks and of their groups
// of 128, and runs of several.
std::vector<std::size_t> Counts() {
  std::vector<std::size_t> counts;
  for (std::size_t n = 0; n <= 33; ++n) counts.push_back(n);
  for (std::size_t n : {63, 64, 65, 95, 96, 97, 127, 128, 129, 255, 256, 257, 1000})
    counts.push_back(n);
  return counts;
}

constexpr std::uint64_t kSeeds[] = {1, 2, 3, 6, 10};

// The kernels of this build, as the library lists them.
std::vector<ОЯдре> BuiltKernels() {
  std::vector<ОЯдре> kernels;
  for (std::size_t i = 0; i < ЯдерСборки(); ++i) kernels.push_back(ЯдроСборки(i));
  return kernels;
}

// The names of those that the reference is held against: all but the
// reference itself.
std::vector<const char*> FastKernelNames() {
  std::vector<const char*> names;
  for (const ОЯдре& kernel : BuiltKernels())
    if (std::strcmp(kernel.имя, "reference") != 0) names.push_back(kernel.имя);
  return names;
}

// A name twice would leave the second kernel unreachable and untested.
TEST(KernelChoice, ListsEachKernelOnceThePortableAndReferenceLast) {
  const auto kernels = BuiltKernels();
  ASSERT_GE(kernels.size(), 2u);
  const ОЯдре& portable = kernels[kernels.size() - 2];
  const ОЯдре& reference = kernels.back();
  EXPECT_STREQ(portable.имя, "portable");
  EXPECT_STREQ(reference.имя, "reference");
  EXPECT_TRUE(portable.идёт);
  EXPECT_TRUE(reference.идёт);
  for (const ОЯдре& kernel : kernels) {
    if (!kernel.идёт) {
      EXPECT_NE(kernel.нужно, nullptr) << kernel.имя << " does not say what it needs";
    }
    for (const ОЯдре& other : kernels) {
      if (&other != &kernel) {
        EXPECT_STRNE(other.имя, kernel.имя);
      }
    }
  }
}

#if defined(__x86_64__)
// The kernels' own reading of the processor and the system against the
// compiler's, leaf by leaf and register state included.
TEST(KernelChoice, TheWideKernelsRunWhereTheCompilerSaysTheProcessorCan) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");
  int seen = 0;
  for (const ОЯдре& kernel : BuiltKernels()) {
    if (std::strcmp(kernel.имя, "avx2") == 0) {
      EXPECT_EQ(kernel.идёт, avx2);
      ++seen;
    }
    if (std::strcmp(kernel.имя, "avx512") == 0) {
      EXPECT_EQ(kernel.идёт, avx512);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2);
}
#endif

TEST(KernelChoice, NamesTheKernelInUseAndRefusesUnknownOnes) {
  LoadKeyAndTable(1);
  const auto kernels = BuiltKernels();
  const auto first =
      std::find_if(kernels.begin(), kernels.end(), [](const ОЯдре& kernel) { return kernel.идёт; });
  ASSERT_NE(first, kernels.end());
  std::string best = ИмяЯдра();
  EXPECT_EQ(best, first->имя);
  EXPECT_FALSE(ВыбратьЯдро("sse9"));
  EXPECT_EQ(ИмяЯдра(), best);
  for (const ОЯдре& kernel : kernels) {
    if (!kernel.идёт) {
      EXPECT_FALSE(ВыбратьЯдро(kernel.имя)) << kernel.имя;
      EXPECT_EQ(ИмяЯдра(), best);
      continue;
    }
    ASSERT_TRUE(ВыбратьЯдро(kernel.имя)) << kernel.имя;
    EXPECT_STREQ(ИмяЯдра(), kernel.имя);
    best = kernel.имя;
  }
}

// The key that a case's runs take: the loaded one, through the forms
// without a record, or the record of other key elements.
struct RunKey {
  const КлючЯдра* record;  // null: the loaded key
  Слово words[8];

  // Puts the key's elements in Ключ, where the reference procedures take
  // them.
  void ForReference() const { std::memcpy(Ключ, words, sizeof Ключ); }

  Блок Encrypt(Блок N) const {
    return record ? БыстроеЗашифрование(*record, N) : БыстроеЗашифрование(N);
  }
  Блок Imitation(Блок N) const {
    return record ? БыстраяИмитовставка(*record, N) : БыстраяИмитовставка(N);
  }
  void Ecb(bool decrypt, const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    if (record == nullptr)
      (decrypt ? БыстроеРасшифрованиеРяда(in, out, n) : БыстроеЗашифрованиеРяда(in, out, n));
    else
      (decrypt ? БыстроеРасшифрованиеРяда(*record, in, out, n)
               : БыстроеЗашифрованиеРяда(*record, in, out, n));
  }
  void Gamma(Слово& S1, Слово& S2, const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    if (record == nullptr)
      БыстроеГаммированиеРяда(S1, S2, in, out, n);
    else
      БыстроеГаммированиеРяда(*record, S1, S2, in, out, n);
  }
  void Feedback(Блок& reg, const std::uint8_t* in, std::uint8_t* out, std::size_t n) const {
    if (record == nullptr)
      БыстроеРасшифрованиеСОбратнойСвязьюРяда(reg, in, out, n);
    else
      БыстроеРасшифрованиеСОбратнойСвязьюРяда(*record, reg, in, out, n);
  }
};

// Each multi-block kernel of this build, forced in by name; one this
// processor lacks skips, and the log says what it lacks. Every case runs
// with both keys of Keys().
class Kernel : public ::testing::TestWithParam<const char*> {
 protected:
  void Prepare(std::uint64_t seed) {
    LoadKeyAndTable(seed);
    for (const ОЯдре& kernel : BuiltKernels())
      if (std::strcmp(kernel.имя, GetParam()) == 0 && !kernel.идёт)
        GTEST_SKIP() << kernel.имя << ": this processor lacks " << kernel.нужно;
    ASSERT_TRUE(ВыбратьЯдро(GetParam()));
    keys_[0] = {nullptr, {}};
    std::memcpy(keys_[0].words, Ключ, sizeof Ключ);
    // Another key, made for the kernel in use; the loaded one stays as it
    // was.
    std::mt19937 gen(static_cast<std::uint32_t>(seed) + 77);
    keys_[1] = {&other_, {}};
    for (Слово& w : keys_[1].words) w = static_cast<Слово>(gen());
    ПодготовитьКлюч(keys_[1].words, other_);
  }
  const RunKey (&Keys() const)[2] { return keys_; }

 private:
  КлючЯдра other_;
  RunKey keys_[2];
};

TEST_P(Kernel, SingleBlockChainsMatchReference) {
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    Bytes blocks = Blocks(2000, seed + 100);
    for (const RunKey& key : Keys()) {
      key.ForReference();
      for (std::size_t i = 0; i < 2000; ++i) {
        Блок N = ПрочестьБлок(blocks.data() + 8 * i);
        ASSERT_EQ(key.Encrypt(N), Зашифрование(N)) << "seed " << seed << " block " << i;
        ASSERT_EQ(key.Imitation(N), ВыработкаИмитовставки(N)) << "seed " << seed << " block " << i;
      }
    }
  }
}

TEST_P(Kernel, RunsBothWaysMatchReferenceAtEveryCount) {
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    for (const RunKey& key : Keys()) {
      key.ForReference();
      for (std::size_t n : Counts()) {
        Bytes in = Blocks(n, seed * 1000 + n);
        for (bool decrypt : {false, true}) {
          Bytes expected = ReferenceEcb(in, decrypt);
          Bytes out(in.size());
          key.Ecb(decrypt, in.data(), out.data(), n);
          EXPECT_EQ(out, expected)
              << "seed " << seed << ", " << n << " blocks, decrypt " << decrypt;
          Bytes same = in;
          key.Ecb(decrypt, same.data(), same.data(), n);
          EXPECT_EQ(same, expected) << "in place: seed " << seed << ", " << n << " blocks";
        }
      }
    }
  }
}

TEST_P(Kernel, GammaMatchesReferenceAcrossCounterWraps) {
  // Starting counters: S1 about to wrap modulo 2^32, S2 at and around the
  // point where the step adds the extra one, and arbitrary ones.
  const struct {
    Слово S1, S2;
  } starts[] = {
      {0xFEFEFEFE, 0xFEFEFEFC - 5 * 0x01010104},
      {0xFFFFFFFF, 0xFEFEFEFB},
      {0, 0xFEFEFEFC},
      {0x12345678, 0xFFFFFFFF},
      {0xFFFFFF00, 0},
      {0x9ABCDEF0, 0x76543210},
  };
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    for (const RunKey& key : Keys()) {
      key.ForReference();
      for (const auto& start : starts)
        for (std::size_t n : Counts()) {
          Bytes in = Blocks(n, seed * 7 + n);
          Слово rS1 = start.S1, rS2 = start.S2;
          Bytes expected = ReferenceGamma(rS1, rS2, in);
          for (bool inPlace : {false, true}) {
            Слово S1 = start.S1, S2 = start.S2;
            Bytes out(in.size());
            Bytes buf = in;
            key.Gamma(S1, S2, buf.data(), inPlace ? buf.data() : out.data(), n);
            EXPECT_EQ(inPlace ? buf : out, expected)
                << std::hex << start.S1 << " " << start.S2 << std::dec << ", " << n << " blocks";
            EXPECT_EQ(S1, rS1);
            EXPECT_EQ(S2, rS2);
          }
        }
    }
  }
}

TEST_P(Kernel, FeedbackDecryptionMatchesReferenceAndChainsAcrossCalls) {
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    const std::size_t total = 1300;
    Bytes in = Blocks(total, seed + 5);
    Блок start = 0x0123456789ABCDEF * seed;
    for (const RunKey& key : Keys()) {
      key.ForReference();
      Блок reference = start;
      Bytes expected = ReferenceFeedbackDecryption(reference, in);
      // One call, then the same text in pieces of every size around the
      // batches, out of place and in place.
      for (std::size_t piece :
           {total, std::size_t{1}, std::size_t{7}, std::size_t{31}, std::size_t{32},
            std::size_t{33}, std::size_t{64}, std::size_t{65}, std::size_t{100}})
        for (bool inPlace : {false, true}) {
          Блок reg = start;
          Bytes buf = in, out(in.size());
          for (std::size_t i = 0; i < total; i += piece) {
            std::size_t n = std::min(piece, total - i);
            std::uint8_t* dst = (inPlace ? buf.data() : out.data()) + 8 * i;
            key.Feedback(reg, buf.data() + 8 * i, dst, n);
          }
          EXPECT_EQ(inPlace ? buf : out, expected)
              << "pieces of " << piece << ", in place " << inPlace;
          EXPECT_EQ(reg, reference);
        }
    }
  }
}

// Key after key, as a long run meshes them: each next key's elements and
// the block encrypted under the key before, against the plain meshing; each
// key's record then serves the runs as the loaded key's would.
TEST_P(Kernel, KeyMeshingMatchesReference) {
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    КлючЯдра record = ЗагруженныйКлюч();
    Bytes blocks = Blocks(40, seed + 9);
    for (int n = 0; n < 40; ++n) {
      const Блок X = ПрочестьБлок(blocks.data() + 8 * n);
      Слово next[8];
      const Блок encrypted = ПреобразоватьКлюч(record, next, X);
      ASSERT_EQ(encrypted, Зашифрование(X)) << "seed " << seed << ", key " << n;
      ref::mesh::MeshKey();
      ASSERT_EQ(0, std::memcmp(next, Ключ, sizeof next)) << "seed " << seed << ", key " << n;
      ПодготовитьКлюч(next, record);
      Bytes in = Blocks(33, seed + n), out(in.size());
      БыстроеЗашифрованиеРяда(record, in.data(), out.data(), 33);
      ASSERT_EQ(out, ReferenceEcb(in, false)) << "seed " << seed << ", key " << n;
    }
  }
}

// ---- The runs that take a byte order, a counter's step or a register of z
// blocks, against plain loops over the reference cycles.

constexpr Порядок kOrders[] = {Порядок::ГОСТ89, Порядок::Магма};

Блок Read(Порядок order, const std::uint8_t* b) {
  return order == Порядок::Магма ? ПрочестьБлокМагмы(b) : ПрочестьБлок(b);
}
void Write(Порядок order, std::uint8_t* b, Блок N) {
  order == Порядок::Магма ? ЗаписатьБлокМагмы(b, N) : ЗаписатьБлок(b, N);
}

// The blocks of `in` in the order `order` through `step`, its state
// carried on from call to call.
template <typename Step>
Bytes ReferenceOrdered(Порядок order, const Bytes& in, Step step) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size() / 8; ++i)
    Write(order, out.data() + 8 * i, step(Read(order, in.data() + 8 * i)));
  return out;
}

// Each block against its counter block enciphered; the gamma's counter steps
// before it, the increment's after.
Bytes ReferenceCounter(Счёт count, Порядок order, Блок& counter, const Bytes& in) {
  return ReferenceOrdered(order, in, [&](Блок N) {
    if (count == Счёт::Приращение) return N ^ Зашифрование(counter++);
    Слово S1 = Младшая(counter), S2 = Старшая(counter);
    const Блок gamma = ref::NextGamma(S1, S2);
    counter = Соединить(S1, S2);
    return N ^ gamma;
  });
}

// CFB or CBC decryption with the register `reg` of z blocks, the oldest
// first: each block takes the oldest out, and its ciphertext goes in.
Bytes ReferenceRegister(bool cbc, Порядок order, std::vector<Блок>& reg, const Bytes& in) {
  return ReferenceOrdered(order, in, [&](Блок C) {
    const Блок back = reg.front();
    reg.erase(reg.begin());
    reg.push_back(C);
    return cbc ? Расшифрование(C) ^ back : Зашифрование(back) ^ C;
  });
}

const КлючЯдра& RecordOf(const RunKey& key) {
  return key.record ? *key.record : ЗагруженныйКлюч();
}

TEST_P(Kernel, EcbInEitherOrderMatchesReferenceAtEveryCount) {
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    for (const RunKey& key : Keys()) {
      key.ForReference();
      for (Порядок order : kOrders)
        for (std::size_t n : Counts()) {
          Bytes in = Blocks(n, seed * 1000 + n);
          for (bool decrypt : {false, true}) {
            Bytes expected = ReferenceOrdered(
                order, in, [&](Блок N) { return decrypt ? Расшифрование(N) : Зашифрование(N); });
            for (bool inPlace : {false, true}) {
              Bytes buf = in, out(in.size());
              std::uint8_t* dst = inPlace ? buf.data() : out.data();
              if (decrypt)
                БыстроеРасшифрованиеРяда(RecordOf(key), order, buf.data(), dst, n);
              else
                БыстроеЗашифрованиеРяда(RecordOf(key), order, buf.data(), dst, n);
              EXPECT_EQ(inPlace ? buf : out, expected)
                  << "seed " << seed << ", order " << static_cast<int>(order) << ", " << n
                  << " blocks, decrypt " << decrypt << ", in place " << inPlace;
            }
          }
        }
    }
  }
}

TEST_P(Kernel, CounterRunsMatchReferenceAcrossWrapsAndCalls) {
  // Starting counters. The gamma's: S1 about to wrap, S2 at and around the
  // point where its step adds the extra one (N1 = S1, N2 = S2). The
  // increment's: about to wrap at 2^64, the low word about to carry into
  // the high one, Magma's initial value in the high word, zero.
  const struct {
    Счёт count;
    Блок start;
  } starts[] = {
      {Счёт::Гамма89, Соединить(0xFEFEFEFE, 0xFEFEFEFC - 5 * 0x01010104)},
      {Счёт::Гамма89, Соединить(0xFFFFFFFF, 0xFEFEFEFB)},
      {Счёт::Гамма89, Соединить(0x12345678, 0xFFFFFFFF)},
      {Счёт::Гамма89, Соединить(0xFFFFFF00, 0)},
      {Счёт::Приращение, 0xFFFFFFFFFFFFFFF0},
      {Счёт::Приращение, 0xFFFFFFFFFFFFFF85},
      {Счёт::Приращение, 0x12345678FFFFFFF9},
      {Счёт::Приращение, 0x1234567800000000},
      {Счёт::Приращение, 0},
  };
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    for (const RunKey& key : Keys()) {
      key.ForReference();
      for (Порядок order : kOrders)
        for (const auto& start : starts)
          for (std::size_t n : Counts()) {
            Bytes in = Blocks(n, seed * 7 + n);
            Блок reference = start.start;
            Bytes expected = ReferenceCounter(start.count, order, reference, in);
            for (bool inPlace : {false, true}) {
              Блок counter = start.start;
              Bytes buf = in, out(in.size());
              БыстрыйСчётчикРяда(RecordOf(key), start.count, order, counter, buf.data(),
                                 inPlace ? buf.data() : out.data(), n);
              EXPECT_EQ(inPlace ? buf : out, expected)
                  << std::hex << start.start << std::dec << ", order " << static_cast<int>(order)
                  << ", " << n << " blocks, in place " << inPlace;
              EXPECT_EQ(counter, reference) << std::hex << start.start << std::dec << ", " << n;
            }
          }
      // The same text in pieces: each call goes on from the counter the one
      // before left.
      for (Порядок order : kOrders)
        for (const auto& start : starts) {
          const std::size_t total = 700;
          Bytes in = Blocks(total, seed + 11);
          Блок reference = start.start;
          Bytes expected = ReferenceCounter(start.count, order, reference, in);
          for (std::size_t piece : {1, 7, 33, 129}) {
            Блок counter = start.start;
            Bytes out(in.size());
            for (std::size_t i = 0; i < total; i += piece)
              БыстрыйСчётчикРяда(RecordOf(key), start.count, order, counter, in.data() + 8 * i,
                                 out.data() + 8 * i, std::min(piece, total - i));
            EXPECT_EQ(out, expected)
                << std::hex << start.start << std::dec << ", pieces of " << piece;
            EXPECT_EQ(counter, reference);
          }
        }
    }
  }
}

TEST_P(Kernel, RegisterDecryptionsMatchReferenceAndChainAcrossCalls) {
  for (std::uint64_t seed : kSeeds) {
    Prepare(seed);
    if (IsSkipped()) return;
    const std::size_t total = 700;
    Bytes in = Blocks(total, seed + 5);
    for (const RunKey& key : Keys()) {
      key.ForReference();
      for (bool cbc : {false, true})
        for (Порядок order : kOrders)
          for (std::size_t z : {1, 2, 3, 5}) {
            const Bytes start = Blocks(z, seed + 50 + z);
            std::vector<Блок> reference;
            for (std::size_t k = 0; k < z; ++k) reference.push_back(Read(order, &start[8 * k]));
            const Bytes expected = ReferenceRegister(cbc, order, reference, in);
            Bytes last(8 * z);
            for (std::size_t k = 0; k < z; ++k) Write(order, &last[8 * k], reference[k]);
            // One call, then pieces of every size around z and the batches,
            // out of place and in place.
            for (std::size_t piece :
                 {total, std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{31},
                  std::size_t{33}, std::size_t{127}, std::size_t{129}, std::size_t{200}})
              for (bool inPlace : {false, true}) {
                Bytes reg = start, buf = in, out(in.size());
                for (std::size_t i = 0; i < total; i += piece) {
                  const std::size_t n = std::min(piece, total - i);
                  std::uint8_t* dst = (inPlace ? buf.data() : out.data()) + 8 * i;
                  if (cbc)
                    БыстроеРасшифрованиеСЗацеплениемРяда(RecordOf(key), order, reg.data(), z,
                                                         buf.data() + 8 * i, dst, n);
                  else
                    БыстроеРасшифрованиеСОбратнойСвязьюРяда(RecordOf(key), order, reg.data(), z,
                                                            buf.data() + 8 * i, dst, n);
                }
                EXPECT_EQ(inPlace ? buf : out, expected)
                    << (cbc ? "CBC" : "CFB") << ", order " << static_cast<int>(order) << ", z " << z
                    << ", pieces of " << piece << ", in place " << inPlace;
                EXPECT_EQ(reg, last) << "the register after the run";
              }
          }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, Kernel, ::testing::ValuesIn(FastKernelNames()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

namespace {

Bytes Hex(const std::string& hex) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// The examples of GOST R 34.12-2015 (one block) and GOST R 34.13-2015
// (appendix A.2: ECB, CTR, CBC with a register of three blocks, CFB with
// two) for Магма, table tc26_z, on every kernel of this build the
// processor runs, the reference included: the key as the standard writes
// it, and each block most significant byte first.
TEST(KernelMagma, RunsGiveTheStandardsExamples) {
  const std::string table = test::ReadFile(test::Table("tc26_z"));
  ASSERT_EQ(table.size(), 128u);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) ТаблицаЗамен[r][c] = static_cast<std::int8_t>(table[16 * r + c]);
  ПодготовитьЯдро();
  const Bytes keyBytes = Hex("ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  std::uint8_t keyArray[32];
  std::memcpy(keyArray, keyBytes.data(), 32);
  const Bytes plain = Hex("92def06b3c130a59db54c704f8189d204a98fb2e67a8024c8912409b17b57e41");
  const Bytes block = Hex("fedcba9876543210");
  const struct {
    const char* mode;
    std::string register_;  // of CTR, the counter's start; of CBC and CFB, the register
    std::string cipher;
  } examples[] = {
      {"ECB", "", "2b073f0494f372a0de70e715d3556e4811d8d9e9eacfbc1e7c68260996c67efb"},
      {"CTR", "1234567800000000",
       "4e98110c97b7b93c3e250d93d6e85d69136d868807b2dbef568eb680ab52a12d"},
      {"CBC", "1234567890abcdef234567890abcdef134567890abcdef12",
       "96d1b05eea683919aff76129abb937b95058b4a1c4bc001920b78b1a7cd7e667"},
      {"CFB", "1234567890abcdef234567890abcdef1",
       "db37e0e266903c830d46644c1f9a089c24bdd2035315d38bbcc0321421075505"},
  };
  for (std::size_t i = 0; i < ЯдерСборки(); ++i) {
    const ОЯдре kernel = ЯдроСборки(i);
    if (!kernel.идёт) continue;
    ASSERT_TRUE(ВыбратьЯдро(kernel.имя));
    КлючЯдра key;
    ПодготовитьКлючМагмы(keyArray, key);
    Bytes out(8);
    БыстроеЗашифрованиеРяда(key, Порядок::Магма, block.data(), out.data(), 1);
    EXPECT_EQ(out, Hex("4ee901e5c2d8ca3d")) << kernel.имя;
    for (const auto& example : examples) {
      const Bytes cipher = Hex(example.cipher);
      // CBC and CFB encryption are chains, not runs: only their decryption.
      Bytes reg = Hex(example.register_), there(32), back(32);
      const std::string mode = example.mode;
      if (mode == "ECB") {
        БыстроеЗашифрованиеРяда(key, Порядок::Магма, plain.data(), there.data(), 4);
        БыстроеРасшифрованиеРяда(key, Порядок::Магма, cipher.data(), back.data(), 4);
      } else if (mode == "CTR") {
        Блок counter = ПрочестьБлокМагмы(reg.data());
        БыстрыйСчётчикРяда(key, Счёт::Приращение, Порядок::Магма, counter, plain.data(),
                           there.data(), 4);
        counter = ПрочестьБлокМагмы(reg.data());
        БыстрыйСчётчикРяда(key, Счёт::Приращение, Порядок::Магма, counter, cipher.data(),
                           back.data(), 4);
      } else if (mode == "CBC") {
        БыстроеРасшифрованиеСЗацеплениемРяда(key, Порядок::Магма, reg.data(), reg.size() / 8,
                                             cipher.data(), back.data(), 4);
      } else {
        БыстроеРасшифрованиеСОбратнойСвязьюРяда(key, Порядок::Магма, reg.data(), reg.size() / 8,
                                                cipher.data(), back.data(), 4);
      }
      if (mode == "ECB" || mode == "CTR") {
        EXPECT_EQ(there, cipher) << kernel.имя << " " << mode;
      }
      EXPECT_EQ(back, plain) << kernel.имя << " " << mode;
    }
  }
}

void Wipe(void* where, std::size_t size) {
  std::memset(where, 0, size);
}

// The places on the list are wiped with the key, and taken off it, with
// their wipe, by their owners; the loaded key's record goes too.
TEST(KernelKeyMaterial, PlacesOnTheListAreWipedWithTheKey) {
  LoadKeyAndTable(4);
  Слово meshed[8], kept[8], gone[8];
  for (Слово* words : {meshed, kept, gone}) std::memset(words, 0x5A, sizeof meshed);
  ОхранаКлюча a, b, c;
  Охранять(a, meshed, sizeof meshed);
  Охранять(b, gone, sizeof gone);
  Охранять(c, kept, sizeof kept);
  СнятьОхрану(b, Wipe);
  EXPECT_EQ(gone[3], 0u);
  std::memset(gone, 0x5A, sizeof gone);  // off the list: no longer wiped
  ЗабытьЯдро(Wipe);
  for (const Слово* words : {meshed, kept}) {
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[7], 0u);
  }
  EXPECT_EQ(gone[0], 0x5A5A5A5Au);
  const КлючЯдра& loaded = ЗагруженныйКлюч();
  for (Слово w : loaded.ключ) EXPECT_EQ(w, 0u);
  СнятьОхрану(a, Wipe);
  СнятьОхрану(c, Wipe);
  for (Слово* words : {meshed, kept}) std::memset(words, 0x5A, sizeof meshed);
  ЗабытьЯдро(Wipe);
  EXPECT_EQ(meshed[0], 0x5A5A5A5Au) << "a place taken off the list still wiped";
  EXPECT_EQ(kept[7], 0x5A5A5A5Au) << "a place taken off the list still wiped";
}

}  // namespace
