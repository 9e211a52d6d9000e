// Names and console text between the bytes of the POSIX system calls and
// the 16-bit units the program holds them in. Platform-independent, so that
// it can be tested on any system.
#pragma once

#include <cstddef>

namespace Юникод {

// UTF-8 to 16-bit units. A byte that does not begin or continue a valid
// sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), so
// that every name survives the way back to bytes unchanged. Writes to `куда`
// when it is not null (room enough is the caller's), and returns the units
// of the whole form, terminator not counted. No allocation.
std::size_t ИзUtf8(const char* байты, char16_t* куда);

// The way back: 16-bit units to the bytes that the system calls take,
// written to `куда` while they fit in `ёмкость` bytes with a terminator.
// Returns the length of the whole form, terminator not counted. No
// allocation: a run that is short of memory still names its files.
std::size_t ВUtf8(const char16_t* текст, char* куда, std::size_t ёмкость);

}  // namespace Юникод
