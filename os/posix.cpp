// POSIX form of the operating-system layer.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/calls.h"
#include "os/line.h"
#include "os/os.h"
#include "os/sync.h"

namespace {

// What Выход calls before the process ends.
std::atomic<void (*)()> передВыходом{nullptr};

// Stack of a helper thread. AddressSanitizer's frames are several times
// larger, so its builds need more.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t стекНити = 4 * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t стекНити = 4 * 1024 * 1024;
#else
constexpr std::size_t стекНити = 256 * 1024;
#endif
#else
constexpr std::size_t стекНити = 256 * 1024;
#endif

// Every system call but those of the signal handler goes through the table
// of os_calls.h, as ОС::сис::read and its kind: a test may have replaced an
// entry.
namespace сис = ОС::сис;

bool выводЗакрыт = false;  // the standard output was closed at the start
// The standard descriptors that were closed at the start: /dev/null stands
// in their place, and a name of one of them is no file of the user's.
bool закрытВНачале[3] = {false, false, false};
// The process's file mode creation mask, as the start found it: the bits a
// new output gets, as O_CREAT would give them.
mode_t маскаСоздания = 022;
int числоПараметров = 0;
char** векторПараметров = nullptr;

// UTF-8 to 16-bit units. A byte that does not begin or continue a valid
// sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), so
// that every name survives the way back to bytes unchanged. Writes to `куда`
// when it is not null (room enough is the caller's), and returns the units
// of the whole form, terminator not counted. No allocation.
std::size_t ИзUtf8(const char* байты, char16_t* куда) {
  std::size_t n = 0;
  auto единица = [&](char32_t е) {
    if (куда != nullptr) куда[n] = static_cast<char16_t>(е);
    ++n;
  };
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
      единица(0xDC00 + c);
      ++б;
      continue;
    }
    if (код >= 0x10000) {
      код -= 0x10000;
      единица(0xD800 + (код >> 10));
      единица(0xDC00 + (код & 0x3FF));
    } else {
      единица(код);
    }
    б += длина;
  }
  if (куда != nullptr) куда[n] = 0;
  return n;
}

// The way back: 16-bit units to the bytes that the system calls take,
// written to `куда` while they fit in `ёмкость` bytes with a terminator.
// Returns the length of the whole form, terminator not counted. No
// allocation: a run that is short of memory still names its files.
std::size_t ВUtf8(const char16_t* текст, char* куда, std::size_t ёмкость) {
  std::size_t n = 0;
  auto байт = [&](char32_t b) {
    if (n + 1 < ёмкость) куда[n] = static_cast<char>(b);
    ++n;
  };
  for (const char16_t* з = текст; *з != 0; ++з) {
    char32_t код = *з;
    if (код >= 0xDC80 && код <= 0xDCFF) {  // an escaped byte
      байт(код - 0xDC00);
      continue;
    }
    if (код >= 0xD800 && код <= 0xDBFF && з[1] >= 0xDC00 && з[1] <= 0xDFFF) {
      код = 0x10000 + ((код - 0xD800) << 10) + (з[1] - 0xDC00);
      ++з;
    }
    if (код < 0x80) {
      байт(код);
    } else if (код < 0x800) {
      байт(0xC0 | (код >> 6));
      байт(0x80 | (код & 0x3F));
    } else if (код < 0x10000) {
      байт(0xE0 | (код >> 12));
      байт(0x80 | ((код >> 6) & 0x3F));
      байт(0x80 | (код & 0x3F));
    } else {
      байт(0xF0 | (код >> 18));
      байт(0x80 | ((код >> 12) & 0x3F));
      байт(0x80 | ((код >> 6) & 0x3F));
      байт(0x80 | (код & 0x3F));
    }
  }
  if (ёмкость > 0) куда[n < ёмкость ? n : ёмкость - 1] = 0;
  return n;
}

// A name as the system calls take it. A name that does not fit is no name:
// the call fails, as the system would fail it.
struct Путь {
  explicit Путь(const char16_t* имя) : годен(ВUtf8(имя, байты, sizeof байты) < sizeof байты) {
    if (!годен) errno = ENAMETOOLONG;
  }
  char байты[ОС::ДлинаПути];
  bool годен;
};

bool ОбычныйФайл(int fd) {
  struct stat сведения;
  return сис::fstat(fd, &сведения) == 0 && S_ISREG(сведения.st_mode);
}

bool ТотЖе(const struct stat& а, const struct stat& б) {
  return а.st_dev == б.st_dev && а.st_ino == б.st_ino;
}

// The files open for reading through this layer (the input, the key and the
// table), by their identity: an output that is one of them is refused even
// where two names of one file lock apart (FUSE) or where nothing locks. A
// fixed list, opened and closed by the run's thread alone.
struct Открытый {
  int fd = -1;
  dev_t устройство = 0;
  ino_t узел = 0;
};
Открытый открытые[16];

bool Запомнить(int fd, const struct stat& сведения) {
  for (Открытый& о : открытые) {
    if (о.fd >= 0) continue;
    о = {fd, сведения.st_dev, сведения.st_ino};
    return true;
  }
  errno = EMFILE;
  return false;
}

void Забыть(int fd) {
  for (Открытый& о : открытые)
    if (о.fd == fd) о = {};
}

// Whether an output opened as `сведения` is one of the files open for
// reading, or the file, pipe or socket that the standard output writes to
// (console text would then mix with it). Devices (/dev/null, a terminal) are
// not: they hold no data to corrupt.
bool ЗанятДругим(const struct stat& сведения) {
  for (const Открытый& о : открытые)
    if (о.fd >= 0 && о.устройство == сведения.st_dev && о.узел == сведения.st_ino) return true;
  if (!S_ISREG(сведения.st_mode) && !S_ISFIFO(сведения.st_mode) && !S_ISSOCK(сведения.st_mode))
    return false;
  struct stat вывод;
  return сис::fstat(1, &вывод) == 0 && ТотЖе(вывод, сведения);
}

// A lock, or none where the file system has no locks (NFS without its lock
// daemon, some FUSE file systems): the identity of the files is then the
// only same-file check. Another holder of the lock is a refusal.
bool Запереть(int fd, int замок) {
  if (сис::flock(fd, замок | LOCK_NB) == 0) return true;
  return errno == ENOLCK || errno == ENOSYS || errno == EOPNOTSUPP;
}

int ОткрытьБезБлокировки(const char* путь, int флаги) {
  int fd;
  do fd = сис::open(путь, флаги | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// An output by its name: an existing file as it is, or a new one, and
// whether this open made it.
int ОткрытьВывод(const char* путь, bool& создан) {
  создан = false;
  int fd = ОткрытьБезБлокировки(путь, O_WRONLY);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = ОткрытьБезБлокировки(путь, O_WRONLY | O_CREAT | O_EXCL);
  if (fd >= 0) {
    создан = true;
    return fd;
  }
  // Made meanwhile by someone else, or a symbolic link to nothing yet: the
  // name is opened as it stands.
  if (errno != EEXIST) return fd;
  return ОткрытьБезБлокировки(путь, O_WRONLY | O_CREAT);
}

// The descriptor that a name of this process's own descriptors stands for
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N); -1 for any other name.
int СвойДескриптор(const char* путь) {
  if (std::strcmp(путь, "/dev/stdin") == 0) return 0;
  for (const char* начало : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t длина = std::strlen(начало);
    if (std::strncmp(путь, начало, длина) != 0 || путь[длина] == 0) continue;
    int номер = 0;
    for (const char* ц = путь + длина; *ц != 0; ++ц) {
      if (*ц < '0' || *ц > '9' || номер > 1000000) return -1;
      номер = номер * 10 + (*ц - '0');
    }
    return номер;
  }
  return -1;
}

// An input by its name, without blocking. A socket has no name that opens
// it (ENXIO): with `потоки`, a name of this process's own descriptor that is
// a socket (a shell's redirection, /dev/stdin) gives a copy of that
// descriptor, when the name still leads to it.
int ОткрытьВвод(const char* путь, bool потоки) {
  int fd = ОткрытьБезБлокировки(путь, O_RDONLY);
  if (fd >= 0 || errno != ENXIO || !потоки) return fd;
  const int свой = СвойДескриптор(путь);
  struct stat поИмени, открытый;
  if (свой < 0 || сис::stat(путь, &поИмени) != 0 || сис::fstat(свой, &открытый) != 0 ||
      !S_ISSOCK(открытый.st_mode) || !ТотЖе(поИмени, открытый)) {
    errno = ENXIO;
    return -1;
  }
  return сис::fcntl(свой, F_DUPFD_CLOEXEC, 0);
}

// A FIFO that no writer has opened yet reads as ended at once: as cat does,
// the run waits until a writer comes (with data, or with its close). A
// reader opened without blocking sees no hang-up before that; a pipe whose
// writers are gone does not wait.
bool ДождатьсяПисателя(int fd) {
  struct pollfd ждать {
    fd, POLLIN, 0
  };
  for (;;) {
    const int n = сис::poll(&ждать, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A descriptor opened without blocking back to blocking mode.
bool ВБлокирующий(int fd) {
  int текущие = сис::fcntl(fd, F_GETFL, 0);
  return текущие >= 0 && сис::fcntl(fd, F_SETFL, текущие & ~O_NONBLOCK) == 0;
}

// Opens an input without blocking (a FIFO must not hold the run), locks a
// regular file, then returns the descriptor to blocking mode. It must be a
// regular file, or with `поток` not null a pipe, FIFO or socket, which
// *поток then tells; anything else (a directory, a device) has no data to
// read to an end.
int ОткрытьСЗамком(const char16_t* имя, bool* поток = nullptr) {
  Путь путь(имя);
  if (!путь.годен) return -1;
  int fd = ОткрытьВвод(путь.байты, поток != nullptr);
  if (fd < 0) return -1;
  struct stat сведения;
  bool годен = сис::fstat(fd, &сведения) == 0;
  const bool обычный = годен && S_ISREG(сведения.st_mode);
  const bool канал =
      годен && поток != nullptr && (S_ISFIFO(сведения.st_mode) || S_ISSOCK(сведения.st_mode));
  if (!обычный && !канал) годен = false;
  if (годен && обычный && !Запереть(fd, LOCK_SH)) годен = false;
  if (годен) годен = ВБлокирующий(fd);
  if (годен && канал && S_ISFIFO(сведения.st_mode)) {
    // Of 64 KiB (the usual pipe) and 1 MiB, the wider pipe took half the
    // time of a gamma run from cat.
    ОС::Порт::ШирокийКанал(fd, std::size_t{1} << 20);
    годен = ДождатьсяПисателя(fd);
  }
  if (годен) годен = Запомнить(fd, сведения);
  if (!годен) {
    const int причина = errno;
    сис::close(fd);
    errno = причина;
    return -1;
  }
  if (поток != nullptr) *поток = канал;
  return fd;
}

// Opens an output by its name without blocking and without emptying it: one
// that is a file open for reading here or the standard output's is refused,
// a regular file is locked (another holder is a refusal), and the
// descriptor is returned to blocking mode. Only regular files are locked,
// since only they can be both input and output; a device such as /dev/null
// stays usable by any number of runs. A refused file that this open made is
// removed again.
int ОткрытьВыводСЗамком(const char* путь, struct stat& сведения, bool& создан) {
  int fd = ОткрытьВывод(путь, создан);
  if (fd < 0) return -1;
  bool годен = сис::fstat(fd, &сведения) == 0 && !ЗанятДругим(сведения);
  if (годен && S_ISREG(сведения.st_mode) && !Запереть(fd, LOCK_EX)) годен = false;
  if (годен) годен = ВБлокирующий(fd);
  if (!годен) {
    const int причина = errno;
    сис::close(fd);
    if (создан) сис::unlink(путь);
    errno = причина;
    return -1;
  }
  return fd;
}

// Whether the name is one of this process's standard descriptors that was
// closed at the start (/dev/stdout, /dev/fd/1, ...): what stands there now
// is the /dev/null of the start, no file of the user's. Judged by the
// descriptor's number, so that /dev/null itself stays usable.
bool ЗакрытыйСтандартный(const char* путь) {
  const int номер = std::strcmp(путь, "/dev/stdout") == 0   ? 1
                    : std::strcmp(путь, "/dev/stderr") == 0 ? 2
                                                            : СвойДескриптор(путь);
  return номер >= 0 && номер <= 2 && закрытВНачале[номер];
}

// The new file that takes an output's place once the run has succeeded,
// from its making to its rename: the existing output, opened for writing
// and locked (so that the same-file refusals hold by its identity until the
// end), and the folder that holds both. Made and ended by the run's thread.
struct Замена {
  int старый = -1;         // the output as it was; -1 for a name with no file yet
  struct stat прежний {};  // its permission bits and owner
  int папка = -1;          // the folder of the output's file (a link's target's)
  char имя[NAME_MAX + 1];  // the output's name in that folder
  int новый = -1;          // the new file's descriptor, as the stream writes it
  int держать = -1;        // the one kept from the stream's close to the rename
  bool безИмени = false;   // O_TMPFILE: no name until the rename's moment
};
Замена замена;

// The new file's name while it has one: the signal handler removes it. Set
// before the folder is, so that the handler reads a whole name.
char имяВременного[32];
std::atomic<int> удалитьВПапке{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// A name for the new file that nothing else is likely to hold:
// ".gost89-" and 12 hexadecimal digits of the process and the clock.
void НовоеИмяВременного() {
  static unsigned счёт = 0;
  struct timespec сейчас {};
  clock_gettime(CLOCK_REALTIME, &сейчас);
  std::uint64_t число = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                        static_cast<std::uint64_t>(сейчас.tv_nsec) ^
                        (static_cast<std::uint64_t>(сейчас.tv_sec) << 30) ^
                        ++счёт * 0xBF58476D1CE4E5B9u;
  std::memcpy(имяВременного, ".gost89-", 8);
  for (int i = 0; i < 12; ++i) имяВременного[8 + i] = "0123456789abcdef"[(число >> (4 * i)) & 15];
  имяВременного[20] = 0;
}

// Removes the new file and forgets the replacement; the old output, closed,
// stays as it was.
void ОтброситьЗамену() {
  const int папка = удалитьВПапке.exchange(-1);
  if (папка >= 0) (void)сис::unlinkat(папка, имяВременного, 0);
  for (int* fd : {&замена.держать, &замена.старый, &замена.папка})
    if (*fd >= 0) сис::close(*fd);
  замена = Замена{};
}

// The folder and the name in it of the output's file: a symbolic link's
// target's; false for a name that has none (a folder, "..").
bool ПапкаИИмя(const char* путь, bool есть) {
  char полный[ОС::ДлинаПути];
  if (есть && сис::realpath(путь, полный) == nullptr) return false;
  const char* цель = есть ? полный : путь;
  const char* косая = std::strrchr(цель, '/');
  const char* имя = косая == nullptr ? цель : косая + 1;
  const std::size_t длина = std::strlen(имя);
  if (длина == 0 || длина > NAME_MAX || std::strcmp(имя, ".") == 0 || std::strcmp(имя, "..") == 0)
    return false;
  std::memcpy(замена.имя, имя, длина + 1);
  char папка[ОС::ДлинаПути];
  if (косая == nullptr) {
    std::strcpy(папка, ".");
  } else {
    const std::size_t часть = косая == цель ? 1 : static_cast<std::size_t>(косая - цель);
    std::memcpy(папка, цель, часть);
    папка[часть] = 0;
  }
  замена.папка = сис::open(папка, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  return замена.папка >= 0;
}

// The new file in the folder: without a name where the system makes one
// (O_TMPFILE: nothing is left of it whatever ends the process), else under a
// name of its own made with O_EXCL, readable by its owner alone while it is
// written.
int НовыйФайл() {
  int fd = сис::openat(замена.папка, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    замена.безИмени = true;
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
  for (int попытка = 0; попытка < 100; ++попытка) {
    НовоеИмяВременного();
    fd = сис::openat(замена.папка, имяВременного, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      удалитьВПапке.store(замена.папка);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A new file in place of the output `путь`: `старый` is the existing one
// opened (-1 for a name with no file yet). Its whole length is reserved
// first where the file system reserves: refused, and the old file's blocks
// would make the room, the run writes in place (-1); with room for neither
// `нетМеста` is set. -1 too where no new file can be had there (a folder
// that refuses one): in place; but without a descriptor or memory for it,
// `отказ`: the output is refused.
int НоваяЗамена(const char* путь, int старый, const struct stat* сведения, std::uint64_t всего,
                bool& нетМеста, bool& отказ) {
  замена = Замена{};
  отказ = false;
  struct stat там;
  bool годен = ПапкаИИмя(путь, старый >= 0);
  // Only the very file that was opened is replaced.
  if (годен && старый >= 0)
    годен = сис::fstatat(замена.папка, замена.имя, &там, AT_SYMLINK_NOFOLLOW) == 0 &&
            ТотЖе(там, *сведения);
  замена.новый = годен ? НовыйФайл() : -1;
  if (замена.новый < 0) {
    // No descriptor or memory to spare is no reason to write in place: the
    // output is refused.
    const int причина = errno;
    отказ = причина == EMFILE || причина == ENFILE || причина == ENOMEM;
    ОтброситьЗамену();
    errno = причина;
    return -1;
  }
  if (всего != UINT64_MAX && всего <= static_cast<std::uint64_t>(INT64_MAX) &&
      !ОС::Порт::Зарезервировать(замена.новый, 0, всего)) {
    const std::int64_t свободно = ОС::Порт::Свободно(замена.новый);
    const std::uint64_t вМесте =
        старый >= 0 ? static_cast<std::uint64_t>(сведения->st_blocks) * 512 : 0;
    нетМеста = свободно < 0 || static_cast<std::uint64_t>(свободно) + вМесте < всего;
    сис::close(замена.новый);
    ОтброситьЗамену();
    return -1;
  }
  замена.старый = старый;
  if (старый >= 0) замена.прежний = *сведения;
  return замена.новый;
}

// Gives the new file made without a name the name of a temporary in its
// folder: by its descriptor where the system allows it (AT_EMPTY_PATH needs
// a privilege), else by its name in /proc.
bool ДатьИмя(int fd) {
  char своё[32];
  std::strcpy(своё, "/proc/self/fd/");
  int длина = static_cast<int>(std::strlen(своё));
  char цифры[12];
  int n = 0;
  for (unsigned ч = static_cast<unsigned>(fd); n == 0 || ч > 0; ч /= 10)
    цифры[n++] = static_cast<char>('0' + ч % 10);
  while (n > 0) своё[длина++] = цифры[--n];
  своё[длина] = 0;
  for (int попытка = 0; попытка < 100; ++попытка) {
    НовоеИмяВременного();
    удалитьВПапке.store(замена.папка);
    if (сис::linkat(fd, "", замена.папка, имяВременного, AT_EMPTY_PATH) == 0 ||
        (errno == ENOENT &&
         сис::linkat(AT_FDCWD, своё, замена.папка, имяВременного, AT_SYMLINK_FOLLOW) == 0))
      return true;
    удалитьВПапке.store(-1);
    if (errno != EEXIST) return false;
  }
  return false;
}

// The output written in place, reserved in steps ahead of its writes, so
// that a run that is killed holds at most one step beyond its length. Read
// and changed by the thread that writes it, one write at a time.
constexpr std::uint64_t ШагРезерва = std::uint64_t{64} << 20;
struct Резерв {
  int fd = -1;
  std::uint64_t всего = 0;     // the length the output is to reach
  std::uint64_t до = 0;        // reserved up to here
  std::uint64_t записано = 0;  // written up to here
};
Резерв резерв;

// Reserves the next step when a write of `n` bytes would pass the reserved
// end; a refused step ends the reserving, what it got freed.
void Продлить(std::size_t n) {
  if (резерв.записано + n <= резерв.до && резерв.до > 0) return;
  if (резерв.до >= резерв.всего) return;
  std::uint64_t до = резерв.записано + n + ШагРезерва;
  if (до > резерв.всего) до = резерв.всего;
  if (!ОС::Порт::Зарезервировать(резерв.fd, резерв.до, до - резерв.до)) {
    резерв.fd = -1;
    return;
  }
  резерв.до = до;
}

// The output that a signal cuts back; -1 when there is none. Lock-free
// atomics, so that the handler may read them.
std::atomic<int> охраняемый{-1}, охраняемыйЗапасной{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Set by the handler once it has taken the output: no write starts after it.
std::atomic<bool> вывестиНельзя{false};
// Writes under way on all threads, and on this one: the handler waits for
// those of other threads, which may still reach the file it cuts back.
std::atomic<int> пишутся{0};
thread_local int пишетсяЗдесь = 0;
// Whether a handler is at work: a signal on another thread meanwhile waits.
std::atomic<bool> сигналПринят{false};

// Sleeps until the process ends: the handler at work on another thread ends
// it, by its own signal.
[[noreturn]] void ЖдатьКонца() {
  const struct timespec секунда { 1, 0 };
  for (;;) nanosleep(&секунда, nullptr);
}

// Counts one write call while it runs; once the handler has taken the
// output, no call starts: the thread waits for the end instead, so that no
// message of a failed write comes before it.
struct Запись {
  Запись() {
    ++пишетсяЗдесь;
    пишутся.fetch_add(1);
    if (вывестиНельзя.load()) {
      пишутся.fetch_sub(1);
      ЖдатьКонца();
    }
  }
  ~Запись() {
    пишутся.fetch_sub(1);
    --пишетсяЗдесь;
  }
  Запись(const Запись&) = delete;
  Запись& operator=(const Запись&) = delete;
};

// The line of progress on the standard error: drawn by its thread, erased
// by the run's thread or by the signal handler. The lock keeps a drawing
// and an erasing apart; the handler, which may take no lock, stops the
// drawings as it stops the writes (each is counted as one) and blanks as
// many characters as the line has.
ОС::Замок замокСтроки;
std::atomic<bool> строкаОткрыта{false};
std::atomic<std::size_t> длинаСтроки{0};  // characters of the line now shown
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Writes all of the bytes to the standard error, as far as it takes them.
void ВОшибки(const char* байты, std::size_t размер) {
  while (размер > 0) {
    ssize_t n;
    {
      const Запись учёт;
      n = сис::write(2, байты, размер);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    байты += n;
    размер -= static_cast<std::size_t>(n);
  }
}

// Every signal whose default action ends the process, SIGPIPE and SIGXFSZ
// aside (they stay ignored, so that they are write failures); SIGKILL and
// SIGSTOP cannot be caught.
std::size_t Смертельные(int* куда, std::size_t ёмкость) {
  static const int posix[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
  std::size_t n = 0;
  for (int номер : posix)
    if (n < ёмкость) куда[n++] = номер;
  return n + ОС::Порт::ДругиеСмертельные(куда + n, ёмкость - n);
}

// The output goes back to length 0, then the signal's default action ends
// the process. Every handled signal is blocked while this runs, so that a
// second one waits for the cut; one that reaches another thread meanwhile
// waits there. The writers are stopped first, and a write already under way
// on another thread is let finish (for at most about two seconds), so that
// it cannot lengthen the file again after the cut. Nothing is needed here
// that was not had when the output was opened: no descriptor, no memory.
// Only async-signal-safe calls, straight to the system.
void ПриСигнале(int номер) {
  if (сигналПринят.exchange(true)) ЖдатьКонца();
  охраняемый.exchange(-1);
  int копия = охраняемыйЗапасной.exchange(-1);
  if (копия >= 0 || строкаОткрыта.load() || длинаСтроки.load() > 0) {
    вывестиНельзя.store(true);
    const struct timespec миг { 0, 100 * 1000 };
    for (int i = 0; i < 20000 && пишутся.load() > пишетсяЗдесь; ++i) nanosleep(&миг, nullptr);
  }
  if (копия >= 0) {
    struct stat сведения;
    if (fstat(копия, &сведения) == 0 && S_ISREG(сведения.st_mode)) (void)!ftruncate(копия, 0);
  }
  // A new file with a name goes; one without goes with the process.
  if (const int папка = удалитьВПапке.exchange(-1); папка >= 0)
    (void)unlinkat(папка, имяВременного, 0);
  if (const std::size_t длина = длинаСтроки.exchange(0); длина > 0) {
    char байты[2 + ОС::НаибольшаяСтрока];
    (void)!write(2, байты, ОС::Строка::Бланк(байты, длина));
  }
  struct sigaction своё {};
  своё.sa_handler = SIG_DFL;
  sigemptyset(&своё.sa_mask);
  sigaction(номер, &своё, nullptr);
  // Raised while still blocked, it ends the process the moment it is
  // unblocked; the other signals stay blocked until then.
  raise(номер);
  sigset_t этот;
  sigemptyset(&этот);
  sigaddset(&этот, номер);
  pthread_sigmask(SIG_UNBLOCK, &этот, nullptr);
  ЖдатьКонца();
}

}  // namespace

namespace ОС {

void Начать(int argc, char** argv) {
  числоПараметров = argc;
  векторПараметров = argv;
  // A closed standard descriptor would be reused by the first file opened,
  // and console text would then land in it.
  // A closed standard output stays one that cannot be written.
  for (int fd = 0; fd <= 2; ++fd) {
    if (сис::fcntl(fd, F_GETFD, 0) >= 0) continue;
    if (сис::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) < 0) std::_Exit(1);
    if (fd == 1) выводЗакрыт = true;
    закрытВНачале[fd] = true;
  }
  // Read once, while no other thread can make a file meanwhile.
  маскаСоздания = umask(0);
  umask(маскаСоздания);
  // A closed reader of the console output, or a file grown past the size
  // limit, is a write error like any other rather than the end of the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // A signal that ends the run must not leave a partial output that looks
  // complete. A signal that whoever started the process ignored stays
  // ignored, and one that a debugging tool already handles stays its own.
  int номера[96];
  const std::size_t число = Смертельные(номера, sizeof номера / sizeof номера[0]);
  struct sigaction действие {};
  действие.sa_handler = ПриСигнале;
  sigemptyset(&действие.sa_mask);
  for (std::size_t i = 0; i < число; ++i) sigaddset(&действие.sa_mask, номера[i]);
  for (std::size_t i = 0; i < число; ++i) {
    struct sigaction прежнее;
    if (sigaction(номера[i], nullptr, &прежнее) != 0 || прежнее.sa_handler != SIG_DFL ||
        (прежнее.sa_flags & SA_SIGINFO) != 0)
      continue;
    sigaction(номера[i], &действие, nullptr);
  }
  // The key will be in this memory: no core file is to hold it.
  Порт::БезСнимков();
  // The helper threads need little stack; the default (the stack limit,
  // often 8 MiB each) would take the address space of a small-memory run.
  Порт::СтекНитей(стекНити);
  // A thread's first free makes it an allocator's arena of its own (64 MiB
  // of address space mapped and trimmed), which the helpers' threads would
  // do at their end, when their start's record is freed; they allocate
  // nothing while they run, so one arena serves them all.
  Порт::ОднаКуча();
}

// The arguments in 16-bit units, in one block of memory with their
// pointers, kept until the next call.
КоманднаяСтрока ВзятьКоманднуюСтроку(std::size_t наибольшее) {
  static char16_t* текст = nullptr;
  static const char16_t** указатели = nullptr;
  delete[] текст;
  delete[] указатели;
  текст = nullptr;
  указатели = nullptr;
  КоманднаяСтрока строка;
  const std::size_t число = static_cast<std::size_t>(числоПараметров) < наибольшее
                                ? static_cast<std::size_t>(числоПараметров)
                                : наибольшее;
  std::size_t единиц = 0;
  for (std::size_t i = 0; i < число; ++i) единиц += ИзUtf8(векторПараметров[i], nullptr) + 1;
  текст = new (std::nothrow) char16_t[единиц + 1];
  указатели = new (std::nothrow) const char16_t*[число + 1];
  if (текст == nullptr || указатели == nullptr) {
    строка.нетПамяти = true;
    return строка;
  }
  char16_t* куда = текст;
  for (std::size_t i = 0; i < число; ++i) {
    указатели[i] = куда;
    куда += ИзUtf8(векторПараметров[i], куда) + 1;
  }
  строка.аргументы = указатели;
  строка.число = число;
  return строка;
}

bool ПисатьНаВывод(std::uint8_t байт) {
  if (строкаОткрыта.load(std::memory_order_relaxed)) СтеретьСтроку();
  if (выводЗакрыт) return false;
  for (;;) {
    ssize_t n = сис::write(1, &байт, 1);
    if (n == 1) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

std::size_t ДлинаИмени(const char16_t* имя) {
  char ничего;
  return ВUtf8(имя, &ничего, 0);
}

void Выход(int код) {
  СтеретьСтроку();
  // A new file not yet in the output's place belongs to a failed run.
  ОтброситьВывод();
  if (void (*что)() = передВыходом.exchange(nullptr)) что();
  сис::exit(код);
  // A replacement of the exit that came back: the process must not go on.
  std::abort();
}

void ПередВыходом(void (*что)()) {
  передВыходом.store(что);
}

void Стереть(void* где, std::size_t размер) {
  Порт::Стереть(где, размер);
}

unsigned Процессоров() {
  return Порт::Процессоров();
}

int Процессор() {
  return Порт::Процессор();
}

bool ПервыйПоискФ(const char16_t* имя, ПоискФ& поиск) {
  Путь путь(имя);
  struct stat сведения;
  if (!путь.годен || сис::stat(путь.байты, &сведения) != 0) return false;
  // A pipe, FIFO or socket has no size before it is read to its end.
  const bool канал = S_ISFIFO(сведения.st_mode) || S_ISSOCK(сведения.st_mode);
  поиск.размер = канал ? 0 : сведения.st_size;
  return true;
}

void ОкончитьПоискФ(ПоискФ&) {}

bool ФДляЧтения(const char16_t* имя, Ссылка& ссылка, bool* поток) {
  int fd = ОткрытьСЗамком(имя, поток);
  ссылка = fd;
  return fd >= 0;
}

bool ЧитатьФ(Ссылка ссылка, void* буфер, std::size_t размер, std::size_t& прочитано) {
  прочитано = 0;
  auto* куда = static_cast<unsigned char*>(буфер);
  while (прочитано < размер) {
    ssize_t n = сис::read(static_cast<int>(ссылка), куда + прочитано, размер - прочитано);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    прочитано += static_cast<std::size_t>(n);
  }
  return true;
}

bool ФДляЗаписи(const char16_t* имя, Ссылка& ссылка, Ссылка& запасная, std::uint64_t всего,
                bool& нетМеста) {
  нетМеста = false;
  Путь путь(имя);
  if (!путь.годен) return false;
  if (ЗакрытыйСтандартный(путь.байты)) {
    errno = EBADF;
    return false;
  }
  // A name with no file yet gets its file only by a complete run.
  struct stat сведения;
  int новый = -1;
  if (сис::stat(путь.байты, &сведения) != 0 && errno == ENOENT) {
    struct stat ссылки;
    bool отказ = false;
    if (lstat(путь.байты, &ссылки) != 0)
      новый = НоваяЗамена(путь.байты, -1, nullptr, всего, нетМеста, отказ);
    if (нетМеста || отказ) return false;
  }
  // An existing output is opened for writing first, so that a file the user
  // may not write stays refused, and checked by its identity; a regular
  // file of one link is then replaced, anything else written in place.
  int fd = -1;
  bool создан = false;
  if (новый < 0) {
    fd = ОткрытьВыводСЗамком(путь.байты, сведения, создан);
    if (fd < 0) return false;
    if (!создан && S_ISREG(сведения.st_mode) && сведения.st_nlink == 1) {
      bool отказ = false;
      новый = НоваяЗамена(путь.байты, fd, &сведения, всего, нетМеста, отказ);
      if (нетМеста || отказ) {
        const int причина = errno;
        сис::close(fd);
        errno = причина;
        return false;
      }
    }
  }
  // The second descriptor that can cut the file back is had before the
  // file is emptied, so that a refused file stays as it was.
  const int пишется = новый >= 0 ? новый : fd;
  const int копия = сис::dup(пишется);
  const bool годен =
      копия >= 0 && (новый >= 0 || !S_ISREG(сведения.st_mode) || сис::ftruncate(fd, 0) == 0);
  if (!годен) {
    const int причина = errno;
    if (копия >= 0) сис::close(копия);
    сис::close(пишется);
    if (новый >= 0) ОтброситьЗамену();  // the old output's descriptor too
    if (создан) сис::unlink(путь.байты);
    errno = причина;
    return false;
  }
  ссылка = пишется;
  запасная = копия;
  return true;
}

bool ПисатьФ(Ссылка ссылка, const void* буфер, std::size_t размер) {
  const auto* откуда = static_cast<const unsigned char*>(буфер);
  const int fd = static_cast<int>(ссылка);
  while (размер > 0) {
    ssize_t n;
    {
      const Запись учёт;
      if (fd == резерв.fd) Продлить(размер);
      n = сис::write(fd, откуда, размер);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (fd == резерв.fd) резерв.записано += static_cast<std::uint64_t>(n);
    откуда += n;
    размер -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new file was reserved whole at its making; an output written in place
// is reserved step by step ahead of its writes.
void ЗарезервироватьФ(Ссылка ссылка, std::uint64_t размер) {
  int fd = static_cast<int>(ссылка);
  if (fd == замена.новый || размер == 0 || размер > static_cast<std::uint64_t>(INT64_MAX) ||
      !ОбычныйФайл(fd))
    return;
  резерв = {fd, размер, 0, 0};
  Продлить(0);
}

void ОбрезатьФ(Ссылка ссылка) {
  int fd = static_cast<int>(ссылка);
  if (ОбычныйФайл(fd)) (void)!сис::ftruncate(fd, 0);
}

bool ЗакрытьФ(Ссылка ссылка) {
  Забыть(static_cast<int>(ссылка));
  return сис::close(static_cast<int>(ссылка)) == 0;
}

bool ЗакрытьЗапись(Ссылка ссылка, Ссылка запасная) {
  int копия = static_cast<int>(запасная);
  // A new file: its copy is kept for the rename; a failed close removes it.
  if (static_cast<int>(ссылка) == замена.новый && замена.новый >= 0) {
    const bool закрыт = сис::close(замена.новый) == 0;
    замена.новый = -1;
    замена.держать = копия;
    if (!закрыт) ОтброситьЗамену();
    return закрыт;
  }
  // A close may report the failure of a delayed write: the copy held since
  // the opening then cuts the file back.
  if (сис::close(static_cast<int>(ссылка)) != 0) {
    ОбрезатьФ(копия);
    сис::close(копия);
    return false;
  }
  // The copy's own close may report it too: one more descriptor, when the
  // system has one, keeps the cut-back possible then.
  int последний = сис::dup(копия);
  bool закрыт = сис::close(копия) == 0;
  if (последний >= 0) {
    if (!закрыт) ОбрезатьФ(последний);
    сис::close(последний);
  }
  return закрыт;
}

void ОхранятьВывод(Ссылка ссылка, Ссылка запасная) {
  охраняемыйЗапасной.store(-1);
  охраняемый.store(static_cast<int>(ссылка));
  охраняемыйЗапасной.store(static_cast<int>(запасная));
}

void ОставитьВывод() {
  охраняемыйЗапасной.store(-1);
  охраняемый.store(-1);
  резерв.fd = -1;
}

bool ОбрезатьОхраняемый() {
  int копия = охраняемыйЗапасной.exchange(-1);
  охраняемый.store(-1);
  резерв.fd = -1;
  const bool новый = замена.держать >= 0 || замена.новый >= 0;
  ОтброситьЗамену();
  if (копия < 0) return новый;
  ОбрезатьФ(копия);
  return true;
}

bool ПоместитьВывод() {
  const int fd = замена.держать;
  if (fd < 0) return true;  // written in place, or nothing to put
  // The old file's permission bits, and its owner and group where this
  // process may set them; a new name's as O_CREAT would give them. The
  // owner first: a change of owner clears the set-user-ID bits.
  const bool былФайл = замена.старый >= 0;
  if (былФайл) (void)сис::fchown(fd, замена.прежний.st_uid, замена.прежний.st_gid);
  (void)сис::fchmod(fd, былФайл ? замена.прежний.st_mode & 07777 : 0666 & ~маскаСоздания);
  bool годен = !замена.безИмени || ДатьИмя(fd);
  // Its last close may report a delayed write that failed: before the
  // rename, while the old output can still stay.
  замена.держать = -1;
  годен = сис::close(fd) == 0 && годен;
  // One step: the output's name leads to the old file or to the new one,
  // never to neither.
  годен = годен && сис::renameat(замена.папка, имяВременного, замена.папка, замена.имя) == 0;
  if (!годен) {
    ОтброситьЗамену();
    return false;
  }
  удалитьВПапке.store(-1);
  ОтброситьЗамену();  // closes both files and the folder; the name is gone
  return true;
}

void ОтброситьВывод() {
  if (замена.папка >= 0) ОтброситьЗамену();
}

bool ОшибкиНаТерминале() {
  return сис::isatty(2) == 1;
}

std::uint64_t Миллисекунды() {
  struct timespec сейчас {};
  clock_gettime(CLOCK_MONOTONIC, &сейчас);
  return static_cast<std::uint64_t>(сейчас.tv_sec) * 1000 +
         static_cast<std::uint64_t>(сейчас.tv_nsec) / 1000000;
}

void ОткрытьСтроку() {
  const Взятый взятый(замокСтроки);
  строкаОткрыта.store(true);
}

void ПоказатьСтроку(const char* текст, std::size_t длина) {
  if (длина > НаибольшаяСтрока) длина = НаибольшаяСтрока;
  const Взятый взятый(замокСтроки);
  if (!строкаОткрыта.load()) return;
  char байты[1 + НаибольшаяСтрока];
  const std::size_t n = Строка::Новая(байты, текст, длина, длинаСтроки.load());
  длинаСтроки.store(n - 1);
  ВОшибки(байты, n);
}

void СтеретьСтроку() {
  const Взятый взятый(замокСтроки);
  строкаОткрыта.store(false);
  if (длинаСтроки.load() == 0) return;
  char байты[2 + НаибольшаяСтрока];
  ВОшибки(байты, Строка::Бланк(байты, длинаСтроки.load()));
  длинаСтроки.store(0);
}

}  // namespace ОС
