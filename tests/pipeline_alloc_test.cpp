// The pipeline of the parallel modes when memory runs short: whichever one
// of its allocations fails, the run goes on with less (fewer threads, or
// none and the streams' buffers) and writes the same bytes. This executable
// replaces the nothrow forms of operator new, so that the one chosen fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cipher/kernel.h"
#include "modes/driver.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "modes/paths.h"
#include "os/os.h"
#include "services/files.h"
#include "services/helper.h"
#include "tests/cli_common.h"
#include "tests/unit_support.h"

namespace {

// Which allocations a fault counts.
enum class Kind {
  Any,      // every one
  Turn,     // the turns of the reads and of the writes, in that order
  Helper,   // a thread beside the run's own
  Buffers,  // a thread's two buffers of a piece each
};

struct Fault {
  const char* what;
  Kind kind;
  int nth;           // the one of its kind that fails, from 1
  unsigned threads;  // the processors the pipeline needs to come to it
};

// The fault armed on this thread, how many of its kind came, and whether
// one failed; other threads allocate as usual.
thread_local const Fault* armed = nullptr;
thread_local int seen = 0;
thread_local bool failed = false;

[[maybe_unused]] bool Counts(Kind kind, std::size_t size, bool array) {
  switch (kind) {
    case Kind::Any:
      return true;
    case Kind::Turn:
      return !array && size == sizeof(Черёд);
    case Kind::Helper:
      return !array && size == sizeof(Помощник);
    case Kind::Buffers:  // two pieces of 64 KiB and up: more than a stream's buffer here
      return array && size > 2 * (std::size_t{64} << 10);
  }
  return false;
}

// Whether this allocation is the one that fails, or else the throwing
// form's memory, null on its exception, as the library's own nothrow forms.
template <typename Take>
void* Allocate(std::size_t size, bool array, Take take) noexcept {
  if (armed != nullptr && !failed && Counts(armed->kind, size, array) && ++seen == armed->nth) {
    failed = true;
    return nullptr;
  }
  try {
    return take();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// ThreadSanitizer defines these forms itself: the test cannot replace them.
#if !defined(GOST89_TEST_TSAN)
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, false, [n] { return ::operator new(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, true, [n] { return ::operator new[](n); });
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, false, [n, a] { return ::operator new(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, true, [n, a] { return ::operator new[](n, a); });
}
#endif

namespace {

constexpr std::uint64_t kSync = 0x0123456789ABCDEF;

// The smallest file that the pipeline shares among `threads` threads on the
// kernel in use.
std::size_t SharedBy(const std::string& key, const std::string& table, std::size_t threads) {
  ref::Load(key, table);
  ПодготовитьЯдро();
  return static_cast<std::size_t>(НаименьшийОбщий(threads));
}

// The runs whose pieces are shared, on one file that three threads share
// and one block, and so any more: simple replacement, gamma, and gamma with
// feedback decrypting.
class PipelineMemory : public cli::CliFixture {
 protected:
  PipelineMemory() : plain(test::RandomBytes(SharedBy(key, table, 3) + 8, 0x9a11)) {
    Put("in.bin", plain);
  }

  std::u16string Name(const char* name) const { return unit::Utf16((dir / name).string()); }

  // The run of `in` into `out`, with the test's synchro-message.
  static Прогон Run(const std::u16string& in, const std::u16string& out, bool encrypt) {
    Прогон прогон;
    прогон.вход = in.c_str();
    прогон.вывод.имя = out.c_str();
    прогон.зашифровать = encrypt;
    прогон.синхропосылка = static_cast<std::int64_t>(kSync);
    return прогон;
  }

  // The three runs of `in`, each with `fault` armed; ends the process with
  // status 0 when each returned after its allocation failed, 3 when one
  // never came.
  // With `insert` each run has the imitation insert beside it.
  [[noreturn]] void RunFaulted(const Fault& fault, const char* input = "in.bin",
                               bool insert = false) const {
    const std::u16string in = Name(input), ecb = Name("ecb.bin"), gamma = Name("gamma.bin"),
                         cfb = Name("cfb.bin");
    for (int run = 0; run < 3; ++run) {
      ref::Load(key, table);
      ПодготовитьЯдро();
      armed = &fault;
      seen = 0;
      failed = false;
      Прогон прогон = run == 0   ? Run(in, ecb, true)
                      : run == 1 ? Run(in, gamma, true)
                                 : Run(in, cfb, false);
      std::optional<ИмитовставкаРядом> beside;
      if (insert) прогон.имит = &beside.emplace(прогон);
      if (run == 0) ПростаяЗаменаЗ(прогон);
      if (run == 1) Гаммирование(прогон);
      if (run == 2) ГаммированиеСОбратнойСвязью(прогон);
      if (beside) beside->Итог();
      armed = nullptr;
      // The run phase's last step: the new file in the output's place.
      if (!ОС::ПоместитьВывод()) std::_Exit(4);
      if (!failed) std::_Exit(3);
    }
    std::_Exit(0);
  }

  const std::string plain;
};

TEST_F(PipelineMemory, AnyOneAllocationFailingLeavesTheSameBytes) {
  if (test::kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's allocator cannot be replaced";
  if (ОС::Процессоров() < 2) GTEST_SKIP() << "one processor: no pipeline";
  const std::pair<const char*, std::string> outputs[] = {
      {"ecb.bin", ref::Ecb(key, table, plain, true)},
      {"gamma.bin", ref::Gamma(key, table, plain, kSync)},
      {"cfb.bin", ref::Cfb(key, table, plain, kSync, true)},
  };
  // The pipeline's record is the run's first allocation. A fault before the
  // second thread is had, or in a turn, leaves no pipeline; one in the third
  // thread's, a pipeline of two.
  const Fault faults[] = {
      {"the pipeline's record", Kind::Any, 1, 2},
      {"the first thread's buffers", Kind::Buffers, 1, 2},
      {"the second thread's buffers", Kind::Buffers, 2, 2},
      {"the second thread's helper", Kind::Helper, 1, 2},
      {"the third thread's buffers", Kind::Buffers, 3, 3},
      {"the third thread's helper", Kind::Helper, 2, 3},
      {"the read turn", Kind::Turn, 1, 2},
      {"the write turn", Kind::Turn, 2, 2},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    // The pipeline takes a thread for each processor, up to the kernel's
    // need (four and up).
    if (ОС::Процессоров() < fault.threads) continue;
    for (const auto& [out, want] : outputs) std::filesystem::remove(dir / out);
    EXPECT_EXIT(RunFaulted(fault), ::testing::ExitedWithCode(0), "");
    for (const auto& [out, want] : outputs) EXPECT_TRUE(Exists(out) && Get(out) == want) << out;
  }
}

TEST_F(PipelineMemory, BelowThePipelinesSizeNoThreadIsStarted) {
  // A file that the pipeline does not share, one of a few blocks or longer
  // than the streams' buffers, is worked on the run's own thread: no helper
  // is asked for, to read ahead, to write behind or to share the pieces; nor
  // for the insert beside a file too short to share its chain.
  if (test::kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's allocator cannot be replaced";
  const Fault helper{"a helper", Kind::Helper, 1, 1};
  const std::size_t shared = SharedBy(key, table, 2);
  struct Case {
    std::size_t size;
    bool insert;
  };
  std::vector<Case> cases = {{24, false}, {shared - 8, false}, {24, true}, {100 << 10, true}};
  // Longer than the streams' buffers, where the kernel's pipeline starts
  // later than that (the wide kernels; the others share 2 pieces).
  if (3 * РазмерБуфера / 2 < shared) cases.push_back({3 * РазмерБуфера / 2, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.insert ? " with the insert" : ""));
    Put("short.bin", test::RandomBytes(c.size, 0x5407));
    EXPECT_EXIT(RunFaulted(helper, "short.bin", c.insert), ::testing::ExitedWithCode(3), "");
  }
}

}  // namespace
