#include "os/longnames.h"

#include <cstring>

namespace ДлинноеИмя {

namespace {

bool Разделитель(char16_t c) {
  return c == u'\\' || c == u'/';
}

// "\\?\..." or "\\.\..." (either slash): the system takes it past the
// Win32 rules already, and a prefix before it would make another name.
bool Устройство(const char16_t* имя) {
  return Разделитель(имя[0]) && Разделитель(имя[1]) && (имя[2] == u'?' || имя[2] == u'.') &&
         Разделитель(имя[3]);
}

bool Длинное(const char16_t* имя) {
  for (std::size_t i = 0; i < Предел; ++i)
    if (имя[i] == 0) return false;
  return true;
}

}  // namespace

const char16_t* ДляСистемы(const char16_t* имя, char16_t* буфер, std::size_t ёмкость,
                           ПолныйПуть полный) noexcept {
  if (Устройство(имя)) return имя;
  // The full path goes after room for "\\?\"; a network path needs two
  // units more, for "\\?\UNC\" in place of its leading "\\". A name that
  // ends in a device name ("...\NUL") has the device's path ("\\.\NUL") for
  // its full path, taken as it is.
  constexpr std::size_t приставка = 4;
  char16_t* путь = ёмкость > приставка ? буфер + приставка : nullptr;
  const std::size_t место = ёмкость > приставка ? ёмкость - приставка : 0;
  const std::size_t длина = полный(имя, путь, место);
  // A relative name counts MAX_PATH in its full path: short as given, it is
  // still long when the current directory makes it so.
  const std::size_t длинаПути = длина < место ? длина : длина - 1;
  if (!Длинное(имя) && (длина == 0 || длинаПути < Предел)) return имя;
  if (длина == 0 || длина >= место) return nullptr;
  if (Устройство(путь)) return путь;
  if (Разделитель(путь[0]) && Разделитель(путь[1])) {
    if (длина + приставка + 2 >= ёмкость) return nullptr;
    std::memmove(путь + 4, путь + 2, (длина - 1) * sizeof(char16_t));
    std::memcpy(буфер, u"\\\\?\\UNC\\", 8 * sizeof(char16_t));
    return буфер;
  }
  std::memcpy(буфер, u"\\\\?\\", приставка * sizeof(char16_t));
  return буфер;
}

}  // namespace ДлинноеИмя
