// A 5 GiB file through the gamma mode and back with the real binary: sizes
// and counts past 2^31 and 2^32 bytes are handled, the ciphertext is exact
// where it is sampled (on both sides of each of those limits and at the
// end), decryption restores every byte, and the run's memory does not grow
// with the file: its peak is that of a run over a few megabytes. The input is
// sparse; the test needs room for two 5 GiB outputs. Labelled `large`.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cipher/kernel.h"
#include "modes/paths.h"
#include "tests/cli_common.h"

namespace {

namespace fs = std::filesystem;
using cli::Args;

constexpr std::uint64_t kSize = (std::uint64_t{5} << 30) + 3;  // a short last block
constexpr std::uint64_t kSync = 0x8899AABBCCDDEEFFull;

Args Gamma(const std::string& in, const std::string& out) {
  return cli::Cat(cli::Names(in, out), {"/Ф", "Г", "/С", "8899AABBCCDDEEFF"});
}

// Bytes `n` at `off` of a file.
std::string Slice(const fs::path& p, std::uint64_t off, std::size_t n) {
  std::string bytes(n, '\0');
  int fd = open(p.c_str(), O_RDONLY);
  ssize_t got = fd >= 0 ? pread(fd, bytes.data(), n, static_cast<off_t>(off)) : -1;
  if (fd >= 0) close(fd);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

void Poke(const fs::path& p, std::uint64_t off, const std::string& bytes) {
  int fd = open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(off)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Whether two files hold the same bytes, read side by side.
bool SameFiles(const fs::path& a, const fs::path& b) {
  int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    ssize_t na = read(fa, ba.data(), ba.size());
    ssize_t nb =
        na > 0 ? read(fb, bb.data(), static_cast<std::size_t>(na)) : read(fb, bb.data(), 1);
    if (na <= 0 || nb <= 0) {
      same = na == 0 && nb == 0;
      break;
    }
    same = na == nb && std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) == 0;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// The shortest run whose pipeline is that of every longer file (its
// threads and its pieces), from 8 MiB up: against it only the length
// differs.
std::uint64_t Baseline(const std::string& key, const std::string& table) {
  ref::Load(key, table);
  ПодготовитьЯдро();
  const РазмерыКонвейера full = ВыбратьКонвейер(UINT64_MAX);
  std::uint64_t size = 8 << 20;
  while (ВыбратьКонвейер(size).нитей != full.нитей || ВыбратьКонвейер(size).кусок != full.кусок)
    size *= 2;
  return size;
}

class Large : public cli::CliFixture {};

TEST_F(Large, FiveGibThroughTheGammaModeAndBack) {
  if (test::kAddressSanitizer) GTEST_SKIP() << "too slow under AddressSanitizer";
  if (test::UnderEmulator()) GTEST_SKIP() << "hours under qemu-user";
  struct statvfs room;
  ASSERT_EQ(statvfs(dir.path().c_str(), &room), 0);
  if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < 2 * kSize + (1u << 30))
    GTEST_SKIP() << "needs " << (2 * kSize >> 30) + 1 << " GiB free in " << dir.path();

  const std::uint64_t baseline = Baseline(key, table);
  Put("small.bin", test::RandomBytes(static_cast<std::size_t>(baseline), 5));
  test::RunResult small = Run(Gamma("small.bin", "small.out"));
  ASSERT_EQ(small.status, 0);

  // Zeros with data around each limit and at the end.
  const fs::path in = dir / "in.bin";
  {
    int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
    close(fd);
  }
  const std::uint64_t marks[] = {0, (std::uint64_t{1} << 31) - 12, (std::uint64_t{1} << 32) - 12,
                                 kSize - 24};
  std::map<std::uint64_t, std::string> plain;  // offset (a multiple of 8) -> 24 bytes
  for (std::uint64_t m : marks) {
    std::string bytes = test::RandomBytes(24, static_cast<std::uint32_t>(m));
    Poke(in, m, bytes);
    const std::uint64_t start = m / 8 * 8;
    plain[start] = Slice(in, start, 32);
  }
  ASSERT_EQ(fs::file_size(in), kSize);

  test::RunResult there = Run(Gamma("in.bin", "enc.bin"));
  EXPECT_EQ(there.out, cli::Done());
  ASSERT_EQ(there.status, 0);
  ASSERT_EQ(fs::file_size(dir / "enc.bin"), kSize);

  // The gamma of block i is E(counter after i + 1 steps from E(S)).
  ref::Load(key, table);
  Блок seed = Зашифрование(kSync);
  Слово low = Младшая(seed), high = Старшая(seed);
  std::uint64_t block = 0;
  for (const auto& [start, bytes] : plain) {
    std::string want;
    for (std::uint64_t b = start / 8; b * 8 < start + bytes.size() && b * 8 < kSize; ++b) {
      for (; block <= b; ++block) ref::CounterStep(low, high);
      Блок gamma = Зашифрование(Соединить(low, high));
      for (std::uint64_t k = 0; k < 8 && b * 8 - start + k < bytes.size(); ++k)
        want += static_cast<char>(bytes[b * 8 - start + k] ^ static_cast<char>(gamma >> (8 * k)));
    }
    SCOPED_TRACE("at " + std::to_string(start));
    EXPECT_EQ(Slice(dir / "enc.bin", start, want.size()), want);
  }

  test::RunResult back = Run(Gamma("enc.bin", "back.bin"));
  EXPECT_EQ(back.out, cli::Done());
  ASSERT_EQ(back.status, 0);
  fs::remove(dir / "enc.bin");
  EXPECT_TRUE(SameFiles(in, dir / "back.bin"));

  // Constant memory: a 5 GiB run needs no more than the baseline's, give
  // or take what the system lends a process.
  std::printf("peak resident memory: %llu MiB run %ld KiB, 5 GiB runs %ld and %ld KiB\n",
              static_cast<unsigned long long>(baseline >> 20), small.peak_kib, there.peak_kib,
              back.peak_kib);
  EXPECT_LE(there.peak_kib, small.peak_kib + 8192);
  EXPECT_LE(back.peak_kib, small.peak_kib + 8192);
}

}  // namespace
