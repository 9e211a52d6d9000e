// The line of progress: its text for a table of counts, totals and times,
// and the line on the standard error as the OS layer draws and erases it.
#include "services/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "os/calls.h"
#include "os/os.h"
#include "tests/support.h"

namespace {

constexpr std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
constexpr std::uint64_t kUnknown = Прогресс::Неизвестно;

std::string Line(std::uint64_t done, std::uint64_t total, std::uint64_t ms) {
  char text[ОС::НаибольшаяСтрока];
  const std::size_t n = Прогресс::Строка(text, done, total, ms, ОС::НаибольшаяСтрока);
  EXPECT_LE(n, ОС::НаибольшаяСтрока);
  return std::string(text, n);
}

// Percent and time left cut and rounded the way they read, every unit of
// the bytes and the speed, and a total that is unknown (or that a stream
// reported as 0, or that the output outgrew) shown as bytes and speed alone.
TEST(ProgressLine, FieldsForEachKindOfRun) {
  struct Case {
    std::uint64_t done, total, ms;
    const char* line;
  };
  const Case cases[] = {
      {1536 * MiB, 6 * GiB, 3000, " 25%  1.5 GiB / 6.0 GiB  512.0 MiB/s  0:09 left"},
      {GiB / 2, GiB, 2000, " 50%  512.0 MiB / 1.0 GiB  256.0 MiB/s  0:02 left"},
      {0, GiB, 1000, "  0%  0 B / 1.0 GiB  0 B/s  --:-- left"},
      {GiB, GiB, 1000, "100%  1.0 GiB / 1.0 GiB  1.0 GiB/s  0:00 left"},
      // Half a second left reads as one; tenths are cut, never rounded up to
      // 1024.0 of a unit.
      {3 * MiB, 3 * MiB + MiB / 2, 3000, " 85%  3.0 MiB / 3.5 MiB  1.0 MiB/s  0:01 left"},
      {1023, 2047, 1000, " 49%  1023 B / 1.9 KiB  1023 B/s  0:02 left"},
      {MiB - 1, 2 * MiB, 1000, " 49%  1023.9 KiB / 2.0 MiB  1023.9 KiB/s  0:02 left"},
      {MiB, 10 * GiB, 1000, "  0%  1.0 MiB / 10.0 GiB  1.0 MiB/s  2:50:39 left"},
      {3 * 1024 * GiB, 1024 * 1024 * GiB, 1000, "  0%  3.0 TiB / 1.0 PiB  3.0 TiB/s  5:41 left"},
      {8 * KiB, UINT64_MAX - 1, 1000, "  0%  8.0 KiB / 15.9 EiB  8.0 KiB/s  --:-- left"},
      {1536 * MiB, kUnknown, 2000, "1.5 GiB  768.0 MiB/s"},
      {0, kUnknown, 1000, "0 B  0 B/s"},
      {3 * MiB, 0, 1500, "3.0 MiB  2.0 MiB/s"},
      {3 * MiB, MiB, 1000, "3.0 MiB  3.0 MiB/s"},
      {UINT64_MAX - 1, kUnknown, 1, "15.9 EiB  15.9 EiB/s"},
      {5, kUnknown, 0, "5 B  0 B/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = Line(c.done, c.total, c.ms);
    EXPECT_EQ(line, c.line);
    for (char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "not printable ASCII";
  }
}

// A narrower line leaves out the speed, then the total, then the time left,
// each at the first width it no longer fits; below 19 characters (a terminal
// of 20 columns) there is none.
TEST(ProgressLine, FewerFieldsWhenNarrower) {
  struct Case {
    std::uint64_t total;
    std::size_t width;
    const char* line;
  };
  const Case cases[] = {
      {6 * GiB, 47, " 25%  1.5 GiB / 6.0 GiB  512.0 MiB/s  0:09 left"},
      {6 * GiB, 46, " 25%  1.5 GiB / 6.0 GiB  0:09 left"},
      {6 * GiB, 34, " 25%  1.5 GiB / 6.0 GiB  0:09 left"},
      {6 * GiB, 33, " 25%  1.5 GiB  0:09 left"},
      {6 * GiB, 23, " 25%  1.5 GiB"},
      {6 * GiB, 19, " 25%  1.5 GiB"},
      {6 * GiB, 18, ""},
      {kUnknown, 20, "1.5 GiB  512.0 MiB/s"},
      {kUnknown, 19, "1.5 GiB"},
      {kUnknown, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " characters");
    char text[ОС::НаибольшаяСтрока];
    const std::size_t n = Прогресс::Строка(text, 1536 * MiB, c.total, 3000, c.width);
    EXPECT_EQ(std::string(text, n), c.line);
  }
}

// Every write of the OS layer to the standard output and error, in order.
std::vector<std::pair<int, std::string>> g_writes;
ssize_t Recording(int fd, const void* buffer, size_t size) {
  if (fd != 1 && fd != 2) return ::write(fd, buffer, size);
  g_writes.emplace_back(fd, std::string(static_cast<const char*>(buffer), size));
  return static_cast<ssize_t>(size);
}

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}

// Each drawing begins at the start of the line and blanks what the one
// before had beyond it; the first byte of console text comes only after the
// line has been blanked, and nothing is drawn after that.
TEST(ProgressLine, DrawnOverItselfAndErasedBeforeConsoleText) {
  g_writes.clear();
  ASSERT_TRUE(ОС::Заменить("write", &Recording));
  ОС::ОткрытьСтроку();
  ОС::ПоказатьСтроку("12345", 5);
  ОС::ПоказатьСтроку("123", 3);
  const std::string wide(ОС::НаибольшаяСтрока + 20, 'w');
  ОС::ПоказатьСтроку(wide.data(), wide.size());
  ОС::ПисатьНаВывод('x');
  ОС::ПоказатьСтроку("abc", 3);
  ОС::СтеретьСтроку();
  ОС::ПисатьНаВывод('y');
  ОС::ВосстановитьВызовы();
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "\r12345"},
      {2, "\r123  "},
      {2, "\r" + std::string(ОС::НаибольшаяСтрока, 'w')},
      {2, "\r" + Blanks(ОС::НаибольшаяСтрока) + "\r"},
      {1, "x"},
      {1, "y"},
  };
  EXPECT_EQ(g_writes, expected);
}

int NotATerminal(int) {
  errno = ENOTTY;
  return 0;
}

// Where the standard error is no terminal nothing is started: no record, no
// thread, and the stream's calls with the null do nothing.
TEST(ProgressLine, NothingWithoutATerminal) {
  ASSERT_TRUE(ОС::Заменить("isatty", &NotATerminal));
  Прогресс::Показ* показ = Прогресс::Начать(GiB);
  ОС::ВосстановитьВызовы();
  EXPECT_EQ(показ, nullptr);
  Прогресс::Добавить(показ, 8);
  Прогресс::Окончить(показ);
  EXPECT_EQ(показ, nullptr);
}

int ATerminal(int) {
  return 1;
}

// The nothrow allocation of this thread that fails, from 1 (0: none), and
// how many came.
thread_local int g_failing = 0;
thread_local int g_allocations = 0;

// Without memory for its record or its thread the line is simply not
// there: no record, and the run goes on. With both it starts, and stops at
// once.
TEST(ProgressLine, NoMemoryNoLine) {
  if (test::kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer's allocator cannot be replaced";
  ASSERT_TRUE(ОС::Заменить("isatty", &ATerminal));
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "no record" : "no thread");
    g_failing = failing;
    g_allocations = 0;
    Прогресс::Показ* показ = Прогресс::Начать(GiB);
    g_failing = 0;
    EXPECT_GE(g_allocations, failing);
    EXPECT_EQ(показ, nullptr);
  }
  Прогресс::Показ* показ = Прогресс::Начать(GiB);
  ОС::ВосстановитьВызовы();
  EXPECT_NE(показ, nullptr);
  Прогресс::Окончить(показ);
  EXPECT_EQ(показ, nullptr);
}

}  // namespace

// ThreadSanitizer defines these forms itself: the test cannot replace them.
#if !defined(GOST89_TEST_TSAN)
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_failing != 0 && ++g_allocations == g_failing) return nullptr;
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
#endif
