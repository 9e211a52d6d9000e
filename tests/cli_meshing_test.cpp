// Key meshing (/П) through the real binary: how the command line takes the
// switch, and every mode's output and imitation insert with it against the
// plain meshing of tests/meshing_ref.h (which meshing_peers_test holds to the
// OpenSSL GOST engine and libgcrypt), at the lengths around each change of
// key and around the pieces that the parallel modes share out, on all the
// processors and on one, both ways; without /П every byte stays as it was.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modes/driver.h"
#include "tests/cli_common.h"
#include "tests/meshing_ref.h"
#include "tests/unit_support.h"

namespace {

using cli::Args;
using cli::Cat;
using cli::Console;
using cli::Names;
using namespace cli::message;

constexpr std::size_t kKib = ref::mesh::kPeriod;
constexpr std::size_t kPiece = РазмерКуска;
constexpr std::uint64_t kSync = 0xEFCDAB8967452301;
const char kSyncText[] = "EFCDAB8967452301";

// ------------------------------------------------------------- the switch

using CliMeshingSwitch = cli::CliFixture;

// /П takes no value, counts by its first letter, either case, and is
// refused with simple replacement once the whole line is read: before any
// file is looked at, with nothing made or changed.
TEST_F(CliMeshingSwitch, Faults) {
  Put("in.bin", test::RandomBytes(16, 1));
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"/П", "value"}, kOrder},
      {{"/п", "/Ф", "Г", "stray"}, kOrder},
      {{"/К", "/П"}, kOrder},  // a name awaited
      {{"/С", "/п"}, kOrder},
      {{"/Ф", "П", "/П"}, kBadValue},
      {{"/П", "/ф", "п"}, kBadValue},
      {{"/Преобразование", "/Ф", "П", "/Ш", "Р"}, kBadValue},
      // Read after the whole line: a fault further on comes first.
      {{"/Ф", "П", "/П", "/С", "12G4"}, kBadDigit},
      {{"/Ф", "П", "/П", "stray"}, kOrder},
  };
  for (const auto& [tail, message] : cases) {
    SCOPED_TRACE(tail[0] + " " + tail[1]);
    FailsLeavingOutput(Cat(Names(), tail), message);
  }
  // Nothing opened: the refusal is the same with no key, table or input.
  for (const char* missing : {"key.bin", "table.bin", "in.bin"}) {
    Args names = Names("in.bin", "out.bin", "key.bin", "table.bin");
    for (std::string& a : names)
      if (a == missing) a = "absent.bin";
    FailsLeavingOutput(Cat(names, {"/Ф", "П", "/П"}), kBadValue);
  }
}

// Any spelling that starts with the letter, anywhere on the line, meshes.
TEST_F(CliMeshingSwitch, EverySpellingMeshes) {
  const std::string plain = test::RandomBytes(kKib + 9, 3);
  Put("in.bin", plain);
  const std::string want = ref::mesh::Cfb(key, table, plain, 0, false);
  for (const Args& args : {Cat(Names(), {"/п"}), Cat({"/П"}, Names()), Cat(Names(), {"/Пх", "/П"}),
                           Cat(Names(), {"/преобразование", "/Ш", "З"})}) {
    SCOPED_TRACE(args.back());
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, cli::Done());
    EXPECT_TRUE(Get("out.bin") == want);
  }
}

// A name awaited takes no parameter that begins with "/П" or "/п": it is
// the switch, as every switch letter is.
TEST_F(CliMeshingSwitch, SlashThenItsLetterIsASwitchNotAPath) {
  Put("in.bin", test::RandomBytes(16, 2));
  for (const char* waiting : {"/К", "/Т", "/В", "/Х"})
    for (const char* value : {"/Папка/key.bin", "/пусть/key.bin", "/П"}) {
      SCOPED_TRACE(std::string(waiting) + " " + value);
      FailsLeavingOutput(Cat(Names(), {waiting, value}), kOrder);
    }
}

// ---------------------------------------------------------------- the runs

// Around each change of key, around the blocks, and around the two pieces
// from which a file is shared out, with a tail and more keys after them.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths = {0,    1,    7,    8,    9,           1016, 1023,
                                      1024, 1025, 1031, 1032, 1033,        2047, 2048,
                                      2049, 4095, 4096, 4097, 3 * kKib + 5};
  for (std::size_t n :
       {2 * kPiece - 8, 2 * kPiece - 1, 2 * kPiece, 2 * kPiece + 1, 2 * kPiece + 7, 2 * kPiece + 8,
        2 * kPiece + kKib, 2 * kPiece + kKib + 3, 3 * kPiece + 3 * kKib + 5})
    lengths.push_back(n);
  return lengths;
}

class CliMeshing : public cli::CliFixture {
 protected:
  // One run of `in.bin` (holding `input`) to `out.bin`; its output, and
  // the insert it prints, which must then be `insert`.
  std::string Pass(const std::string& mode, bool encrypt, const std::string& input, bool mesh,
                   std::uint64_t insert) {
    Put("in.bin", input);
    Args args = Cat(Names(), {"/Ф", mode, "/С", kSyncText, "/И", "/Ш", encrypt ? "З" : "Р"});
    if (mesh) args.push_back("/П");
    test::RunResult r = Run(args);
    EXPECT_EQ(r.out, cli::ImitationLine(insert) + cli::Done());
    EXPECT_EQ(r.status, 0);
    return Get("out.bin");
  }

  // Gamma and gamma with feedback with /П, both ways, against the plain
  // meshing; the insert is the engine's MAC of the plaintext.
  void CheckMeshed(std::size_t n) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 3);
    const std::uint64_t mac = ref::mesh::EngineMac(key, table, plain);
    const std::string gamma = ref::mesh::Gamma(key, table, plain, kSync);
    EXPECT_TRUE(Pass("Г", true, plain, true, mac) == gamma) << "gamma";
    EXPECT_TRUE(Pass("Г", false, gamma, true, mac) == plain) << "gamma back";
    const std::string cfb = ref::mesh::Cfb(key, table, plain, kSync, false);
    EXPECT_TRUE(Pass("О", true, plain, true, mac) == cfb) << "feedback";
    EXPECT_TRUE(Pass("О", false, cfb, true, mac) == plain) << "feedback back";
    // Decryption of bytes that no encryption made, as the engine would.
    EXPECT_TRUE(
        Pass("О", false, plain, true,
             ref::mesh::EngineMac(key, table, ref::mesh::Cfb(key, table, plain, kSync, true))) ==
        ref::mesh::Cfb(key, table, plain, kSync, true))
        << "feedback, decrypting";
  }
};

TEST_F(CliMeshing, EveryModeBothWaysAroundTheKeysAndThePieces) {
  for (std::size_t n : Lengths()) CheckMeshed(n);
}

// One processor: no pipeline, the whole file through the streams' buffers.
TEST_F(CliMeshing, OnOneProcessorTheSameBytes) {
  if (const auto pin = test::CanPinProcessor(); !pin) GTEST_SKIP() << pin.why;
  const unit::OneProcessor pinned;
  ASSERT_TRUE(pinned.held);
  for (std::size_t n : {std::size_t{1025}, 2 * kPiece + kKib + 3}) CheckMeshed(n);
}

// Without /П nothing changes: past the first key the outputs part, and the
// insert of a short file is the utility's own.
TEST_F(CliMeshing, WithoutTheSwitchEveryByteAsBefore) {
  for (std::size_t n : {std::size_t{5}, std::size_t{1024}, std::size_t{1032}, 2 * kPiece + 9}) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const std::string plain = test::RandomBytes(n, static_cast<std::uint32_t>(n) + 4);
    const std::uint64_t insert = ref::Imitation(key, table, plain);
    for (const char* mode : {"Г", "О"}) {
      SCOPED_TRACE(mode);
      const std::string out = Pass(mode, true, plain, false, insert);
      EXPECT_TRUE(out == ref::Transform(mode, true, key, table, plain, kSync));
      const std::string meshed = std::string(mode) == "Г"
                                     ? ref::mesh::Gamma(key, table, plain, kSync)
                                     : ref::mesh::Cfb(key, table, plain, kSync, false);
      EXPECT_EQ(out == meshed, n <= kKib);
    }
    EXPECT_EQ(insert == ref::mesh::EngineMac(key, table, plain), n > 8 && n <= kKib);
  }
}

// A write that fails half-way through the pieces cuts the output back with
// /П as without it.
TEST_F(CliMeshing, AWriteFailureKeepsTheOldOutput) {
  Put("in.bin", test::RandomBytes(3 * kPiece + 13, 5));
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Wine's own process would die of SIGXFSZ; the Linux binary must make it
  // a write failure.
  auto old_handler = signal(SIGXFSZ, test::UnderWine() ? SIG_IGN : SIG_DFL);
  for (const char* mode : {"Г", "О"})
    for (const char* way : {"З", "Р"}) {
      SCOPED_TRACE(std::string(mode) + way);
      Put("out.bin", "previous");
      rlimit low = saved;
      low.rlim_cur = 3 * kPiece / 2;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      test::RunResult r = Run(Cat(Names(), {"/Ф", mode, "/Ш", way, "/И", "/П"}));
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
      EXPECT_EQ(r.out, Console(kWriteFailed));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(Get("out.bin"), "previous");
    }
  signal(SIGXFSZ, old_handler);
}

}  // namespace
