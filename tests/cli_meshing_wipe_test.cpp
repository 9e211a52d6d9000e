// The keys that key meshing (/П) makes are wiped like the key: when a run
// ends, and when a failure ends the process half-way, no copy of any of them
// is left anywhere in the process's writable memory. Each run goes in a child
// process, through the same run phase as the binary, over a file that the
// parallel modes share out; the child's exit, taken through the system call
// table, looks through its memory for every key the run made. The same look
// in the middle of the run finds them, so that the look itself is held.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "modes/driver.h"
#include "os/calls.h"
#include "tests/cli_common.h"
#include "tests/meshing_ref.h"
#include "tests/unit_support.h"

namespace {

constexpr std::size_t kLength = 2 * РазмерКуска + 3 * ref::mesh::kPeriod + 5;

// The keys are held here masked, so that this memory never holds one of
// them: a place holds a key when its 32 bytes xor the mask are one of these.
constexpr std::uint64_t kMask[4] = {0xA5A5A5A55A5A5A5A, 0x0123456789ABCDEF, 0x5555AAAA3333CCCC,
                                    0x0F0F0F0FF0F0F0F0};
struct Masked {
  std::uint64_t words[4];
  bool operator<(const Masked& o) const { return words[0] < o.words[0]; }
};
std::vector<Masked> g_keys;

// Whether the 32 bytes at `p` are one of the keys (a key's elements in
// order, as a key record holds them).
bool IsKey(const unsigned char* p) {
  std::uint64_t first;
  std::memcpy(&first, p, 8);
  first ^= kMask[0];
  auto it = std::lower_bound(g_keys.begin(), g_keys.end(), Masked{{first, 0, 0, 0}});
  for (; it != g_keys.end() && it->words[0] == first; ++it) {
    bool all = true;
    for (int j = 1; j < 4 && all; ++j) {
      std::uint64_t w;
      std::memcpy(&w, p + 8 * j, 8);
      all = (w ^ kMask[j]) == it->words[j];
    }
    if (all) return true;
  }
  return false;
}

// How many places of this process's writable memory hold one of the keys.
int KeysInMemory() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int found = 0;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w') continue;
    for (unsigned long at = from; at + 32 <= to; at += 4)
      if (IsKey(reinterpret_cast<const unsigned char*>(at))) ++found;
  }
  return found;
}

// The child's findings, in files of the scratch directory.
std::string g_during, g_after;
off_t g_fail_at = -1;  // the output's writes fail from here; -1: never
bool g_looked = false;

void Note(const std::string& path, int n) {
  std::ofstream(path) << n;
}

ssize_t WriteLookingOnce(int fd, const void* buffer, size_t n) {
  struct stat st;
  if (fd != 1 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (!g_looked) {
      g_looked = true;
      Note(g_during, KeysInMemory());
    }
    if (g_fail_at >= 0 && ::lseek(fd, 0, SEEK_CUR) + static_cast<off_t>(n) > g_fail_at) {
      errno = ENOSPC;
      return -1;
    }
  }
  return ::write(fd, buffer, n);
}

[[noreturn]] void ExitLooking(int code) {
  Note(g_after, KeysInMemory());
  ::_exit(code);
}

struct Pass {
  char16_t mode;
  bool encrypt;
  bool imitation;
};

class CliMeshingWipe : public cli::CliFixture {
 protected:
  // The keys that a file of kLength meshes, worked out in a process of
  // their own so that this one never holds them.
  void MeshedKeys() {
    const std::string file = (dir / "keys").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ref::Load(key, table);
      std::ofstream out(file, std::ios::binary);
      for (std::size_t off = ref::mesh::kPeriod; off < kLength; off += ref::mesh::kPeriod) {
        ref::mesh::MeshKey();
        // The elements' bytes as a record holds them, whatever the byte
        // order.
        std::uint64_t words[4];
        std::memcpy(words, Ключ, sizeof words);
        for (int j = 0; j < 4; ++j) words[j] ^= kMask[j];
        out.write(reinterpret_cast<const char*>(words), sizeof words);
      }
      out.close();
      ::_exit(out ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(file, std::ios::binary);
    Masked m;
    while (in.read(reinterpret_cast<char*>(m.words), sizeof m.words)) g_keys.push_back(m);
    std::sort(g_keys.begin(), g_keys.end());
    ASSERT_EQ(g_keys.size(), kLength / ref::mesh::kPeriod);
  }

  // One run in a child; the keys it left in memory in the middle of the run
  // and at the process's end.
  std::pair<int, int> Run(const Pass& p, bool fails) {
    Put("in.bin", test::RandomBytes(kLength, 7));
    Put("out.bin", "previous");
    g_during = (dir / "during").string();
    g_after = (dir / "after").string();
    std::remove(g_during.c_str());
    std::remove(g_after.c_str());
    Настройки н{};
    auto set = [](char16_t* to, const std::filesystem::path& path) {
      std::u16string name = unit::Utf16(path.string());
      std::copy(name.begin(), name.end(), to);
      to[name.size()] = 0;
    };
    set(н.файлТаблицыЗамен, dir / "table.bin");
    set(н.файлКлюча, dir / "key.bin");
    set(н.вхФайл, dir / "in.bin");
    set(н.выхФайл, dir / "out.bin");
    н.зашифровать = p.encrypt;
    н.вИмитовставку = p.imitation;
    н.преобразование = true;
    н.типШифрования = p.mode;
    EXPECT_EXIT(
        {
          unit::RedirectStdout((dir / "console").string());
          g_fail_at = fails ? static_cast<off_t>(3 * РазмерКуска / 2) : -1;
          if (!ОС::Заменить("write", WriteLookingOnce) || !ОС::Заменить("exit", ExitLooking))
            ::_exit(98);
          Выполнить(н);
          ОС::Выход(0);
        },
        ::testing::ExitedWithCode(fails ? 1 : 0), "");
    auto read = [](const std::string& path) {
      std::ifstream in(path);
      int n = -1;
      in >> n;
      return n;
    };
    return {read(g_during), read(g_after)};
  }
};

TEST_F(CliMeshingWipe, NoMeshedKeyOutlivesTheRun) {
  if (test::UnderWine()) GTEST_SKIP() << "in-process, on Linux";
  if (test::kSanitized) GTEST_SKIP() << "the sanitizers' memory is not to be read through";
  MeshedKeys();
  const Pass passes[] = {{u'Г', true, true}, {u'О', false, true}, {u'О', true, false}};
  for (const Pass& p : passes)
    for (bool fails : {false, true}) {
      SCOPED_TRACE(std::string(p.mode == u'Г' ? "Г" : "О") + (p.encrypt ? "З" : "Р") +
                   (p.imitation ? " /И" : "") + (fails ? ", a write fails" : ""));
      const auto [during, after] = Run(p, fails);
      EXPECT_GT(during, 0) << "the look finds no key in the middle of the run";
      EXPECT_EQ(after, 0) << "keys left in memory at the end";
    }
}

}  // namespace
