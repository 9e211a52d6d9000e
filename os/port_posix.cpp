// The pieces of the POSIX layer on a system that has no file of its own: no
// call beyond POSIX.1-2008 and flock (calls.h). What a system's own file adds
// is done without here: no reservation of an output's blocks, no wider pipe,
// no default stack for the helper threads, no single arena of the allocator,
// no processor a thread runs on, no guard against a debugger of another
// process. Core files are still refused, through the resource limit.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <thread>

#include "os/calls.h"
#include "os/port.h"

namespace ОС::Порт {

// Every call it makes is in the table of calls.h.
const сис::Таблица СвоиВызовы{nullptr, 0};

void СтекНитей(std::size_t) {}

void ОднаКуча() {}

void Стереть(void* где, std::size_t размер) {
  // Called through a volatile pointer, the fill is not a store that the
  // compiler may drop because nothing reads the memory after it.
  static void* (*const volatile заполнить)(void*, int, std::size_t) = std::memset;
  заполнить(где, 0, размер);
}

// The processors of the system: POSIX cannot say which this process may run
// on.
unsigned Процессоров() {
  const unsigned число = std::thread::hardware_concurrency();
  return число < 1 ? 1 : число;
}

int Процессор() {
  return -1;
}

void ШирокийКанал(int, std::size_t) {}

bool Зарезервировать(int, std::uint64_t, std::uint64_t) {
  return true;
}

std::int64_t Свободно(int) {
  return -1;
}

void БезСнимков() {
  const struct rlimit никакого { 0, 0 };
  (void)setrlimit(RLIMIT_CORE, &никакого);
}

// Those of POSIX's options that the system has: the XSI SIGPOLL and the
// real-time signals.
std::size_t ДругиеСмертельные(int* куда, std::size_t ёмкость) {
  std::size_t n = 0;
  auto добавить = [&](int номер) {
    if (n < ёмкость) куда[n++] = номер;
  };
#ifdef SIGPOLL
  добавить(SIGPOLL);
#endif
#ifdef SIGRTMIN
  for (int номер = SIGRTMIN; номер <= SIGRTMAX; ++номер) добавить(номер);
#endif
  return n;
}

int НовыйБезИмени(int) {
  errno = EOPNOTSUPP;
  return -1;
}

bool ДатьИмя(int, int, const char*) {
  errno = EOPNOTSUPP;
  return false;
}

// Searching it is all it takes; a system without O_SEARCH reads it.
#if defined(O_SEARCH)
const int ФлагиПапки = O_SEARCH;
#else
const int ФлагиПапки = O_RDONLY;
#endif

}  // namespace ОС::Порт
