// The modes as they run fast: per-key kernels, the streams' buffers, the
// pieces of a file worked on by several threads and the imitation insert
// worked out on a thread beside the mode. The real binary against the plain
// re-computation, for every length up to 200 bytes and the lengths around
// each boundary of that machinery, all modes both ways, with and without /И.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cipher/counter.h"
#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "modes/paths.h"
#include "services/files.h"
#include "services/helper.h"
#include "tests/cli_common.h"
#include "tests/unit_support.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Names;

constexpr std::uint64_t kSync = 0xF0E1D2C3B4A59687;
const char kSyncText[] = "F0E1D2C3B4A59687";

constexpr std::size_t kBuffer = РазмерБуфера;

struct Pass {
  const char* mode;
  bool encrypt;
};
// Every mode both ways.
const std::vector<Pass> kPasses = [] {
  std::vector<Pass> passes;
  for (const char* mode : cli::kModes)
    for (bool encrypt : {true, false}) passes.push_back({mode, encrypt});
  return passes;
}();

// Every prefix of one plaintext: its ciphertexts and imitation inserts, from
// the plain re-computation over the whole of it (each mode's output on a
// prefix is the prefix of its output).
class FastModes : public cli::CliFixture {
 protected:
  void Prepare(std::size_t longest) {
    plain_ = test::RandomBytes(longest, 0x51ed);
    // A mode of whole blocks is asked for whole-block prefixes only.
    for (const char* mode : cli::kModes)
      cipher_[mode] = ref::Transform(mode, true, key, table, plain_, kSync);
    // The chain after each whole block.
    chain_.assign(1, 0);
    for (std::size_t off = 0; off + 8 <= plain_.size(); off += 8)
      chain_.push_back(ВыработкаИмитовставки(chain_.back() ^ ref::Piece(plain_, off)));
  }

  std::uint64_t Imitation(std::size_t length) const {
    Блок S = chain_[length / 8];
    if (length % 8 == 0) return S;
    return ВыработкаИмитовставки(S ^ ref::Piece(plain_.substr(0, length), length / 8 * 8));
  }

  const std::string& Cipher(const std::string& mode) const { return cipher_.at(mode); }

  // One run on the first `length` bytes (or their ciphertext, to decrypt).
  void Check(const Pass& p, std::size_t length, bool imitation) {
    if (cli::Row(p.mode).целыми && length % 8 != 0) return;
    SCOPED_TRACE(std::string(p.mode) + (p.encrypt ? " З" : " Р") + (imitation ? " /И" : "") + ", " +
                 std::to_string(length) + " bytes");
    const std::string cipher = Cipher(p.mode).substr(0, length);
    const std::string plain = plain_.substr(0, length);
    Put("in.bin", p.encrypt ? plain : cipher);
    Args args = Cat(Names(), {"/Ф", p.mode, "/С", kSyncText, "/Ш", p.encrypt ? "З" : "Р"});
    if (imitation) args.push_back("/И");
    test::RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, (imitation ? cli::ImitationLine(Imitation(length)) : "") + cli::Done());
    ASSERT_EQ(Get("out.bin"), p.encrypt ? cipher : plain);
  }

  // The smallest file that the pipeline shares among `threads` threads (by
  // default two, the smallest it shares at all) on the kernel in use, the
  // one this processor runs, as the binary's.
  std::size_t SharedBy(std::size_t threads = 2) {
    ref::Load(key, table);
    ПодготовитьЯдро();
    return static_cast<std::size_t>(НаименьшийОбщий(threads));
  }

  void CheckAll(const std::vector<std::size_t>& lengths) {
    Prepare(*std::max_element(lengths.begin(), lengths.end()));
    // With /И on every other length: both ways round each boundary.
    for (std::size_t i = 0; i < lengths.size(); ++i)
      for (const Pass& p : kPasses) Check(p, lengths[i], i % 2 == 0);
  }

  std::string plain_;
  std::map<std::string, std::string> cipher_;  // by the mode's letter
  std::vector<Блок> chain_;
};

// Around `at`: at - 9 to at + 9.
void Around(std::vector<std::size_t>& lengths, std::size_t at) {
  for (std::size_t d = 0; d <= 18; ++d) lengths.push_back(at + d - 9);
}

TEST_F(FastModes, EveryShortLength) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  Prepare(200);
  for (std::size_t length : lengths)
    for (const Pass& p : kPasses) Check(p, length, /*imitation=*/true);
}

TEST_F(FastModes, AroundStreamBuffers) {
  // The refills and flushes of the buffered path (every mode below the
  // pipeline's size, in buffers of its own without threads, gamma with
  // feedback encrypting at any length, with them), and the imitation
  // insert's two pieces of the same size, each filled again in turn: the
  // first from 2 MiB on, the second from 3 MiB, the first once more from 4.
  std::vector<std::size_t> lengths;
  Around(lengths, kBuffer);
  Around(lengths, 2 * kBuffer);
  for (std::size_t n : {3, 4})
    for (std::size_t at : {n * kBuffer - 1, n * kBuffer, n * kBuffer + 1, n * kBuffer + 13})
      lengths.push_back(at);
  CheckAll(lengths);
}

TEST_F(FastModes, AroundSharedRuns) {
  // The smallest file shared and one or two pieces more, so that the last
  // piece falls to another thread: the last piece whole, short by a block or
  // two, or followed by the last 1 to 7 bytes, or by one block more; and a
  // last piece of a quarter of one after the whole ones.
  std::vector<std::size_t> lengths;
  const std::size_t smallest = SharedBy(), piece = ВыбратьКонвейер(smallest).кусок;
  for (std::size_t more : {1, 2}) Around(lengths, smallest + more * piece);
  Around(lengths, smallest + piece / 4);
  CheckAll(lengths);
}

TEST_F(FastModes, AroundPieces) {
  // The smallest file shared among threads, and the ones below it; a file of
  // more pieces than threads, whose turns come round again, with a short
  // piece at its end.
  static_assert(17 > Черёд::НаибольшееЧисло, "more pieces than the pipeline has threads");
  std::vector<std::size_t> lengths;
  Around(lengths, SharedBy());
  for (std::size_t at : {17 * РазмерКуска - 8, 17 * РазмерКуска + 13, 19 * РазмерКуска + 4096 + 5})
    lengths.push_back(at);
  CheckAll(lengths);
}

TEST_F(FastModes, OnOneProcessorTheSameBytes) {
  // Held to one processor, a run takes no threads for its pieces and works
  // the whole file on the streams' buffers: the same bytes.
  if (const auto pin = test::CanPinProcessor(); !pin) GTEST_SKIP() << pin.why;
  const unit::OneProcessor pinned;
  ASSERT_TRUE(pinned.held);
  std::vector<std::size_t> lengths;
  Around(lengths, SharedBy(2));
  lengths.push_back(3 * kBuffer + 13);
  CheckAll(lengths);
}

TEST_F(FastModes, WithoutThreadsTheSameBytes) {
  // Thread stacks larger than the address space allows: every thread the
  // run asks for is refused, and it does the same work on its own.
  if (const auto limit = test::CanLimitAddressSpace(); !limit) GTEST_SKIP() << limit.why;
  const std::size_t length = 3 * kBuffer + 13;
  Prepare(length);
  rlimit stack{}, space{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
  ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
  rlimit huge_stack = stack, small_space = space;
  huge_stack.rlim_cur = rlim_t{2} << 30;
  small_space.rlim_cur = rlim_t{3} << 29;
  if (setrlimit(RLIMIT_STACK, &huge_stack) != 0 || setrlimit(RLIMIT_AS, &small_space) != 0)
    GTEST_SKIP() << "limits cannot be set here";
  for (const Pass& p : kPasses) Check(p, length, /*imitation=*/true);
  setrlimit(RLIMIT_AS, &space);
  setrlimit(RLIMIT_STACK, &stack);
}

// ------------------------------------------------ in-process, the pieces

// A run that encrypts (its insert takes the input) or decrypts.
Прогон Direction(bool encrypt) {
  Прогон прогон;
  прогон.зашифровать = encrypt;
  return прогон;
}

TEST(FastModesParts, CounterStepsAheadAsOneStepAtATime) {
  // S2 near its end-around carry, 0xFFFFFFFF and 0 among them.
  const Слово starts[] = {0,          1,          0x01010103, 0xFEFEFEFA, 0xFEFEFEFB,
                          0xFEFEFEFC, 0xFEFEFEFD, 0xFFFFFFFE, 0xFFFFFFFF, 0x89ABCDEF};
  for (Слово start : starts) {
    Слово S1 = ~start, S2 = start;
    for (std::uint64_t n = 1; n <= 600; ++n) {
      ШагСчётчика(S1, S2);
      Слово a = ~start, b = start;
      ШагиСчётчика(a, b, n);
      ASSERT_EQ(a, S1) << std::hex << start << " after " << std::dec << n;
      ASSERT_EQ(b, S2) << std::hex << start << " after " << std::dec << n;
    }
  }
  // Far ahead, past a whole period of 2^32 - 1 steps of S2.
  Слово a = 5, b = 0xFEFEFEFB;
  ШагиСчётчика(a, b, 0);
  EXPECT_EQ(b, 0xFEFEFEFBu);
  ШагиСчётчика(a, b, 0xFFFFFFFFull + 1);
  Слово c = 5, d = 0xFEFEFEFB;
  ШагСчётчика(c, d);
  EXPECT_EQ(b, d);
  EXPECT_EQ(a, static_cast<Слово>(5 + 0x01010101ull * (0xFFFFFFFFull + 1)));
}

TEST(FastModesParts, ImitationBesideTakesAnyCutOfThePlaintext) {
  // However the plaintext arrives, in whole blocks, the value is the chain
  // over it; the thread starts once a piece is full.
  const std::string key = test::RandomBytes(32, 3), table = test::RandomBytes(128, 4);
  const std::string data = test::RandomBytes(5 * kBuffer + 8 * 1000 + 5, 5);
  const std::uint64_t want = ref::Imitation(key, table, data);
  const std::uint64_t want_short = ref::Imitation(key, table, data.substr(0, 21));
  ref::Load(key, table);
  ПодготовитьЯдро();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t cut : {std::size_t{8}, std::size_t{8 * 777}, kBuffer, kBuffer + 8}) {
    SCOPED_TRACE(cut);
    ИмитовставкаРядом beside(Direction(true));
    std::size_t off = 0, whole = data.size() / 8 * 8;
    for (; off < whole; off += std::min(cut, whole - off))
      beside.Добавить(bytes + off, std::min(cut, whole - off));
    beside.Добавить(bytes + off, data.size() - off);
    EXPECT_EQ(beside.Длина(), data.size());
    EXPECT_EQ(beside.Итог(), want);
  }
  ИмитовставкаРядом small(Direction(false));  // a short plaintext: the last piece only
  small.Добавить(bytes, 16);
  small.Добавить(bytes + 16, 5);
  EXPECT_EQ(small.Итог(), want_short);
  ИмитовставкаРядом empty(Direction(true));
  EXPECT_EQ(empty.Итог(), 0u);
  // A failed run stops the thread with pieces still waiting.
  ИмитовставкаРядом stopped(Direction(true));
  stopped.Добавить(bytes, 4 * kBuffer);
  stopped.Остановить();
}

TEST(FastModesParts, ImitationOfAFileIsTheChainOverItsBytes) {
  // The pass over a file (the peers' benchmark uses it), across refills and
  // with a short last piece, and of an empty file.
  const std::string key = test::RandomBytes(32, 6), table = test::ReadFile(test::Table("tc26_z"));
  test::TempDir dir;
  ref::Load(key, table);
  ПодготовитьЯдро();
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, 3 * kBuffer + 5}) {
    SCOPED_TRACE(size);
    const std::string data = test::RandomBytes(size, 7);
    test::WriteFile(dir / "f", data);
    const std::uint64_t want = ref::Imitation(key, table, data);
    ref::Load(key, table);
    ПодготовитьЯдро();
    EXPECT_EQ(Имитовставка(unit::Utf16((dir / "f").string()).c_str()), want);
  }
}

}  // namespace
