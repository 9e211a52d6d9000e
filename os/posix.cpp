// POSIX form of the operating-system layer: opening, reading and writing the
// files, the console, and the start; the signals are in signals_posix.cpp.
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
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
#include "os/posix_internal.h"
#include "os/sync.h"
#include "os/utf8.h"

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
// of os/calls.h, as ОС::сис::read and its kind: a test may have replaced an
// entry.
namespace сис = ОС::сис;
using ОС::Внутри::имяВременного;
using ОС::Внутри::удалитьВПапке;

bool выводЗакрыт = false;  // the standard output was closed at the start
// The standard descriptors that were closed at the start: /dev/null stands
// in their place, and a name of one of them is no file of the user's.
bool закрытВНачале[3] = {false, false, false};
// The process's file mode creation mask, as the start found it: the bits a
// new output gets, as O_CREAT would give them.
mode_t маскаСоздания = 022;
int числоПараметров = 0;
char** векторПараметров = nullptr;

// A name as the system calls take it. A name that does not fit is no name:
// the call fails, as the system would fail it.
struct Путь {
  explicit Путь(const char16_t* имя)
      : годен(Юникод::ВUtf8(имя, байты, sizeof байты) < sizeof байты) {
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

// Whether a file opened as `сведения` is one of the files open for reading.
bool Читается(const struct stat& сведения) {
  for (const Открытый& о : открытые)
    if (о.fd >= 0 && о.устройство == сведения.st_dev && о.узел == сведения.st_ino) return true;
  return false;
}

// Whether an output opened as `сведения` is one of the files open for
// reading, or the file, pipe or socket that the standard output writes to
// (console text would then mix with it). Devices (/dev/null, a terminal) are
// not: they hold no data to corrupt.
bool ЗанятДругим(const struct stat& сведения) {
  if (Читается(сведения)) return true;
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
    // A pipe wider than the usual 64 KiB makes fewer reads and turns of
    // its writer (bench/README.md).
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

// The standard streams as the run's input and output ("-"). Neither is
// locked: its open file may be shared with whoever started the process,
// whose descriptor would keep the lock past this run's end; the identity of
// the files is their same-file check.

// The standard output's file while the run writes it, and its length at the
// start, below which no cut-back goes: the bytes before are not this run's.
struct СтандартныйВыводФайл {
  bool есть = false;
  dev_t устройство = 0;
  ino_t узел = 0;
  off_t начало = 0;
};
СтандартныйВыводФайл стандартныйВывод;

// The length that a cut-back of an output opened as `сведения` leaves: the
// standard output's start for its file, 0 for any other.
off_t НачалоОбрезки(const struct stat& сведения) {
  const СтандартныйВыводФайл& с = стандартныйВывод;
  return с.есть && с.устройство == сведения.st_dev && с.узел == сведения.st_ino ? с.начало : 0;
}

// The bytes a run reads from the standard input: the rest of a regular file
// from where it stands, as cat reads it; 0 for anything else (a stream has
// no size before its end, a device is refused by the open).
std::int64_t РазмерСтандартногоВвода() {
  struct stat сведения;
  if (сис::fstat(0, &сведения) != 0 || !S_ISREG(сведения.st_mode)) return 0;
  const off_t где = сис::lseek(0, 0, SEEK_CUR);
  return где >= 0 && где < сведения.st_size ? сведения.st_size - где : 0;
}

// A copy of descriptor 0, read from where it stands: a regular file, or a
// pipe, a FIFO or a socket (read to its end); a terminal or another device
// is refused.
int ОткрытьСтандартныйВвод(bool* поток) {
  struct stat сведения;
  if (сис::fstat(0, &сведения) != 0) return -1;
  const bool канал = S_ISFIFO(сведения.st_mode) || S_ISSOCK(сведения.st_mode);
  if (!S_ISREG(сведения.st_mode) && !(канал && поток != nullptr)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = сис::fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!Запомнить(fd, сведения)) {
    сис::close(fd);
    return -1;
  }
  if (S_ISFIFO(сведения.st_mode)) ОС::Порт::ШирокийКанал(fd, std::size_t{1} << 20);
  if (поток != nullptr) *поток = канал;
  return fd;
}

// Where a regular file on the standard output is written from: the place
// of its descriptor, or its end when it appends; -1 when neither is known.
off_t НачалоЗаписи(const struct stat& сведения) {
  const int флаги = сис::fcntl(1, F_GETFL, 0);
  if (флаги < 0) return -1;
  return (флаги & O_APPEND) != 0 ? сведения.st_size : сис::lseek(1, 0, SEEK_CUR);
}

// Two copies of descriptor 1, written from where it stands, never emptied.
// Refused while the console text goes there too, when it is a terminal or
// was closed at the start, when it is one of the files open for reading,
// and when the standard error is the same file, pipe or socket (the console
// text would land in the ciphertext).
int ОткрытьСтандартныйВывод(int& запасная, bool консольТам) {
  struct stat вывод, ошибки;
  if (консольТам || выводЗакрыт || сис::isatty(1) == 1 || сис::fstat(1, &вывод) != 0) return -1;
  const bool данные = S_ISREG(вывод.st_mode) || S_ISFIFO(вывод.st_mode) || S_ISSOCK(вывод.st_mode);
  if (Читается(вывод) || (данные && сис::fstat(2, &ошибки) == 0 && ТотЖе(вывод, ошибки))) {
    errno = EBUSY;
    return -1;
  }
  const off_t начало = S_ISREG(вывод.st_mode) ? НачалоЗаписи(вывод) : 0;
  if (начало < 0) return -1;
  const int fd = сис::fcntl(1, F_DUPFD_CLOEXEC, 0);
  const int копия = fd >= 0 ? сис::fcntl(1, F_DUPFD_CLOEXEC, 0) : -1;
  if (копия < 0) {
    if (fd >= 0) сис::close(fd);
    return -1;
  }
  стандартныйВывод = {true, вывод.st_dev, вывод.st_ino, начало};
  запасная = копия;
  return fd;
}

// The standard stream that console text goes to, and on which of them it
// is written as UTF-8: a terminal whose locale's character set is UTF-8.
int потокКонсоли = 1;
bool вUtf8[3] = {false, false, false};

// Whether the locale that LC_ALL, LC_CTYPE and LANG name has the character
// set UTF-8. Looked at in a locale object of its own: the process's locale,
// and with it everything the C library formats, stays as it was.
bool ЛокальUtf8() {
  const locale_t своя = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (своя == static_cast<locale_t>(0)) return false;
  const char* набор = nl_langinfo_l(CODESET, своя);
  const bool utf8 =
      набор != nullptr && (strcasecmp(набор, "UTF-8") == 0 || strcasecmp(набор, "UTF8") == 0);
  freelocale(своя);
  return utf8;
}

// Decided once at the start; the locale is read only for a terminal.
void РешитьКодировку() {
  const bool терминал1 = !выводЗакрыт && сис::isatty(1) == 1, терминал2 = сис::isatty(2) == 1;
  if (!терминал1 && !терминал2) return;
  const bool utf8 = ЛокальUtf8();
  вUtf8[1] = терминал1 && utf8;
  вUtf8[2] = терминал2 && utf8;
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
  bool безИмени = false;   // made without a name: none until the rename's moment
};
Замена замена;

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
  {
    // Forgotten by the handler and removed in one step.
    const ОС::Внутри::БезСигналов тихо;
    const int папка = удалитьВПапке.exchange(-1);
    if (папка >= 0) (void)сис::unlinkat(папка, имяВременного, 0);
  }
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
  замена.папка = сис::open(папка, ОС::Порт::ФлагиПапки | O_DIRECTORY | O_CLOEXEC, 0);
  return замена.папка >= 0;
}

// The new file in the folder: without a name where the system makes one
// (ОС::Порт::НовыйБезИмени: nothing is left of it whatever ends the process), else under a
// name of its own made with O_EXCL, readable by its owner alone while it is
// written.
int НовыйФайл() {
  int fd = ОС::Порт::НовыйБезИмени(замена.папка);
  if (fd >= 0) {
    замена.безИмени = true;
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
  for (int попытка = 0; попытка < 100; ++попытка) {
    НовоеИмяВременного();
    // Made and named for the handler in one step: a signal between would
    // leave it behind.
    const ОС::Внутри::БезСигналов тихо;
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
// folder, as the port can (ОС::Порт::ДатьИмя).
bool ДатьИмя(int fd) {
  for (int попытка = 0; попытка < 100; ++попытка) {
    НовоеИмяВременного();
    // Named for the handler only while the name is its own: a name that
    // another file holds (EEXIST) is never removed.
    const ОС::Внутри::БезСигналов тихо;
    удалитьВПапке.store(замена.папка);
    if (ОС::Порт::ДатьИмя(fd, замена.папка, имяВременного)) return true;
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

// Console text to standard stream `поток` (1 or 2), the line of progress
// blanked first so that no text follows it on its line; false when not all
// of it was written. A standard output closed at the start takes nothing.
bool КонсольВ(int поток, const void* байты, std::size_t размер) {
  if (ОС::Строка::открыта.load(std::memory_order_relaxed)) ОС::СтеретьСтроку();
  if (поток == 1 && выводЗакрыт) return false;
  const auto* откуда = static_cast<const char*>(байты);
  while (размер > 0) {
    const ssize_t n = сис::write(поток, откуда, размер);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    откуда += n;
    размер -= static_cast<std::size_t>(n);
  }
  return true;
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
  РешитьКодировку();
  // Read once, while no other thread can make a file meanwhile.
  маскаСоздания = umask(0);
  umask(маскаСоздания);
  // The signals: a partial output is cut back when one ends the run.
  Внутри::ПоставитьОбработчики();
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
  for (std::size_t i = 0; i < число; ++i)
    единиц += Юникод::ИзUtf8(векторПараметров[i], nullptr) + 1;
  текст = new (std::nothrow) char16_t[единиц + 1];
  указатели = new (std::nothrow) const char16_t*[число + 1];
  if (текст == nullptr || указатели == nullptr) {
    строка.нетПамяти = true;
    return строка;
  }
  char16_t* куда = текст;
  for (std::size_t i = 0; i < число; ++i) {
    указатели[i] = куда;
    куда += Юникод::ИзUtf8(векторПараметров[i], куда) + 1;
  }
  строка.аргументы = указатели;
  строка.число = число;
  return строка;
}

bool ПисатьНаВывод(std::uint8_t байт) {
  return ПисатьБайтВ(потокКонсоли, байт);
}

void КонсольНаОшибки() {
  потокКонсоли = 2;
}

int ПотокКонсоли() {
  return потокКонсоли;
}

bool ТекстЮникодом(int поток) {
  return (поток == 1 || поток == 2) && вUtf8[поток];
}

bool ПисатьБайтВ(int поток, std::uint8_t байт) {
  return КонсольВ(поток, &байт, 1);
}

bool ПисатьЗнакВ(int поток, char16_t знак) {
  const char16_t текст[2] = {знак, 0};
  char байты[4];
  const std::size_t n = Юникод::ВUtf8(текст, байты, sizeof байты);
  return n < sizeof байты && КонсольВ(поток, байты, n);
}

std::size_t ДлинаИмени(const char16_t* имя) {
  char ничего;
  return Юникод::ВUtf8(имя, &ничего, 0);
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
  if (имя == СтандартныйВвод) {
    поиск.размер = РазмерСтандартногоВвода();
    return true;
  }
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
  int fd = имя == СтандартныйВвод ? ОткрытьСтандартныйВвод(поток) : ОткрытьСЗамком(имя, поток);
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
  if (имя == СтандартныйВывод) {
    int копия = -1;
    const int fd = ОткрытьСтандартныйВывод(копия, потокКонсоли == 1);
    ссылка = fd;
    запасная = копия;
    return fd >= 0;
  }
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
      const Внутри::Запись учёт;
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
  const int fd = static_cast<int>(ссылка);
  struct stat сведения;
  if (сис::fstat(fd, &сведения) != 0 || !S_ISREG(сведения.st_mode)) return;
  const off_t до = НачалоОбрезки(сведения);
  if (до == 0 || сведения.st_size > до) (void)!сис::ftruncate(fd, до);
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

}  // namespace ОС

namespace ОС::Внутри {

off_t НачалоСтандартного() {
  return стандартныйВывод.есть ? стандартныйВывод.начало : 0;
}

void ОставитьРезерв() {
  резерв.fd = -1;
}

bool ОтброситьНовый() {
  const bool новый = замена.держать >= 0 || замена.новый >= 0;
  ОтброситьЗамену();
  return новый;
}

}  // namespace ОС::Внутри
