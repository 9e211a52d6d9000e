// POSIX form of the operating-system layer.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "services/os.h"
#include "services/params.h"

namespace {

int числоПараметров = 0;
char** векторПараметров = nullptr;

// UTF-8 to 16-bit units. A byte that does not begin or continue a valid
// sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), so
// that every name survives the way back to bytes unchanged.
std::u16string ИзUtf8(const char* байты) {
  std::u16string итог;
  const auto* б = reinterpret_cast<const unsigned char*>(байты);
  while (*б != 0) {
    unsigned c = б[0];
    int длина = c < 0x80                   ? 1
                : (c >= 0xC2 && c <= 0xDF) ? 2
                : (c >= 0xE0 && c <= 0xEF) ? 3
                : (c >= 0xF0 && c <= 0xF4) ? 4
                                           : 0;
    char32_t код = длина == 1 ? c : длина == 2 ? c & 0x1F : длина == 3 ? c & 0x0F : c & 0x07;
    bool верно = длина > 0;
    for (int i = 1; верно && i < длина; ++i) {
      if ((б[i] & 0xC0) != 0x80)
        верно = false;
      else
        код = (код << 6) | (б[i] & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not valid UTF-8.
    if (верно && ((длина == 3 && код < 0x800) || (длина == 4 && код < 0x10000) ||
                  (код >= 0xD800 && код <= 0xDFFF) || код > 0x10FFFF))
      верно = false;
    if (!верно) {
      итог.push_back(static_cast<char16_t>(0xDC00 + c));
      ++б;
      continue;
    }
    if (код >= 0x10000) {
      код -= 0x10000;
      итог.push_back(static_cast<char16_t>(0xD800 + (код >> 10)));
      итог.push_back(static_cast<char16_t>(0xDC00 + (код & 0x3FF)));
    } else {
      итог.push_back(static_cast<char16_t>(код));
    }
    б += длина;
  }
  return итог;
}

// The way back: 16-bit units to the bytes that the system calls take.
std::string ВUtf8(const char16_t* текст) {
  std::string итог;
  for (const char16_t* з = текст; *з != 0; ++з) {
    char32_t код = *з;
    if (код >= 0xDC80 && код <= 0xDCFF) {  // an escaped byte
      итог.push_back(static_cast<char>(код - 0xDC00));
      continue;
    }
    if (код >= 0xD800 && код <= 0xDBFF && з[1] >= 0xDC00 && з[1] <= 0xDFFF) {
      код = 0x10000 + ((код - 0xD800) << 10) + (з[1] - 0xDC00);
      ++з;
    }
    if (код < 0x80) {
      итог.push_back(static_cast<char>(код));
    } else if (код < 0x800) {
      итог.push_back(static_cast<char>(0xC0 | (код >> 6)));
      итог.push_back(static_cast<char>(0x80 | (код & 0x3F)));
    } else if (код < 0x10000) {
      итог.push_back(static_cast<char>(0xE0 | (код >> 12)));
      итог.push_back(static_cast<char>(0x80 | ((код >> 6) & 0x3F)));
      итог.push_back(static_cast<char>(0x80 | (код & 0x3F)));
    } else {
      итог.push_back(static_cast<char>(0xF0 | (код >> 18)));
      итог.push_back(static_cast<char>(0x80 | ((код >> 12) & 0x3F)));
      итог.push_back(static_cast<char>(0x80 | ((код >> 6) & 0x3F)));
      итог.push_back(static_cast<char>(0x80 | (код & 0x3F)));
    }
  }
  return итог;
}

bool ОбычныйФайл(int fd) {
  struct stat сведения;
  return fstat(fd, &сведения) == 0 && S_ISREG(сведения.st_mode);
}

// Opens without blocking (a FIFO must not hold the run), locks a regular
// file and empties it for a writer, then returns the descriptor to blocking
// mode. Input must be a regular file: anything else has no size and its data
// would be lost. Only regular files are locked, since only they can be both
// input and output; a device such as /dev/null stays usable by any number of
// runs.
int ОткрытьСЗамком(const char16_t* имя, int флаги, int замок) {
  std::string путь = ВUtf8(имя);
  int fd;
  do fd = open(путь.c_str(), флаги | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  bool обычный = ОбычныйФайл(fd);
  bool годен = обычный || (флаги & O_ACCMODE) != O_RDONLY;
  if (годен && обычный && flock(fd, замок | LOCK_NB) != 0) годен = false;
  // A writer empties the file only once it holds the lock, so that a file
  // that is refused stays as it was.
  if (годен && обычный && (флаги & O_ACCMODE) == O_WRONLY && ftruncate(fd, 0) != 0) годен = false;
  if (годен) {
    int текущие = fcntl(fd, F_GETFL);
    годен = текущие >= 0 && fcntl(fd, F_SETFL, текущие & ~O_NONBLOCK) == 0;
  }
  if (!годен) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

namespace ОС {

void Начать(int argc, char** argv) {
  числоПараметров = argc;
  векторПараметров = argv;
  // A closed standard descriptor would be reused by the first file opened,
  // and console text would then land in it.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
      std::_Exit(1);
  // A closed reader of the console output, or a file grown past the size
  // limit, is a write error like any other rather than the end of the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void ПолучитьПараметры() {
  for (int i = 0; i < числоПараметров && i < Параметр::Наибольшее; ++i) {
    std::u16string текст = ИзUtf8(векторПараметров[i]);
    Параметр::Добавить(текст.data(), текст.size());
  }
}

void ПисатьНаВывод(std::uint8_t байт) {
  while (write(1, &байт, 1) < 0 && errno == EINTR) {
  }
}

void Выход(int код) {
  std::exit(код);
}

bool ПервыйПоискФ(const char16_t* имя, ПоискФ& поиск) {
  struct stat сведения;
  if (stat(ВUtf8(имя).c_str(), &сведения) != 0) return false;
  поиск.размер = сведения.st_size;
  return true;
}

void ОкончитьПоискФ(ПоискФ&) {}

bool ФДляЧтения(const char16_t* имя, Ссылка& ссылка) {
  int fd = ОткрытьСЗамком(имя, O_RDONLY, LOCK_SH);
  ссылка = fd;
  return fd >= 0;
}

bool ЧитатьФ(Ссылка ссылка, void* буфер, std::size_t размер, std::size_t& прочитано) {
  прочитано = 0;
  auto* куда = static_cast<unsigned char*>(буфер);
  while (прочитано < размер) {
    ssize_t n = read(static_cast<int>(ссылка), куда + прочитано, размер - прочитано);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    прочитано += static_cast<std::size_t>(n);
  }
  return true;
}

bool ФДляЗаписи(const char16_t* имя, Ссылка& ссылка) {
  // No O_TRUNC: the file is emptied after it is locked.
  int fd = ОткрытьСЗамком(имя, O_WRONLY | O_CREAT, LOCK_EX);
  ссылка = fd;
  return fd >= 0;
}

bool ПисатьФ(Ссылка ссылка, const void* буфер, std::size_t размер) {
  const auto* откуда = static_cast<const unsigned char*>(буфер);
  while (размер > 0) {
    ssize_t n = write(static_cast<int>(ссылка), откуда, размер);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    откуда += n;
    размер -= static_cast<std::size_t>(n);
  }
  return true;
}

void ОбрезатьФ(Ссылка ссылка) {
  int fd = static_cast<int>(ссылка);
  if (ОбычныйФайл(fd)) (void)!ftruncate(fd, 0);
}

bool ЗакрытьФ(Ссылка ссылка) {
  return close(static_cast<int>(ссылка)) == 0;
}

bool ЗакрытьЗапись(Ссылка ссылка) {
  // A second descriptor of the same open file keeps the cut-back possible
  // when the close itself reports the failure of a delayed write.
  int fd = static_cast<int>(ссылка);
  int копия = dup(fd);
  bool закрыт = close(fd) == 0;
  if (копия >= 0) {
    if (!закрыт) ОбрезатьФ(копия);
    if (close(копия) != 0) закрыт = false;
  }
  return закрыт;
}

}  // namespace ОС
