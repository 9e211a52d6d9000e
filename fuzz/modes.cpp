// The modes of GOST 28147-89 and the imitation insert over random keys, tables,
// synchro-messages and data, through the same run phase as the binary and
// real files: in every mode (the first key byte picks one for each input) and
// at every length decryption undoes encryption, each output agrees with the
// plain reference of the modes (tests/reference.h), the console shows the
// imitation insert and the closing message and nothing else, and simple
// replacement refuses a length that is not a multiple of 8 with its message. The fuzz build's
// pieces are of 1000 bytes (GOST89_PIECE), so data of 2000 bytes and more go through the pipeline
// of the parallel modes.
//
// Input: 32 key bytes, 128 table bytes, 8 bytes of synchro-message, the data.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "cipher/cipher.h"
#include "cli/cli.h"
#include "fuzz/harness.h"
#include "modes/table.h"
#include "tests/reference.h"

namespace {

std::string dir;

void RemoveScratch() {
  for (const char* name : {"key", "table", "plain", "cipher", "back"})
    ::unlink((dir + "/" + name).c_str());
  ::rmdir(dir.c_str());
}

std::string Path(const char* name) {
  return dir + "/" + name;
}

void Write(const std::string& path, const std::uint8_t* bytes, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
  fuzz::Expect(static_cast<bool>(out), "cannot write a scratch file");
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Name(char16_t* to, const std::string& path) {
  for (std::size_t i = 0; i <= path.size(); ++i)
    to[i] = static_cast<unsigned char>(path.c_str()[i]);
}

// ------------------------------------------------------------------ a run

Настройки н;

// One run of the utility: its status (-1: it returned) and, in `printed`,
// its console.
int Run(char16_t mode, bool encrypt, std::uint64_t sync, const char* in, const char* out,
        bool imitation, std::string& printed) {
  н.типШифрования = mode;
  н.зашифровать = encrypt;
  н.синхропосылка = static_cast<std::int64_t>(sync);
  н.вИмитовставку = imitation;
  Name(н.вхФайл, Path(in));
  Name(н.выхФайл, Path(out));
  fuzz::Console().clear();
  int status = -1;
  try {
    Выполнить(н);
  } catch (const fuzz::Exit& e) {
    status = e.code;
  }
  printed = fuzz::Console();
  return status;
}

std::string Done(bool imitation, Блок value) {
  std::string text;
  if (imitation) {
    fuzz::Console().clear();
    Вывод::ЧЦел(u"Имитовставка: %.16x.^", static_cast<std::int64_t>(value), 0, 0, 0);
    text = fuzz::Console();
  }
  return text + fuzz::Printed(сообщение::Выполнено);
}

// Nothing of the key or the table is left in memory.
bool Wiped() {
  for (Слово word : Ключ)
    if (word != 0) return false;
  for (const auto& row : ТаблицаЗамен)
    for (std::int8_t entry : row)
      if (entry != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string odd = [] {
    fuzz::Intercept();
    char pattern[] = "/tmp/gost89-fuzz-XXXXXX";
    fuzz::Expect(mkdtemp(pattern) != nullptr, "no scratch directory");
    dir = pattern;
    std::atexit(RemoveScratch);
    Name(н.файлКлюча, Path("key"));
    Name(н.файлТаблицыЗамен, Path("table"));
    return fuzz::Printed(сообщение::НеКратен8);
  }();
  if (size < 32 + 128 + 8) return 0;
  std::uint64_t sync;
  std::memcpy(&sync, data + 160, 8);
  Write(Path("key"), data, 32);
  Write(Path("table"), data + 32, 128);
  std::string plain(reinterpret_cast<const char*>(data) + 168, size - 168);
  // One input in 64 goes on with some 140 KB of bytes drawn from its
  // synchro-message: long enough for the parallel paths.
  if ((data[1] & 0xFC) == 0xFC) {
    std::uint64_t x = sync | 1;
    for (std::size_t n = 140000 + 4099 * (data[2] & 3); n > 0; --n) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      plain.push_back(static_cast<char>(x));
    }
  }
  Write(Path("plain"), reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
  // The first key byte also picks the mode (of GOST 28147-89, from the
  // program's table) and whether the insert is asked for: one mode per input
  // keeps the target fast.
  static const std::vector<const ОписаниеРежима*> modes = [] {
    std::vector<const ОписаниеРежима*> rows;
    for (std::size_t i = 0; i < числоРежимов; ++i)
      if (!режимы[i].магма) rows.push_back(&режимы[i]);
    return rows;
  }();
  const ОписаниеРежима& row = *modes[(data[0] & 3) % modes.size()];
  const char16_t mode = row.буква;
  const std::string name = ref::Letter(mode);
  const bool imitation = (data[0] & 4) != 0;

  std::string printed;
  int status = Run(mode, true, sync, "plain", "cipher", imitation, printed);
  if (row.целыми && plain.size() % 8 != 0) {
    fuzz::Expect(status == 1 && printed == odd,
                 "simple replacement took a length that is no multiple of 8");
    return 0;
  }
  // The run wiped its key material at its end: the reference loads the same
  // bytes from the input.
  fuzz::Expect(status == -1, "an encryption failed");
  fuzz::Expect(Wiped(), "the run left its key material behind");
  const std::string key(reinterpret_cast<const char*>(data), 32);
  const std::string table(reinterpret_cast<const char*>(data) + 32, 128);
  const std::string done = Done(imitation, ref::Imitation(key, table, plain));
  fuzz::Expect(printed == done, "encryption printed something else");
  const std::string cipher = Read(Path("cipher"));
  fuzz::Expect(cipher == ref::Transform(name, true, key, table, plain, sync),
               "encryption differs from the mode");

  status = Run(mode, false, sync, "cipher", "back", imitation, printed);
  fuzz::Expect(status == -1, "a decryption failed");
  fuzz::Expect(printed == done, "decryption printed something else");
  fuzz::Expect(Read(Path("back")) == plain, "decryption does not undo encryption");
  return 0;
}
