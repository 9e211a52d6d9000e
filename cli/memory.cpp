// The program's allocations that may fail: `new (std::nothrow)` straight
// from the C allocator. The C++ library's own forms call the throwing form
// and catch its exception, and the exception itself needs memory: with too
// little of it the process ends in std::terminate instead of going on with
// less, as every caller here expects. Left to the sanitizers where they
// replace the allocator themselves.
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GOST89_ALLOCATOR_OF_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GOST89_ALLOCATOR_OF_SANITIZER 1
#endif

#if !defined(GOST89_ALLOCATOR_OF_SANITIZER)

namespace {

void* Выделить(std::size_t размер) noexcept {
  return std::malloc(размер != 0 ? размер : 1);
}

#if !defined(_WIN32)
// The library's aligned deletes free with free() here (Windows pairs its own
// aligned forms); aligned_alloc wants a multiple of the alignment.
void* ВыделитьВыровненно(std::size_t размер, std::align_val_t выравнивание) noexcept {
  const auto в = static_cast<std::size_t>(выравнивание);
  const std::size_t округлено = (размер + в - 1) / в * в;
  return std::aligned_alloc(в, округлено != 0 ? округлено : в);
}
#endif

}  // namespace

void* operator new(std::size_t размер, const std::nothrow_t&) noexcept {
  return Выделить(размер);
}
void* operator new[](std::size_t размер, const std::nothrow_t&) noexcept {
  return Выделить(размер);
}
#if !defined(_WIN32)
void* operator new(std::size_t размер, std::align_val_t выравнивание,
                   const std::nothrow_t&) noexcept {
  return ВыделитьВыровненно(размер, выравнивание);
}
void* operator new[](std::size_t размер, std::align_val_t выравнивание,
                     const std::nothrow_t&) noexcept {
  return ВыделитьВыровненно(размер, выравнивание);
}
#endif

#endif
