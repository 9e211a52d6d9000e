// POSIX form of the operating-system layer.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "services/os.h"
#include "services/os_calls.h"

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

// Whether an output opened as `сведения` is the file, pipe or socket that
// the standard output writes to: console text would then mix with it.
// Devices (/dev/null, a terminal) are not: they hold no data to corrupt.
bool ЭтоВывод(const struct stat& сведения) {
  if (!S_ISREG(сведения.st_mode) && !S_ISFIFO(сведения.st_mode) && !S_ISSOCK(сведения.st_mode))
    return false;
  struct stat вывод;
  return сис::fstat(1, &вывод) == 0 && вывод.st_dev == сведения.st_dev &&
         вывод.st_ino == сведения.st_ino;
}

// Opens without blocking (a FIFO must not hold the run), locks a regular
// file and empties it for a writer, then returns the descriptor to blocking
// mode. Input must be a regular file: anything else has no size and its data
// would be lost. Only regular files are locked, since only they can be both
// input and output; a device such as /dev/null stays usable by any number of
// runs. A writer also takes the second descriptor that can cut the file
// back, before it empties it, so that a refused file stays as it was.
int ОткрытьСЗамком(const char16_t* имя, int флаги, int замок, int* запасная) {
  Путь путь(имя);
  if (!путь.годен) return -1;
  int fd;
  do fd = сис::open(путь.байты, флаги | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const bool запись = (флаги & O_ACCMODE) != O_RDONLY;
  struct stat сведения;
  bool годен = сис::fstat(fd, &сведения) == 0;
  const bool обычный = годен && S_ISREG(сведения.st_mode);
  if (!обычный && !запись) годен = false;
  if (годен && запись && ЭтоВывод(сведения)) годен = false;
  if (годен && обычный && сис::flock(fd, замок | LOCK_NB) != 0) годен = false;
  int копия = -1;
  if (годен && запись) {
    копия = сис::dup(fd);
    годен = копия >= 0;
  }
  if (годен && обычный && запись && сис::ftruncate(fd, 0) != 0) годен = false;
  if (годен) {
    int текущие = сис::fcntl(fd, F_GETFL, 0);
    годен = текущие >= 0 && сис::fcntl(fd, F_SETFL, текущие & ~O_NONBLOCK) == 0;
  }
  if (!годен) {
    if (копия >= 0) сис::close(копия);
    сис::close(fd);
    return -1;
  }
  if (запасная != nullptr) *запасная = копия;
  return fd;
}

// The output that a signal cuts back; -1 when there is none. Lock-free
// atomics, so that the handler may read them.
std::atomic<int> охраняемый{-1}, охраняемыйЗапасной{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Writes under way on all threads, and on this one: the handler waits for
// those of other threads, which may still reach the file it cuts back.
std::atomic<int> пишутся{0};
thread_local int пишетсяЗдесь = 0;

// Counts a write while it runs.
struct Запись {
  Запись() {
    ++пишетсяЗдесь;
    пишутся.fetch_add(1);
  }
  ~Запись() {
    пишутся.fetch_sub(1);
    --пишетсяЗдесь;
  }
  Запись(const Запись&) = delete;
  Запись& operator=(const Запись&) = delete;
};

// SIGINT, SIGTERM, SIGHUP: the output goes back to length 0, then the
// signal's own action (restored by SA_RESETHAND) ends the process. The
// writing descriptor is first pointed at /dev/null, so that no later write
// reaches the file, and a write already under way on another thread is let
// finish (for at most about two seconds), so that it cannot lengthen the file
// again after the cut. Only async-signal-safe calls, straight to the system.
void ПриСигнале(int номер) {
  int главный = охраняемый.exchange(-1);
  int копия = охраняемыйЗапасной.exchange(-1);
  if (копия >= 0) {
    int нуль = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (нуль >= 0 && главный >= 0) dup2(нуль, главный);
    const struct timespec миг { 0, 100 * 1000 };
    for (int i = 0; i < 20000 && пишутся.load() > пишетсяЗдесь; ++i) nanosleep(&миг, nullptr);
    struct stat сведения;
    if (fstat(копия, &сведения) == 0 && S_ISREG(сведения.st_mode)) (void)!ftruncate(копия, 0);
  }
  raise(номер);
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
  }
  // A closed reader of the console output, or a file grown past the size
  // limit, is a write error like any other rather than the end of the run.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // A signal that ends the run must not leave a partial output that looks
  // complete. A signal ignored by whoever started the process stays ignored.
  for (int номер : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction прежнее;
    if (sigaction(номер, nullptr, &прежнее) == 0 && прежнее.sa_handler == SIG_IGN) continue;
    struct sigaction действие {};
    действие.sa_handler = ПриСигнале;
    sigemptyset(&действие.sa_mask);
    действие.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(номер, &действие, nullptr);
  }
  // The helper threads need little stack; the default (the stack limit,
  // often 8 MiB each) would take the address space of a small-memory run.
  pthread_attr_t атрибуты;
  if (pthread_attr_init(&атрибуты) == 0) {
    if (pthread_attr_setstacksize(&атрибуты, стекНити) == 0)
      (void)pthread_setattr_default_np(&атрибуты);
    pthread_attr_destroy(&атрибуты);
  }
}

КоманднаяСтрока ВзятьКоманднуюСтроку(std::size_t наибольшее) {
  КоманднаяСтрока строка;
  for (int i = 0; i < числоПараметров && static_cast<std::size_t>(i) < наибольшее; ++i)
    строка.аргументы.push_back(ИзUtf8(векторПараметров[i]));
  return строка;
}

bool ПисатьНаВывод(std::uint8_t байт) {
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
  if (void (*что)() = передВыходом.exchange(nullptr)) что();
  сис::exit(код);
  // A replacement of the exit that came back: the process must not go on.
  std::abort();
}

void ПередВыходом(void (*что)()) {
  передВыходом.store(что);
}

void Стереть(void* где, std::size_t размер) {
  explicit_bzero(где, размер);
}

unsigned Процессоров() {
  cpu_set_t набор;
  if (sched_getaffinity(0, sizeof набор, &набор) != 0) return 1;
  int число = CPU_COUNT(&набор);
  return число < 1 ? 1 : static_cast<unsigned>(число);
}

bool ПервыйПоискФ(const char16_t* имя, ПоискФ& поиск) {
  Путь путь(имя);
  struct stat сведения;
  if (!путь.годен || сис::stat(путь.байты, &сведения) != 0) return false;
  поиск.размер = сведения.st_size;
  return true;
}

void ОкончитьПоискФ(ПоискФ&) {}

bool ФДляЧтения(const char16_t* имя, Ссылка& ссылка) {
  int fd = ОткрытьСЗамком(имя, O_RDONLY, LOCK_SH, nullptr);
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

bool ФДляЗаписи(const char16_t* имя, Ссылка& ссылка, Ссылка& запасная) {
  // No O_TRUNC: the file is emptied after it is locked.
  int копия = -1;
  int fd = ОткрытьСЗамком(имя, O_WRONLY | O_CREAT, LOCK_EX, &копия);
  ссылка = fd;
  запасная = копия;
  return fd >= 0;
}

bool ПисатьФ(Ссылка ссылка, const void* буфер, std::size_t размер) {
  const Запись учёт;
  const auto* откуда = static_cast<const unsigned char*>(буфер);
  while (размер > 0) {
    ssize_t n = сис::write(static_cast<int>(ссылка), откуда, размер);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    откуда += n;
    размер -= static_cast<std::size_t>(n);
  }
  return true;
}

void ОбрезатьФ(Ссылка ссылка) {
  int fd = static_cast<int>(ссылка);
  if (ОбычныйФайл(fd)) (void)!сис::ftruncate(fd, 0);
}

bool ЗакрытьФ(Ссылка ссылка) {
  return сис::close(static_cast<int>(ссылка)) == 0;
}

bool ЗакрытьЗапись(Ссылка ссылка, Ссылка запасная) {
  int копия = static_cast<int>(запасная);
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
}

bool ОбрезатьОхраняемый() {
  int копия = охраняемыйЗапасной.exchange(-1);
  охраняемый.store(-1);
  if (копия < 0) return false;
  ОбрезатьФ(копия);
  return true;
}

}  // namespace ОС
