// The program's allocations that may fail: `new (std::nothrow)` straight
// from the C allocator. The C++ library's own forms call the throwing form
// and catch its exception, and the exception itself needs memory: with too
// little of it the process ends in std::terminate instead of going on with
// less, as every caller here expects. Left to the sanitizers where they
// replace the allocator themselves.
#include <cstdint>
#include <cstdlib>  // with _aligned_malloc on Windows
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

// The library's aligned deletes free with free() here, and with
// _aligned_free() on Windows, whose library has no aligned_alloc;
// aligned_alloc wants a multiple of the alignment. A size that the rounding
// would carry past the largest one cannot be had: null, not a small block.
void* ВыделитьВыровненно(std::size_t размер, std::align_val_t выравнивание) noexcept {
  const auto в = static_cast<std::size_t>(выравнивание);
  if (размер > SIZE_MAX - (в - 1)) return nullptr;
#if defined(_WIN32)
  return _aligned_malloc(размер != 0 ? размер : 1, в);
#else
  const std::size_t округлено = (размер + в - 1) / в * в;
  return std::aligned_alloc(в, округлено != 0 ? округлено : в);
#endif
}

}  // namespace

void* operator new(std::size_t размер, const std::nothrow_t&) noexcept {
  return Выделить(размер);
}
void* operator new[](std::size_t размер, const std::nothrow_t&) noexcept {
  return Выделить(размер);
}
void* operator new(std::size_t размер, std::align_val_t выравнивание,
                   const std::nothrow_t&) noexcept {
  return ВыделитьВыровненно(размер, выравнивание);
}
void* operator new[](std::size_t размер, std::align_val_t выравнивание,
                     const std::nothrow_t&) noexcept {
  return ВыделитьВыровненно(размер, выравнивание);
}

#endif
