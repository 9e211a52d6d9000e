// The hand-offs between threads: the turns that keep the pieces of several
// threads in order.
#include "services/helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(Turns, PiecesPassInOrderWhateverTheThreads) {
  // Thread k has pieces k, k + n, …; each records its piece in its turn,
  // after a pause that differs from piece to piece. In the slow round some
  // turns are held longer than a waiter spins, so that the next ones sleep
  // and must be woken.
  for (bool slow : {false, true})
    for (std::size_t n = 1; n <= Черёд::НаибольшееЧисло; ++n) {
      SCOPED_TRACE(testing::Message() << n << " threads, slow " << slow);
      constexpr std::uint64_t kPieces = 203;
      Черёд turns(n);
      std::vector<std::uint64_t> seen;
      auto work = [&](std::size_t k) {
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
