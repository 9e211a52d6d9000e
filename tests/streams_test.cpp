// The file services: name lookup, the buffered input stream and the buffered
// output stream, over real files, directories and devices.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "services/files.h"
#include "tests/support.h"
#include "tests/unit_support.h"

namespace {

namespace fs = std::filesystem;

// Closes an output stream and puts its file in the output's place, as the
// run phase does after a complete run.
bool Close(Писать::ОписаниеПотока*& stream) {
  return Писать::Закрыть(stream) && ОС::ПоместитьВывод();
}

std::u16string Name(const fs::path& path) {
  return unit::Utf16(path.string());
}

class Streams : public ::testing::Test {
 protected:
  // A file of `size` pseudo-random bytes.
  std::string Make(const std::string& name, std::size_t size) {
    std::string bytes = test::RandomBytes(size, static_cast<std::uint32_t>(size) + 1);
    test::WriteFile(dir_ / name, bytes);
    return bytes;
  }
  std::u16string Path(const std::string& name) const { return Name(dir_ / name); }

  test::TempDir dir_;
};

// ---------------------------------------------------------------- reading

TEST_F(Streams, ReadsFileInOrderThenZeros) {
  // Reads the file `chunk` bytes at a time until one chunk past its end; the
  // stream must deliver the file, then zeros, and be at its end exactly once
  // the last byte has been handed out.
  constexpr std::size_t B = РазмерБуфера;
  const struct {
    std::size_t size, chunk;
  } cases[] = {{0, 8},
               {1, 8},
               {7, 8},
               {8, 8},
               {10, 8},
               {10, 3},
               {4095, 8},
               {4096, 1},
               {4096, 8},
               {4097, 1},
               {4097, 4096},
               {4097, 5000},
               {8192, 8},
               {8193, 7},
               {10000, 8},
               {B - 1, 8},
               {B, 8},
               {B + 1, 4096},
               {B + 1, B + 5000},
               {2 * B + 7, B},
               {2 * B, 3}};
  constexpr std::size_t kGuard = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", chunk " + std::to_string(c.chunk));
    const std::string bytes = Make("in", c.size);
    Читать::ОписаниеПотока* stream = Читать::Открыть(Path("in").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Читать::Конец(stream), c.size == 0);
    EXPECT_EQ(stream->фпозиция, 0u);

    std::size_t pos = 0;
    while (pos < c.size + c.chunk) {
      std::vector<std::uint8_t> got(c.chunk + kGuard, 0xA5);
      Читать::Ячейки(stream, got.data(), c.chunk);

      std::vector<std::uint8_t> want(c.chunk + kGuard, 0xA5);
      for (std::size_t i = 0; i < c.chunk; ++i)
        want[i] = pos + i < c.size ? static_cast<std::uint8_t>(bytes[pos + i]) : 0;
      pos += c.chunk;
      ASSERT_EQ(got, want) << "after " << pos << " bytes";
      ASSERT_EQ(Читать::Конец(stream), pos >= c.size) << "after " << pos << " bytes";
      ASSERT_EQ(stream->фпозиция, std::min(pos, c.size)) << "after " << pos << " bytes";
    }
    EXPECT_FALSE(stream->сбой);
    Читать::Закрыть(stream);
    EXPECT_EQ(stream, nullptr);
  }
}

TEST_F(Streams, ZeroBytesLeaveDestinationAndStreamAlone) {
  const std::string bytes = Make("in", 3);
  Читать::ОписаниеПотока* stream = Читать::Открыть(Path("in").c_str());
  ASSERT_NE(stream, nullptr);
  std::uint8_t got[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  Читать::Ячейки(stream, got, 0);
  EXPECT_EQ(got[0], 0xA5);
  EXPECT_EQ(stream->фпозиция, 0u);
  Читать::Ячейки(stream, got, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), bytes);
  EXPECT_EQ(got[3], 0xA5);
  Читать::Закрыть(stream);
}

TEST_F(Streams, WindowAgreesWithSingleBytes) {
  // Runs taken straight from the buffer, mixed with Ячейки, give the file in
  // order; the window is empty only at the end of the file.
  // Past the first refill.
  const std::string bytes = Make("in", РазмерБуфера + 10000);
  Читать::ОписаниеПотока* stream = Читать::Открыть(Path("in").c_str());
  ASSERT_NE(stream, nullptr);
  std::string got;
  const std::size_t takes[] = {1, 1000, 5000, 3, 4096, 7};
  for (std::size_t round = 0; !Читать::Конец(stream); ++round) {
    ASSERT_LT(round, 2000u);
    if (round % 3 == 2) {
      char b[3];
      Читать::Ячейки(stream, b, 3);
      got.append(b, std::min<std::size_t>(3, bytes.size() - got.size()));
      continue;
    }
    std::size_t available = 0;
    const std::uint8_t* window = Читать::Окно(stream, available);
    ASSERT_GT(available, 0u);
    std::size_t n = std::min(available, takes[round % std::size(takes)]);
    got.append(reinterpret_cast<const char*>(window), n);
    Читать::Взять(stream, n);
    ASSERT_EQ(stream->фпозиция, got.size());
  }
  EXPECT_EQ(got, bytes);
  std::size_t available = 1;
  Читать::Окно(stream, available);
  EXPECT_EQ(available, 0u);
  Читать::Закрыть(stream);
}

TEST_F(Streams, SizeOfNames) {
  Make("empty", 0);
  Make("ten", 10);
  Make("big", 4097);
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(Файл::Размер(Path("empty").c_str()), 0);
  EXPECT_EQ(Файл::Размер(Path("ten").c_str()), 10);
  EXPECT_EQ(Файл::Размер(Path("big").c_str()), 4097);
  EXPECT_NE(Файл::Размер(Path("sub").c_str()), -1);  // directories are found
  EXPECT_EQ(Файл::Размер(Path("missing").c_str()), -1);
  EXPECT_EQ(Файл::Размер(Path("missing/ten").c_str()), -1);
  EXPECT_EQ(Файл::Размер(Path("ten/x").c_str()), -1);
}

TEST_F(Streams, SizeIsSixtyFourBits) {
  // A sparse file beyond 4 GiB: no bytes on disk, the full size reported.
  const fs::path big = dir_ / "sparse";
  test::WriteFile(big, "");
  std::error_code error;
  fs::resize_file(big, (std::uintmax_t{1} << 32) + 5, error);
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  EXPECT_EQ(Файл::Размер(Name(big).c_str()), (std::int64_t{1} << 32) + 5);
}

TEST_F(Streams, OpensOnlyRegularFilesForReading) {
  fs::create_directory(dir_ / "sub");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // None of these may give a stream; the FIFO must not block the open.
  for (const std::u16string& name : {Path("sub"), Path("missing"), Path("fifo"),
                                     std::u16string(u"/dev/null"), std::u16string(u"")}) {
    SCOPED_TRACE(unit::Utf8(name));
    EXPECT_EQ(Читать::Открыть(name.c_str()), nullptr);
  }
}

TEST_F(Streams, ReadingRefusedWhileFileIsWritten) {
  Make("f", 10);
  Писать::ОписаниеПотока* out = Писать::Открыть({Path("f").c_str()});
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Читать::Открыть(Path("f").c_str()), nullptr);
  EXPECT_TRUE(Close(out));
  Читать::ОписаниеПотока* in = Читать::Открыть(Path("f").c_str());
  EXPECT_NE(in, nullptr);
  if (in != nullptr) Читать::Закрыть(in);
}

// ---------------------------------------------------------------- writing

// An existing file stays as it was until the new one is put in its place;
// a new file abandoned, or closed after a failure, leaves nothing.
TEST_F(Streams, AnExistingFileStaysUntilTheNewOneIsPut) {
  const std::string old = Make("out", 5000);
  Писать::ОписаниеПотока* stream = Писать::Открыть({Path("out").c_str()});
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->фпозиция, 0u);
  Писать::Ячейки(stream, "abc", 3);
  EXPECT_TRUE(Писать::Закрыть(stream));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(test::ReadFile(dir_ / "out"), old);
  EXPECT_TRUE(ОС::ПоместитьВывод());
  EXPECT_EQ(test::ReadFile(dir_ / "out"), "abc");

  stream = Писать::Открыть({Path("out").c_str()});
  ASSERT_NE(stream, nullptr);
  Писать::Ячейки(stream, "def", 3);
  Писать::Отменить(stream);
  EXPECT_EQ(test::ReadFile(dir_ / "out"), "abc");
  stream = Писать::Открыть({Path("new").c_str()});
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_TRUE(Писать::Закрыть(stream));
  ОС::ОтброситьВывод();
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(Streams, AppendedBytesReachTheFileInOrder) {
  constexpr std::size_t B = РазмерБуфера;
  const struct {
    std::size_t size, chunk;
  } cases[] = {{0, 8},     {1, 1},    {8, 8},    {4095, 8},     {4096, 8},  {4096, 4096},
               {4097, 8},  {4097, 1}, {8192, 8}, {8193, 7},     {20000, 8}, {20000, 9000},
               {B - 1, 8}, {B, 8},    {B, B},    {B + 1, 4096}, {B + 1, 3}, {2 * B + 3, B - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", chunk " + std::to_string(c.chunk));
    const std::string bytes = test::RandomBytes(c.size, static_cast<std::uint32_t>(c.size));
    Писать::ОписаниеПотока* stream = Писать::Открыть({Path("out").c_str()});
    ASSERT_NE(stream, nullptr);
    for (std::size_t pos = 0; pos < c.size; pos += c.chunk) {
      std::size_t n = std::min(c.chunk, c.size - pos);
      Писать::Ячейки(stream, bytes.data() + pos, n);
      ASSERT_EQ(stream->фпозиция, pos + n);
    }
    Писать::Ячейки(stream, bytes.data(), 0);
    EXPECT_EQ(stream->фпозиция, c.size);
    EXPECT_TRUE(Close(stream));
    EXPECT_EQ(test::ReadFile(dir_ / "out"), bytes);
  }
}

TEST_F(Streams, PlacedBytesAgreeWithAppendedOnes) {
  // Runs written straight into the buffer, mixed with Ячейки, past a flush.
  const std::string bytes = test::RandomBytes(РазмерБуфера + 15000, 7);
  Писать::ОписаниеПотока* stream = Писать::Открыть({Path("out").c_str()});
  ASSERT_NE(stream, nullptr);
  const std::size_t runs[] = {5, 4091, 1, 4096, 3000, 8};
  std::size_t pos = 0;
  for (std::size_t round = 0; pos < bytes.size(); ++round) {
    std::size_t n = std::min(runs[round % std::size(runs)], bytes.size() - pos);
    if (round % 2 == 1) {
      Писать::Ячейки(stream, bytes.data() + pos, n);
    } else {
      std::size_t room = 0;
      std::uint8_t* place = Писать::Место(stream, room);
      ASSERT_GT(room, 0u);
      n = std::min(n, room);
      std::copy_n(bytes.data() + pos, n, place);
      Писать::Записано(stream, n);
    }
    pos += n;
    ASSERT_EQ(stream->фпозиция, pos);
  }
  EXPECT_TRUE(Close(stream));
  EXPECT_EQ(test::ReadFile(dir_ / "out"), bytes);
}

TEST_F(Streams, StraightReadsDeliverTheFileThenFewer) {
  // A stream opened to be read straight reads nothing by itself: pieces of
  // `chunk` bytes give the file in order, a short count at its end, then 0.
  const struct {
    std::size_t size, chunk;
  } cases[] = {{0, 8}, {5, 8}, {8, 8}, {20000, 4096}, {РазмерБуфера + 3, 1 << 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", chunk " + std::to_string(c.chunk));
    const std::string bytes = Make("in", c.size);
    Читать::ОписаниеПотока* stream = Читать::Открыть(Path("in").c_str(), /*прямо=*/true);
    ASSERT_NE(stream, nullptr);
    std::string got;
    std::vector<std::uint8_t> piece(c.chunk);
    for (std::size_t n = c.chunk; n == c.chunk;) {
      n = Читать::Прямо(stream, piece.data(), c.chunk);
      ASSERT_EQ(n, std::min(c.chunk, c.size - got.size()));
      got.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(stream->фпозиция, got.size());
    }
    EXPECT_EQ(Читать::Прямо(stream, piece.data(), c.chunk), 0u);
    EXPECT_FALSE(stream->сбой);
    EXPECT_TRUE(got == bytes);
    Читать::Закрыть(stream);
  }
}

TEST_F(Streams, AMarkedFailureReadsNothingMore) {
  // A read that its caller found wrong fails the stream as a failed read
  // does: a straight stream reads nothing more, a buffered one stands at its
  // end from its next refill, the bytes before it still counted.
  Make("in", 3 * РазмерБуфера);
  Читать::ОписаниеПотока* straight = Читать::Открыть(Path("in").c_str(), /*прямо=*/true);
  ASSERT_NE(straight, nullptr);
  std::vector<std::uint8_t> piece(4096);
  ASSERT_EQ(Читать::Прямо(straight, piece.data(), piece.size()), piece.size());
  Читать::ОтметитьСбой(straight);
  EXPECT_EQ(Читать::Прямо(straight, piece.data(), piece.size()), 0u);
  EXPECT_TRUE(straight->сбой);
  EXPECT_EQ(straight->фпозиция, piece.size());
  Читать::Закрыть(straight);

  Читать::ОписаниеПотока* buffered = Читать::Открыть(Path("in").c_str());
  ASSERT_NE(buffered, nullptr);
  std::size_t available = 0;
  Читать::Окно(buffered, available);
  ASSERT_GT(available, 0u);
  Читать::ОтметитьСбой(buffered);
  Читать::Взять(buffered, available);
  EXPECT_TRUE(Читать::Конец(buffered));
  EXPECT_TRUE(buffered->сбой);
  EXPECT_EQ(buffered->фпозиция, available);
  Читать::Закрыть(buffered);
}

TEST_F(Streams, StraightWritesFollowTheBufferedBytes) {
  // Bytes appended to the buffer, then runs written straight, then more
  // appended: the file has them in that order.
  const std::string bytes = test::RandomBytes(3 * РазмерБуфера, 9);
  Писать::ОписаниеПотока* stream = Писать::Открыть({Path("out").c_str()});
  ASSERT_NE(stream, nullptr);
  const std::size_t runs[] = {13, 1 << 18, 4096, РазмерБуфера + 5, 1};
  std::size_t pos = 0;
  for (std::size_t round = 0; pos < bytes.size(); ++round) {
    std::size_t n = std::min(runs[round % std::size(runs)], bytes.size() - pos);
    if (round % 2 == 0)
      Писать::Ячейки(stream, bytes.data() + pos, n);
    else
      Писать::Прямо(stream, bytes.data() + pos, n);
    pos += n;
    ASSERT_EQ(stream->фпозиция, pos);
  }
  EXPECT_TRUE(Close(stream));
  EXPECT_TRUE(test::ReadFile(dir_ / "out") == bytes);
}

TEST_F(Streams, WritingRefusedWhereNoFileCanBe) {
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(Писать::Открыть({Path("missing/out").c_str()}), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(Писать::Открыть({Path("sub").c_str()}), nullptr);
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
}

TEST_F(Streams, FileHeldForReadingCannotBeWritten) {
  const std::string bytes = Make("f", 5000);
  Читать::ОписаниеПотока* in = Читать::Открыть(Path("f").c_str());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(Писать::Открыть({Path("f").c_str()}), nullptr);
  EXPECT_EQ(test::ReadFile(dir_ / "f"), bytes);
  // A hard link is the same file.
  fs::create_hard_link(dir_ / "f", dir_ / "link");
  EXPECT_EQ(Писать::Открыть({Path("link").c_str()}), nullptr);
  // The stream still reads the untouched file.
  std::string got(bytes.size(), '\0');
  Читать::Ячейки(in, got.data(), got.size());
  EXPECT_EQ(got, bytes);
  Читать::Закрыть(in);
  EXPECT_EQ(test::ReadFile(dir_ / "f"), bytes);

  // Closing the input stream releases the file.
  Писать::ОписаниеПотока* out = Писать::Открыть({Path("f").c_str()});
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(Close(out));
  EXPECT_EQ(fs::file_size(dir_ / "f"), 0u);
}

TEST_F(Streams, FileHeldForWritingCannotBeWrittenAgain) {
  Make("f", 10);
  Писать::ОписаниеПотока* first = Писать::Открыть({Path("f").c_str()});
  ASSERT_NE(first, nullptr);
  Писать::Ячейки(first, "abc", 3);
  EXPECT_EQ(Писать::Открыть({Path("f").c_str()}), nullptr);
  EXPECT_TRUE(Close(first));
  EXPECT_EQ(test::ReadFile(dir_ / "f"), "abc");
}

TEST_F(Streams, CloseReportsFailedWrites) {
  // /dev/full refuses every write: at close, or at a flush on the way.
  for (std::size_t size :
       {std::size_t{1}, std::size_t{4097}, РазмерБуфера, РазмерБуфера + 1, 2 * РазмерБуфера + 10}) {
    SCOPED_TRACE(size);
    Писать::ОписаниеПотока* stream = Писать::Открыть({u"/dev/full"});
    ASSERT_NE(stream, nullptr);
    const std::string bytes(size, 'x');
    Писать::Ячейки(stream, bytes.data(), bytes.size());
    EXPECT_FALSE(Close(stream));
    EXPECT_EQ(stream, nullptr);
  }
  // A device that takes the bytes is no failure.
  Писать::ОписаниеПотока* stream = Писать::Открыть({u"/dev/null"});
  ASSERT_NE(stream, nullptr);
  Писать::Ячейки(stream, "abc", 3);
  EXPECT_TRUE(Close(stream));
}

// Run in a child: a file size limit makes the kernel refuse the writes past
// 5000 bytes. Reports the close's result and the file's length on stderr
// (-1: no file).
[[noreturn]] void WriteBeyondSizeLimit(const std::string& name) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{5000, 5000};
  setrlimit(RLIMIT_FSIZE, &limit);
  Писать::ОписаниеПотока* stream = Писать::Открыть({unit::Utf16(name).c_str()});
  if (stream == nullptr) {
    std::fprintf(stderr, "open failed\n");
    std::_Exit(2);
  }
  const std::string bytes(12000, 'x');
  Писать::Ячейки(stream, bytes.data(), bytes.size());
  bool closed = Close(stream);
  std::fprintf(stderr, "closed=%d size=%jd\n", closed ? 1 : 0,
               fs::exists(name) ? static_cast<std::intmax_t>(fs::file_size(name)) : -1);
  std::_Exit(0);
}

TEST_F(Streams, FailedWriteLeavesNoPartialFile) {
  // The stream must report the refused write and leave no partly written
  // file: a new one is not made, one written in place (of two links) is
  // left empty.
  EXPECT_EXIT(WriteBeyondSizeLimit((dir_ / "out").string()), ::testing::ExitedWithCode(0),
              "closed=0 size=-1");
  Make("linked", 10);
  fs::create_hard_link(dir_ / "linked", dir_ / "other");
  EXPECT_EXIT(WriteBeyondSizeLimit((dir_ / "linked").string()), ::testing::ExitedWithCode(0),
              "closed=0 size=0");
}

}  // namespace
