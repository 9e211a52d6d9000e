// The Linux pieces of the POSIX layer.
#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/vfs.h>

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

void Зарезервировать(int fd, std::uint64_t размер) {
  // On ext4 only, where it was measured to win (bench/README.md); tmpfs
  // would clear the pages that the writes then fill. Refused, the writes
  // allocate as they would without.
  struct statfs сведения;
  if (линукс::fstatfs(fd, &сведения) != 0 || сведения.f_type != EXT4_SUPER_MAGIC) return;
  (void)линукс::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(размер));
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

}  // namespace ОС::Порт
