// The cipher kernels in memory: the reference procedures, the single-block
// chains over the per-key tables, and the runs and key meshing of each
// multi-block kernel.
// Besides bytes per second, "cpb" is core clock cycles per byte, the clock
// estimated once from a chain of 64-bit multiplies (3 cycles each on
// current x86 cores; the time-stamp counter runs at a nominal rate instead).
// Elsewhere a multiply may take another number of cycles: there "cpb" is
// only as right as that number.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "cipher/kernel.h"

namespace {

constexpr std::size_t kBytes = 16 * 1024;  // stays in the first-level cache

void Prepare(const char* kernel) {
  std::mt19937_64 gen(42);
  for (auto& k : Ключ) k = static_cast<Слово>(gen());
  for (auto& row : ТаблицаЗамен)
    for (auto& e : row) e = static_cast<std::int8_t>(gen() & 0x0F);
  ПодготовитьЯдро();
  if (kernel != nullptr && !ВыбратьЯдро(kernel)) throw std::runtime_error("no such kernel here");
}

std::vector<std::uint8_t> Data(std::size_t n) {
  std::vector<std::uint8_t> d(n);
  std::mt19937 gen(7);
  for (auto& b : d) b = static_cast<std::uint8_t>(gen());
  return d;
}

double ClockHz() {
  static const double hz = [] {
    std::uint64_t x = 3, k = 0x5851F42D4C957F2D;
    benchmark::DoNotOptimize(k);
    const long n = 100'000'000;
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) x *= k;
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    benchmark::DoNotOptimize(x);
    return 3.0 * n / s.count();
  }();
  return hz;
}

// Runs `body` over `bytes` per iteration; reports the rate and cycles per byte.
template <class Body>
void Measure(benchmark::State& state, std::size_t bytes, Body body) {
  double hz = ClockHz();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
  auto total = static_cast<double>(state.iterations()) * static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["cpb"] = s.count() * hz / total;
}

void ReferenceEncryption(benchmark::State& state) {
  Prepare(nullptr);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Measure(state, kBytes, [&] {
    ЗашифрованиеРяда(in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(ReferenceEncryption);

void ReferenceImitation(benchmark::State& state) {
  Prepare(nullptr);
  auto in = Data(kBytes);
  Measure(state, kBytes, [&] {
    Блок N = 0;
    for (std::size_t i = 0; i < kBytes; i += 8)
      N = ВыработкаИмитовставки(N ^ ПрочестьБлок(in.data() + i));
    benchmark::DoNotOptimize(N);
  });
}
BENCHMARK(ReferenceImitation);

// Feedback encryption's shape: each block waits for the one before.
void ChainEncryption(benchmark::State& state) {
  Prepare(nullptr);
  auto in = Data(kBytes);
  Measure(state, kBytes, [&] {
    Блок N = 0;
    for (std::size_t i = 0; i < kBytes; i += 8)
      N = БыстроеЗашифрование(N) ^ ПрочестьБлок(in.data() + i);
    benchmark::DoNotOptimize(N);
  });
}
BENCHMARK(ChainEncryption);

void ChainImitation(benchmark::State& state) {
  Prepare(nullptr);
  auto in = Data(kBytes);
  Measure(state, kBytes, [&] {
    Блок N = 0;
    for (std::size_t i = 0; i < kBytes; i += 8)
      N = БыстраяИмитовставка(N ^ ПрочестьБлок(in.data() + i));
    benchmark::DoNotOptimize(N);
  });
}
BENCHMARK(ChainImitation);

void RunEncryption(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Measure(state, kBytes, [&] {
    БыстроеЗашифрованиеРяда(in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

void RunDecryption(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Measure(state, kBytes, [&] {
    БыстроеРасшифрованиеРяда(in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

void Gamma(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Слово S1 = 0x12345678, S2 = 0x9ABCDEF0;
  Measure(state, kBytes, [&] {
    БыстроеГаммированиеРяда(S1, S2, in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

void FeedbackDecryption(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Блок reg = 0x0123456789ABCDEF;
  Measure(state, kBytes, [&] {
    БыстроеРасшифрованиеСОбратнойСвязьюРяда(reg, in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

// The runs in the byte order of Магма: simple replacement, the CTR counter,
// and the decryptions with a register of two blocks (the standard's
// examples' CFB).
void MagmaEncryption(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Measure(state, kBytes, [&] {
    БыстроеЗашифрованиеРяда(ЗагруженныйКлюч(), Порядок::Магма, in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

void MagmaCounter(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes);
  Блок counter = 0x1234567800000000;
  Measure(state, kBytes, [&] {
    БыстрыйСчётчикРяда(ЗагруженныйКлюч(), Счёт::Приращение, Порядок::Магма, counter, in.data(),
                       out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

template <bool Chaining>
void MagmaRegisterDecryption(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  auto in = Data(kBytes);
  std::vector<std::uint8_t> out(kBytes), reg = Data(16);
  Measure(state, kBytes, [&] {
    if (Chaining)
      БыстроеРасшифрованиеСЗацеплениемРяда(ЗагруженныйКлюч(), Порядок::Магма, reg.data(), 2,
                                           in.data(), out.data(), kBytes / 8);
    else
      БыстроеРасшифрованиеСОбратнойСвязьюРяда(ЗагруженныйКлюч(), Порядок::Магма, reg.data(), 2,
                                              in.data(), out.data(), kBytes / 8);
    benchmark::DoNotOptimize(out.data());
  });
}

// Key meshing's serial part, per byte of the file: one next key (and one
// block encrypted with its derivation) and its record every 1024 bytes.
void KeyMeshing(benchmark::State& state, const char* kernel) {
  Prepare(kernel);
  КлючЯдра key = ЗагруженныйКлюч();
  Слово next[8];
  Блок N = 0x0123456789ABCDEF;
  Measure(state, kBytes, [&] {
    for (std::size_t i = 0; i < kBytes; i += 1024) {
      N = ПреобразоватьКлюч(key, next, N);
      ПодготовитьКлюч(next, key);
    }
    benchmark::DoNotOptimize(N);
  });
}

// The runs of every kernel of this build but the reference (measured
// above), each that this processor runs; the others are named on the
// standard error with what they need.
const struct {
  const char* name;
  void (*body)(benchmark::State&, const char*);
} kRuns[] = {{"RunEncryption", RunEncryption},
             {"RunDecryption", RunDecryption},
             {"Gamma", Gamma},
             {"FeedbackDecryption", FeedbackDecryption},
             {"KeyMeshing", KeyMeshing},
             {"MagmaEncryption", MagmaEncryption},
             {"MagmaCounter", MagmaCounter},
             {"MagmaFeedbackDecryption", MagmaRegisterDecryption<false>},
             {"MagmaChainingDecryption", MagmaRegisterDecryption<true>}};

[[maybe_unused]] const bool kRegistered = [] {
  for (std::size_t i = 0; i < ЯдерСборки(); ++i) {
    const ОЯдре kernel = ЯдроСборки(i);
    if (std::strcmp(kernel.имя, "reference") == 0) continue;
    if (!kernel.идёт) {
      std::fprintf(stderr, "%s skipped: this processor lacks %s\n", kernel.имя, kernel.нужно);
      continue;
    }
    for (const auto& run : kRuns)
      benchmark::RegisterBenchmark((std::string(run.name) + "/" + kernel.имя).c_str(), run.body,
                                   kernel.имя);
  }
  return true;
}();

}  // namespace
