// What the two files of the POSIX layer share: posix.cpp opens, reads and
// writes the files and starts the process; signals_posix.cpp handles the
// signals that end the run, cutting back the output that they find guarded,
// and counts the writes that its handler waits for. Used by os/ alone.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>

namespace ОС::Внутри {

// Of signals_posix.cpp.

// The new file's name while it has one: the signal handler removes it. Set
// before the folder is, so that the handler reads a whole name.
extern char имяВременного[32];
extern std::atomic<int> удалитьВПапке;

// Counts one write call while it runs; once the handler has taken the
// output, no call starts: the thread waits for the end instead, so that no
// message of a failed write comes before it.
struct Запись {
  Запись();
  ~Запись();
  Запись(const Запись&) = delete;
  Запись& operator=(const Запись&) = delete;
};

// Holds back the signals that end the run while it lives, so that what the
// handler reads (a new file's name and whether it is the process's own) is
// made in one step with what it names. Nothing before the handlers are set.
struct БезСигналов {
  БезСигналов();
  ~БезСигналов();
  БезСигналов(const БезСигналов&) = delete;
  БезСигналов& operator=(const БезСигналов&) = delete;
  sigset_t прежние;
};

// What the start sets for the signals: SIGPIPE and SIGXFSZ ignored, the
// handler for those that end the run, SIGWINCH for the line of progress.
void ПоставитьОбработчики();

// Of posix.cpp.

// The standard output's length at the start while it is the run's output,
// else 0: the guarded output is cut back to it.
off_t НачалоСтандартного();

// Ends the reserving, step by step, of an output written in place.
void ОставитьРезерв();

// Removes the new file that was to take the output's place, if there was
// one, and tells whether there was.
bool ОтброситьНовый();

}  // namespace ОС::Внутри
