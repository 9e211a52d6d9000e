// Targets without a wide kernel: the portable runs of kernel.cpp are the
// widest there.
#include "cipher/kernel_tables.h"

namespace ядро {

const Ряды* ШирокиеРяды(int) {
  return nullptr;
}

}  // namespace ядро
