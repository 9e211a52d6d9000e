// gost89's own imitation insert of a whole file, alone, for the whole-file
// benchmark: the utility computes it only beside a mode, so this times the
// chain by itself with the same library code.
//
//   gost89_peer KEY TABLE FILE      prints the insert as gost89 /И does
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cipher/kernel.h"
#include "keys/keys.h"
#include "modes/imitation.h"
#include "modes/modes.h"
#include "os/os.h"

namespace {

// ASCII names only: the benchmark's files live in a temporary directory.
std::u16string Name(const char* text) {
  std::u16string name;
  for (; *text != '\0'; ++text) name += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gost89_peer KEY TABLE FILE\n");
    return 2;
  }
  ОС::Начать(argc, argv);
  ПрочитатьТЗ(Name(argv[2]).c_str());
  ПрочитатьКлюч(Name(argv[1]).c_str());
  ПодготовитьЯдро();
  Блок значение = Имитовставка(Name(argv[3]).c_str());
  std::printf("%016" PRIX64 " %s\n", static_cast<std::uint64_t>(значение), ИмяЯдра());
  return 0;
}
