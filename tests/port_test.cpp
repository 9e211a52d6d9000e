// What the port of the build adds to POSIX, seen from outside the layer: an
// output's blocks reserved before its writes, a FIFO read to its end given a
// wider pipe. Each case skips under a port that does without (the generic
// os/port_posix.cpp), so that the suite runs whole on either.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "os/os.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

// The whole length reserved, the size still 0: a run that fails before its
// first write leaves an empty file, and the reservation of a file system
// that refuses changes nothing (faults_os_test.cpp).
TEST(Port, ReservesAnOutputsBlocksKeepingItsSize) {
  const test::TempDir dir;
  if (const auto reserves = test::PortReserves(dir.path()); !reserves) GTEST_SKIP() << reserves.why;
  constexpr std::uint64_t kSize = 8 << 20;
  const int fd = open((dir / "out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ОС::ЗарезервироватьФ(fd, kSize);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512, kSize);
  close(fd);
}

// An input FIFO is opened with a pipe of 1 MiB, so that its writer runs
// ahead of the reads.
TEST(Port, WidensAnInputFifo) {
  if (const auto widens = test::PortWidensPipes(); !widens) GTEST_SKIP() << widens.why;
  const test::TempDir dir;
  const test::fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Its writer, which opens at once with both ends (as Linux allows), with a
  // byte for the reader's wait.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "x", 1), 1);
  EXPECT_LT(test::PipeCapacity(writer), 1 << 20);
  ОС::Ссылка reader = 0;
  bool stream = false;
  ASSERT_TRUE(ОС::ФДляЧтения(unit::Utf16(fifo.string()).c_str(), reader, &stream));
  EXPECT_TRUE(stream);
  EXPECT_EQ(test::PipeCapacity(writer), 1 << 20);
  EXPECT_TRUE(ОС::ЗакрытьФ(reader));
  close(writer);
}

}  // namespace
