// The Linux pieces of the POSIX layer.
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstring>

#include "os/calls.h"
#include "os/port.h"

// The calls of Linux's own that the layer makes, in the port's table beside
// that of calls.h; each is used here only, through Порт's procedures.
#define ОС_ВЫЗОВЫ_ЛИНУКСА(X)                \
  X(fallocate, int(int, int, off_t, off_t)) \
  X(fstatfs, int(int, struct statfs*))

namespace ОС::Порт {

namespace линукс {
ОС_ТАБЛИЦА(ОС_ВЫЗОВЫ_ЛИНУКСА)
ОС_ЗАПИСИ(ОС_ВЫЗОВЫ_ЛИНУКСА)
}  // namespace линукс

const сис::Таблица СвоиВызовы{линукс::вызовы, линукс::н_число};

void СтекНитей(std::size_t размер) {
  pthread_attr_t атрибуты;
  if (pthread_attr_init(&атрибуты) != 0) return;
  if (pthread_attr_setstacksize(&атрибуты, размер) == 0)
    (void)pthread_setattr_default_np(&атрибуты);
  pthread_attr_destroy(&атрибуты);
}

void ОднаКуча() {
#ifdef M_ARENA_MAX  // glibc's
  (void)mallopt(M_ARENA_MAX, 1);
#endif
}

void Стереть(void* где, std::size_t размер) {
  explicit_bzero(где, размер);
}

int Процессор() {
  return sched_getcpu();
}

unsigned Процессоров() {
  cpu_set_t набор;
  if (sched_getaffinity(0, sizeof набор, &набор) != 0) return 1;
  int число = CPU_COUNT(&набор);
  return число < 1 ? 1 : static_cast<unsigned>(число);
}

void ШирокийКанал(int fd, std::size_t размер) {
  (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(размер));
}

bool Зарезервировать(int fd, std::uint64_t от, std::uint64_t размер) {
  // On ext4 only, where it was measured to win (bench/README.md); tmpfs
  // would clear the pages that the writes then fill. Refused, the writes
  // allocate as they would without.
  struct statfs сведения;
  if (линукс::fstatfs(fd, &сведения) != 0 || сведения.f_type != EXT4_SUPER_MAGIC) return true;
  if (линукс::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(от),
                        static_cast<off_t>(размер)) == 0 ||
      (errno != ENOSPC && errno != EDQUOT))
    return true;
  // Refused half-way, it keeps the blocks it got beyond the file's end: a
  // cut to the length the file has frees them.
  struct stat файл;
  if (сис::fstat(fd, &файл) == 0) (void)!сис::ftruncate(fd, файл.st_size);
  return false;
}

std::int64_t Свободно(int fd) {
  struct statfs сведения;
  if (линукс::fstatfs(fd, &сведения) != 0) return -1;
  const auto блок = static_cast<std::uint64_t>(сведения.f_bsize);
  const auto блоков = static_cast<std::uint64_t>(сведения.f_bavail);
  return блок != 0 && блоков > static_cast<std::uint64_t>(INT64_MAX) / блок
             ? INT64_MAX
             : static_cast<std::int64_t>(блок * блоков);
}

void БезСнимков() {
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::size_t ДругиеСмертельные(int* куда, std::size_t ёмкость) {
  std::size_t n = 0;
  auto добавить = [&](int номер) {
    if (n < ёмкость) куда[n++] = номер;
  };
  добавить(SIGPOLL);
  добавить(SIGSTKFLT);
  добавить(SIGPWR);
  // The real-time signals the threads library leaves to programs.
  for (int номер = SIGRTMIN; номер <= SIGRTMAX; ++номер) добавить(номер);
  return n;
}

int НовыйБезИмени(int папка) {
  return сис::openat(папка, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// By the descriptor where the process may (AT_EMPTY_PATH needs a
// privilege), else by its name in /proc.
bool ДатьИмя(int fd, int папка, const char* имя) {
  if (сис::linkat(fd, "", папка, имя, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT) return false;
  char своё[32];
  std::strcpy(своё, "/proc/self/fd/");
  std::size_t длина = std::strlen(своё);
  char цифры[12];
  int n = 0;
  for (unsigned ч = static_cast<unsigned>(fd); n == 0 || ч > 0; ч /= 10)
    цифры[n++] = static_cast<char>('0' + ч % 10);
  while (n > 0) своё[длина++] = цифры[--n];
  своё[длина] = 0;
  return сис::linkat(AT_FDCWD, своё, папка, имя, AT_SYMLINK_FOLLOW) == 0;
}

const int ФлагиПапки = O_PATH;

}  // namespace ОС::Порт
