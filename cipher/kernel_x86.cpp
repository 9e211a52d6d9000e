// The wide kernels of x86-64, widest first: each file asks the processor
// whether it runs its kernel.
#include "cipher/kernel_tables.h"

namespace ядро {

const Ряды* РядыAVX512();  // kernel_avx512.cpp
const Ряды* РядыAVX2();    // kernel_avx2.cpp

const Ряды* ШирокиеРяды(int номер) {
  const Ряды* const ряды[] = {РядыAVX512(), РядыAVX2()};
  int есть = 0;
  for (const Ряды* р : ряды)
    if (р != nullptr && есть++ == номер) return р;
  return nullptr;
}

}  // namespace ядро
