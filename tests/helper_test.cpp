// The hand-offs between threads: the helpers that take one piece of work at
// a time, and the turns that keep the pieces of several threads in order.
#include "services/helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

// With `on`, the calling thread and each that joins run on the first
// processor that the process may use, until it goes (where the system lets
// it choose; elsewhere nothing changes).
class OneProcessor {
 public:
  explicit OneProcessor(bool on) : saved_(on ? test::Processors() : std::vector<int>{}) {
    if (!saved_.empty()) Join();
  }
  ~OneProcessor() {
    if (!saved_.empty()) test::RunOn(saved_);
  }
  void Join() const {
    if (saved_.empty()) return;
    ASSERT_TRUE(test::RunOn({saved_[0]}));
  }

 private:
  std::vector<int> saved_;
};

// Each piece of work handed over runs once, on the helper, and is done when
// Дождаться returns; a helper that goes with work under way finishes it
// first, and so does one handed its last work. Several helpers at once,
// made one by one and together, each with a count of its own.
TEST(Helpers, EachPieceRunsOnceAndIsDoneWhenTakenBack) {
  // Adds its round times its weight, and notes the thread it ran on.
  struct Count {
    explicit Count(std::uint64_t w) : weight(w) {}
    std::uint64_t weight;
    mutable std::uint64_t rounds = 0, sum = 0;
    mutable std::thread::id where;
    void operator()() const {
      sum += ++rounds * weight;
      where = std::this_thread::get_id();
    }
  };
  constexpr std::uint64_t kRounds = 300;
  const Count counts[] = {Count(1), Count(2), Count(3), Count(4)};
  Помощник* together[2] = {};
  ASSERT_EQ(Помощник::Новые(together, std::size(together)), std::size(together));
  std::vector<Помощник*> helpers(std::begin(together), std::end(together));
  while (helpers.size() < std::size(counts)) {
    helpers.push_back(Помощник::Новый());
    ASSERT_NE(helpers.back(), nullptr);
  }
  for (std::uint64_t round = 1; round <= kRounds; ++round) {
    for (std::size_t k = 0; k < helpers.size(); ++k) helpers[k]->Начать(counts[k]);
    for (Помощник* helper : helpers) helper->Дождаться();
    for (const Count& c : counts) ASSERT_EQ(c.sum, round * (round + 1) / 2 * c.weight);
  }
  for (const Count& c : counts) EXPECT_NE(c.where, std::this_thread::get_id());
  helpers[0]->Начать(counts[0]);
  helpers[1]->НачатьПоследнюю(counts[1]);
  helpers[2]->НачатьПоследнюю(counts[2]);
  helpers[2]->Дождаться();
  EXPECT_EQ(counts[2].rounds, kRounds + 1);
  for (Помощник* helper : helpers) delete helper;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(counts[k].rounds, kRounds + 1);
}

TEST(Turns, PiecesPassInOrderWhateverTheThreads) {
  // Thread k has pieces k, k + n, …; each records its piece in its turn,
  // after a pause that differs from piece to piece. In the slow round some
  // turns are held longer than a waiter spins, so that the next ones sleep
  // and must be woken. In the round on one processor (where the system
  // lets a thread choose) every holder shares its waiter's processor, which
  // then sleeps for every turn.
  for (bool one : {false, true})
    for (bool slow : {false, true})
      for (std::size_t n = 1; n <= Черёд::НаибольшееЧисло; ++n) {
        SCOPED_TRACE(testing::Message() << n << " threads, slow " << slow << ", one " << one);
        constexpr std::uint64_t kPieces = 203;
        Черёд turns(n);
        std::vector<std::uint64_t> seen;
        const OneProcessor pinned(one);
        auto work = [&](std::size_t k) {
          if (one) pinned.Join();
          for (std::uint64_t piece = k; piece < kPieces; piece += n) {
            if (piece % 7 == k % 3) std::this_thread::yield();
            turns.Ждать(piece);
            seen.push_back(piece);
            if (slow && piece % 41 == 5) std::this_thread::sleep_for(std::chrono::milliseconds(4));
            turns.Передать(piece);
          }
        };
        std::vector<std::thread> threads;
        for (std::size_t k = 1; k < n; ++k) threads.emplace_back(work, k);
        work(0);
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(seen.size(), kPieces);
        for (std::uint64_t i = 0; i < kPieces; ++i) ASSERT_EQ(seen[i], i);
      }
}

}  // namespace
