// Long Windows names: a name of MAX_PATH units or more, or one whose full
// path is that long (a relative name in a deep current directory), reaches
// the system in the "\\?\" form, which lifts that limit. Platform-
// independent, so that it can be tested with any full-path resolver.
#pragma once

#include <cstddef>

namespace ДлинноеИмя {

// MAX_PATH, terminator included: a name of this many units or more is long.
inline constexpr std::size_t Предел = 260;

// The full path of `имя` as GetFullPathNameW makes it: written to `куда`
// (`ёмкость` units, terminator included), its length without the
// terminator; when it does not fit, the units it needs with the terminator
// (`куда` may then be null, with `ёмкость` 0); 0 on failure.
using ПолныйПуть = std::size_t (*)(const char16_t* имя, char16_t* куда, std::size_t ёмкость);

// The name to hand to the system. A name already in a device form ("\\?\",
// "\\.\") is `имя` itself, as given, and so is a shorter one whose full path
// is shorter too (or cannot be had). A long one is its full path after
// "\\?\" ("\\?\UNC\server\share\..." for a network name), made in `буфер` of
// `ёмкость` units. Null when the full path of a long name cannot be had or
// does not fit. Allocates nothing.
const char16_t* ДляСистемы(const char16_t* имя, char16_t* буфер, std::size_t ёмкость,
                           ПолныйПуть полный) noexcept;

}  // namespace ДлинноеИмя
