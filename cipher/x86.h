// What the processor and the system let the x86-64 kernels run, from the
// two CPUID leaves and the XCR0 register that say it, asked once. The
// compiler's own check (__builtin_cpu_supports) asks a dozen leaves in a
// constructor of every process that links it, whatever the process then
// does, and in a virtual machine each CPUID is slow (bench/README.md).
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace ядро {

struct ВозможностиX86 {
  bool avx2 = false;
  bool avx512 = false;  // F, BW and VBMI
};

inline ВозможностиX86 УзнатьВозможности() {
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);
  // A processor with XSAVE describes it in leaf 13, so that it has leaf 7
  // too: no need to ask leaf 0 for the highest.
  if ((c & bit_OSXSAVE) == 0) return {};
  // The registers' state that the system saves and restores: the YMM halves
  // for AVX2, the opmasks and the ZMM registers for AVX-512 too.
  std::uint32_t xcr0, старшие;
  asm volatile("xgetbv" : "=a"(xcr0), "=d"(старшие) : "c"(0));
  static_cast<void>(старшие);
  __cpuid_count(7, 0, a, b, c, d);
  ВозможностиX86 в;
  в.avx2 = (xcr0 & 0x06) == 0x06 && (b & bit_AVX2) != 0;
  в.avx512 = (xcr0 & 0xE6) == 0xE6 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
             (c & bit_AVX512VBMI) != 0;
  return в;
}

inline const ВозможностиX86& Возможности() {
  static const ВозможностиX86 в = УзнатьВозможности();
  return в;
}

}  // namespace ядро
