// POSIX form of the operating-system layer: the signals that end the run.
// The handler cuts the guarded output back, stops the writers and blanks the
// line of progress; the line's own writes and its terminal's width are here
// too, since the handler watches the one and SIGWINCH brings the other.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "os/calls.h"
#include "os/line.h"
#include "os/os.h"
#include "os/port.h"
#include "os/posix_internal.h"

namespace ОС::Внутри {

char имяВременного[32];
std::atomic<int> удалитьВПапке{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace ОС::Внутри

namespace {

// Every system call but those of the signal handler goes through the table
// of os/calls.h: a test may have replaced an entry.
namespace сис = ОС::сис;
using ОС::Внутри::Запись;
using ОС::Внутри::имяВременного;
using ОС::Внутри::удалитьВПапке;

// The output that a signal cuts back; -1 when there is none. Lock-free
// atomics, so that the handler may read them.
std::atomic<int> охраняемый{-1}, охраняемыйЗапасной{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// The length it is cut back to (НачалоОбрезки).
std::atomic<std::int64_t> началоОхраняемого{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// Set by the handler once it has taken the output: no write starts after it.
std::atomic<bool> вывестиНельзя{false};
// Writes under way on all threads, and on this one: the handler waits for
// those of other threads, which may still reach the file it cuts back. The
// count of all is raised before this thread's and lowered after it, so
// that a handler on this thread never counts one of its own that the count
// of all does not hold.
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

// The line of progress (os/line.cpp) on the standard error. The signal
// handler, which may take no lock, stops its drawings as it stops the
// writes (each is counted as one); a write of the line under way, on all
// threads and on this one, raised and lowered in the same order as the
// count of writes, tells the handler whether the line's thread is still in
// one (a terminal whose output is paused holds it there).
std::atomic<bool> строкаПишется{false};
thread_local bool строкаПишетсяЗдесь = false;
// The signals blocked before a write of the line; that write's alone, under
// the line's lock.
sigset_t передСтрокой;
// Set by SIGWINCH: the terminal's width is to be read again.
std::atomic<bool> ширинаИзменилась{true};
std::atomic<std::size_t> ширина{ОС::НаибольшаяСтрока};

void ПриНовойШирине(int) {
  ширинаИзменилась.store(true);
}

// Whether the line may be drawn on the standard error now: the process is
// in its terminal's foreground process group, so that a background job
// neither stops (tostop) nor draws over the shell's prompt. A terminal that
// is not this process's controlling one (ENOTTY) has no job control to heed.
// Async-signal-safe.
bool НаПереднемПлане() {
  const pid_t передняя = tcgetpgrp(2);
  return передняя < 0 ? errno == ENOTTY : передняя == getpgrp();
}

// Writes all of the bytes of the line to the standard error, as far as it
// takes them: each call counted as a write, and as one of the line.
void ВОшибки(const char* байты, std::size_t размер) {
  while (размер > 0) {
    ssize_t n;
    {
      const Запись учёт;
      строкаПишется.store(true);
      строкаПишетсяЗдесь = true;
      n = сис::write(2, байты, размер);
      строкаПишетсяЗдесь = false;
      строкаПишется.store(false);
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

// Waits while writes of other threads are under way, for at most two
// seconds (a write to a full pipe or a paused terminal may never end).
void ДождатьсяДругих() {
  struct timespec конец {};
  clock_gettime(CLOCK_MONOTONIC, &конец);
  конец.tv_sec += 2;
  const struct timespec миг { 0, 100 * 1000 };
  while (пишутся.load() > пишетсяЗдесь) {
    struct timespec сейчас {};
    clock_gettime(CLOCK_MONOTONIC, &сейчас);
    if (сейчас.tv_sec > конец.tv_sec ||
        (сейчас.tv_sec == конец.tv_sec && сейчас.tv_nsec >= конец.tv_nsec))
      return;
    nanosleep(&миг, nullptr);
  }
}

// Blanks the line of progress from the handler, where that cannot block: not
// while the line's thread is still in its write, not in the background, and
// only when the terminal takes output within a tenth of a second (a paused
// one does not). SIGTTOU stays blocked: the process ends without taking it.
// Never O_NONBLOCK on the descriptor, which the shell shares.
void СтеретьИзОбработчика() {
  const std::size_t длина = ОС::Строка::показано.exchange(0);
  if (длина == 0 || (строкаПишется.load() && !строкаПишетсяЗдесь)) return;
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, nullptr);
  struct pollfd ждать {
    2, POLLOUT, 0
  };
  if (!НаПереднемПлане() || poll(&ждать, 1, 100) != 1 || (ждать.revents & POLLOUT) == 0) return;
  char байты[2 + ОС::НаибольшаяСтрока];
  (void)!write(2, байты, ОС::Строка::Бланк(байты, длина));
}

// The output goes back to length 0, then the signal's default action ends
// the process. Every handled signal is blocked while this runs, so that a
// second one waits for the cut; one that reaches another thread meanwhile
// waits there. The writers are stopped first, and a write already under way
// on another thread is let finish (for a bounded time), so that it cannot
// lengthen the file again after the cut. Nothing is needed here that was not
// had when the output was opened: no descriptor, no memory. Only
// async-signal-safe calls, straight to the system.
void ПриСигнале(int номер) {
  if (сигналПринят.exchange(true)) ЖдатьКонца();
  охраняемый.exchange(-1);
  int копия = охраняемыйЗапасной.exchange(-1);
  if (копия >= 0 || ОС::Строка::открыта.load() || ОС::Строка::показано.load() > 0) {
    вывестиНельзя.store(true);
    ДождатьсяДругих();
  }
  if (копия >= 0) {
    struct stat сведения;
    const off_t до = static_cast<off_t>(началоОхраняемого.load());
    if (fstat(копия, &сведения) == 0 && S_ISREG(сведения.st_mode) &&
        (до == 0 || сведения.st_size > до))
      (void)!ftruncate(копия, до);
  }
  // A new file with a name goes; one without goes with the process.
  if (const int папка = удалитьВПапке.exchange(-1); папка >= 0)
    (void)unlinkat(папка, имяВременного, 0);
  СтеретьИзОбработчика();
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

namespace ОС::Внутри {

Запись::Запись() {
  пишутся.fetch_add(1);
  ++пишетсяЗдесь;
  if (вывестиНельзя.load()) {
    --пишетсяЗдесь;
    пишутся.fetch_sub(1);
    ЖдатьКонца();
  }
}

Запись::~Запись() {
  --пишетсяЗдесь;
  пишутся.fetch_sub(1);
}

namespace {
// The signals that the handler takes, once it is set.
sigset_t взятые;
}  // namespace

БезСигналов::БезСигналов() {
  pthread_sigmask(SIG_BLOCK, &взятые, &прежние);
}

БезСигналов::~БезСигналов() {
  pthread_sigmask(SIG_SETMASK, &прежние, nullptr);
}

void ПоставитьОбработчики() {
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
  взятые = действие.sa_mask;
  for (std::size_t i = 0; i < число; ++i) {
    struct sigaction прежнее;
    if (sigaction(номера[i], nullptr, &прежнее) != 0 || прежнее.sa_handler != SIG_DFL ||
        (прежнее.sa_flags & SA_SIGINFO) != 0)
      continue;
    sigaction(номера[i], &действие, nullptr);
  }
  // A terminal's new size reaches the line of progress; a call it cuts
  // short is made again.
  if (сис::isatty(2) == 1) {
    struct sigaction прежнее;
    if (sigaction(SIGWINCH, nullptr, &прежнее) == 0 && прежнее.sa_handler == SIG_DFL &&
        (прежнее.sa_flags & SA_SIGINFO) == 0) {
      struct sigaction ширины {};
      ширины.sa_handler = ПриНовойШирине;
      ширины.sa_flags = SA_RESTART;
      sigemptyset(&ширины.sa_mask);
      sigaction(SIGWINCH, &ширины, nullptr);
    }
  }
}

}  // namespace ОС::Внутри

namespace ОС {

void ОхранятьВывод(Ссылка ссылка, Ссылка запасная) {
  охраняемыйЗапасной.store(-1);
  // The one output of a run: the standard output once that was opened.
  началоОхраняемого.store(Внутри::НачалоСтандартного());
  охраняемый.store(static_cast<int>(ссылка));
  охраняемыйЗапасной.store(static_cast<int>(запасная));
}

void ОставитьВывод() {
  охраняемыйЗапасной.store(-1);
  охраняемый.store(-1);
  Внутри::ОставитьРезерв();
}

bool ОбрезатьОхраняемый() {
  int копия = охраняемыйЗапасной.exchange(-1);
  охраняемый.store(-1);
  Внутри::ОставитьРезерв();
  const bool новый = Внутри::ОтброситьНовый();
  if (копия < 0) return новый;
  ОбрезатьФ(копия);
  return true;
}

std::size_t ШиринаСтроки() {
  if (ширинаИзменилась.exchange(false)) {
    struct winsize размер {};
    std::size_t w = НаибольшаяСтрока;
    if (ioctl(2, TIOCGWINSZ, &размер) == 0 && размер.ws_col > 0 && размер.ws_col <= w)
      w = размер.ws_col - std::size_t{1};
    ширина.store(w);
  }
  return ширина.load();
}

// A job sent to the background between the check and the write writes the
// line once more instead of stopping: SIGTTOU is blocked from the check to
// the end of the write.
bool Строка::Начать() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &передСтрокой);
  if (НаПереднемПлане()) return true;
  pthread_sigmask(SIG_SETMASK, &передСтрокой, nullptr);
  return false;
}

void Строка::Писать(const char* байты, std::size_t n) {
  ВОшибки(байты, n);
}

void Строка::Кончить() {
  pthread_sigmask(SIG_SETMASK, &передСтрокой, nullptr);
}

}  // namespace ОС
