/*
 * Runs the program under test as a child process and gives the tests scratch directories, file
 * contents, repeatable random bytes and answers about what this system can do. A Command settles
 * its arguments and environment in the parent, so the child made by fork only arranges
 * descriptors, directory and limits before Exec. Run gathers standard output through a pipe and
 * waits for the end; Child sends both outputs to files and leaves the waiting to its caller. The
 * checks that return Having give a reason when a test cannot run here, and an empty value when it
 * can.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sched.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "os/calls.h"
#include "os/os.h"

namespace test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "gost89-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so the pattern must be writable and
  // afterwards holds the name of the directory made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The file system calls below take an error code because an exception leaving a destructor would
  // end the whole test program. is_directory follows symbolic links, so links are excluded to keep
  // the permissions of a target outside the directory unchanged.
  std::error_code ignored;
  // Make everything removable again (tests may take permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // For an empty file this sets the fail bit of `bytes`, but str() still returns the empty string
  // wanted.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The standard fixes the sequence of mt19937, so the same seed gives the same bytes on every
// platform, and a smaller `n` gives a prefix of a longer result.
std::string RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen() & 0xFF);
  return bytes;
}

std::string Binary() {
  const char* override_binary = std::getenv("GOST89_BINARY");
  // An override that is set but empty counts as not set.
  return override_binary != nullptr && *override_binary != 0 ? override_binary : GOST89_BINARY;
}

namespace {

bool IsExe(const std::string& program) {
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

}  // namespace

bool UnderWine() {
  return IsExe(Binary());
}

std::vector<std::string> Emulator() {
#ifdef GOST89_EMULATOR
  const char* built = GOST89_EMULATOR;
#else
  const char* built = "";
#endif
  const char* override_emulator = std::getenv("GOST89_EMULATOR");
  // Unlike in Binary, an override that is set but empty counts: it yields no words and so switches
  // off a built-in emulator. Words split at white space, so no single argument can contain a
  // space.
  std::istringstream words(override_emulator != nullptr ? override_emulator : built);
  std::vector<std::string> command;
  for (std::string word; words >> word;) command.push_back(word);
  return command;
}

bool UnderEmulator() {
  return !UnderWine() && !Emulator().empty();
}

// C linkage makes this declaration name the C library's own variable, although it stands inside a
// namespace.
extern "C" char** environ;

Command::Command(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env) {
  const bool windows = IsExe(program);
  wine_ = windows;
  if (windows) {
    const char* launcher = std::getenv("GOST89_LAUNCHER");
    argv_.push_back(launcher != nullptr && *launcher != 0 ? launcher : "wine");
  } else if (program == Binary()) {
    // Only the binary under test goes through the emulator; other programs start directly.
    argv_ = Emulator();
  }
  argv_.push_back(program);
  argv_.insert(argv_.end(), args.begin(), args.end());
  bool debug_set = false;
  // An entry of `env` takes the place of this process's entry of that name.
  auto given = [&env](const std::string& entry) {
    // The name keeps its '=', so that "LANG=" does not also match "LANGUAGE=en".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(env.begin(), env.end(),
                       [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
  };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The inherited locale is left out because LC_ALL=C.UTF-8 is appended below, and LC_ALL
    // outranks LANG.
    if (windows && (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LANG=", 0) == 0)) continue;
    if (given(entry)) continue;
    if (entry.rfind("WINEDEBUG=", 0) == 0) debug_set = true;
    env_.push_back(entry);
  }
  env_.insert(env_.end(), env.begin(), env.end());
  if (windows) {
    env_.push_back("LC_ALL=C.UTF-8");
    if (!debug_set) env_.push_back("WINEDEBUG=-all");
  }
  // Pointers are taken only now that both vectors have their final size: growth would move the
  // strings, and a short string keeps its characters inside the object itself.
  for (auto& a : argv_) argv_ptrs_.push_back(a.data());
  argv_ptrs_.push_back(nullptr);
  for (auto& e : env_) env_ptrs_.push_back(e.data());
  env_ptrs_.push_back(nullptr);
}

void Command::Exec() const {
  // Returns only on failure. The 127 follows the shell's convention and is what Run looks for;
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  execvpe(argv_ptrs_[0], argv_ptrs_.data(), env_ptrs_.data());
  _exit(127);
}

RunResult Run(const std::vector<std::string>& args, const fs::path& cwd) {
  return Run(Command(args), cwd);
}

namespace {

// The end is found by polling the process as well as the pipe, since a background descendant that
// inherited the pipe could hold it open after the program itself has ended. Standard error is not
// captured.
RunResult RunOnce(const Command& command, const fs::path& cwd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    command.Exec();
  }
  // While the parent held this write end, read could never report end of file.
  close(pipe_fds[1]);
  RunResult result{"", -1};
  int status = 0;
  rusage usage{};
  bool ended = false;
  char buffer[4096];
  for (;;) {
    // Once the program has ended, what it wrote is in the pipe already.
    pollfd ready{pipe_fds[0], POLLIN, 0};
    // Waits up to 50 ms at a time while the program runs. After its end the timeout is 0, so the
    // loop empties the pipe and leaves at the first poll that finds nothing.
    int events = poll(&ready, 1, ended ? 0 : 50);
    if (events < 0 && errno == EINTR) continue;
    if (events > 0) {
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (ended) break;
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid || (done < 0 && errno != EINTR)) ended = true;
  }
  close(pipe_fds[0]);
  // End of file can come before the exit, when the program closes its output early; the process
  // must still be reaped for its status and usage.
  if (!ended)
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  // A death by signal is given as the shell does: signal 9 becomes 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peak_kib = usage.ru_maxrss;
  return result;
}

}  // namespace

RunResult Run(const Command& command, const fs::path& cwd) {
  RunResult result = RunOnce(command, cwd);
  // Captures by reference, so each call judges the latest result. Exit status 1 counts as a failed
  // start only when nothing reached standard output.
  auto wineFailed = [&] {
    return command.ThroughWine() &&
           (result.status == 127 || (result.status == 1 && result.out.empty()));
  };
  // At most three starts in all. A program that itself exits with 1 and prints nothing is repeated
  // too, so its side effects may happen more than once.
  for (int again = 0; again < 2 && wineFailed(); ++again) {
    std::fprintf(stderr, "wine: a start failed (status %d, %zu bytes of console), run again\n",
                 result.status, result.out.size());
    result = RunOnce(command, cwd);
  }
  return result;
}

// The parent returns right after the fork; the child never returns from here. Its own failures
// have distinct statuses: 125 for redirection, 126 for the directory, 124 for a limit and 127 for
// the exec.
Child::Child(const Command& command, const fs::path& cwd, const fs::path& out, const fs::path& err,
             const Limits& limits) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;
  int in = open("/dev/null", O_RDONLY);
  // Opened before chdir, so relative output paths count from the parent's directory, not from
  // `cwd`.
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
  // Descriptors inherited from the test process would otherwise stay open in the program and count
  // against a descriptor limit.
  for (int fd = 3; fd < 4096; ++fd) close(fd);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  for (const auto& [resource, value] : limits) {
    // Soft and hard limits are equal, so an unprivileged program cannot raise its own. They are
    // set last, after the files are open.
    struct rlimit limit = {value, value};
    if (setrlimit(resource, &limit) != 0) _exit(124);
  }
  command.Exec();
}

int Child::Wait() {
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

// Meaningful only after Wait has stored the status; WCOREDUMP may be asked only of a process ended
// by a signal.
bool Child::DumpedCore() const {
  return WIFSIGNALED(status_) && WCOREDUMP(status_);
}

// Gives the size of the largest regular file that the process holds open for writing, or 0 if
// there is none or its descriptors cannot be listed.
std::uintmax_t Writing(pid_t pid) {
  std::uintmax_t largest = 0;
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fds, error)) {
    const std::string fd = entry.path().filename().string();
    std::ifstream info(fs::path("/proc") / std::to_string(pid) / "fdinfo" / fd);
    std::string word;
    // Stays 0 if fdinfo cannot be read, which equals O_RDONLY, so that descriptor is skipped. The
    // field is octal: 0100002 has access mode 2, O_RDWR, and counts.
    unsigned long flags = 0;
    while (info >> word)
      if (word == "flags:") info >> std::oct >> flags;
    struct stat st;
    if ((flags & O_ACCMODE) == O_RDONLY || stat(entry.path().c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    largest = std::max<std::uintmax_t>(largest, static_cast<std::uintmax_t>(st.st_size));
  }
  return largest;
}

Having HasProc() {
  if (UnderWine()) return {"Linux /proc files, which a Windows binary does not have"};
  struct stat st;
  if (stat("/proc/self/status", &st) != 0) return {"no /proc here"};
  return {};
}

Having HasDevFull() {
  if (UnderWine()) return {"Linux device; the Windows write failure is in windows_test"};
  struct stat st;
  // A regular file that happened to have this name would accept writes, hence the test for a
  // character device.
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) return {"no /dev/full here"};
  return {};
}

Having CanPinProcessor() {
  const std::vector<int> all = Processors();
  if (all.empty() || !RunOn(all)) return {"this process cannot choose its processors here"};
  // The order matters: the count is asked only once the pinning has succeeded. The full set is
  // then restored before `seen` is judged, so that no return leaves a successful restoration
  // undone.
  const bool seen = RunOn({all[0]}) && ОС::Процессоров() == 1;
  if (!RunOn(all)) return {"this process cannot choose its processors again"};
  if (!seen) return {"the port does not see the processors this process may run on"};
  return {};
}

#if defined(__linux__)
std::vector<int> Processors() {
  cpu_set_t set;
  std::vector<int> numbers;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return numbers;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) numbers.push_back(cpu);
  return numbers;
}

bool RunOn(const std::vector<int>& processors) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : processors) CPU_SET(cpu, &set);
  return !processors.empty() && sched_setaffinity(0, sizeof set, &set) == 0;
}

// Reserves blocks without changing the file's reported length.
const int kReservationMode = FALLOC_FL_KEEP_SIZE;

Having PortReserves(const fs::path& dir) {
  if (ОС::ТекущийВызов("fallocate") == nullptr) return {"the port reserves no blocks"};
  struct statfs info {};
  if (statfs(dir.c_str(), &info) != 0 || info.f_type != EXT4_SUPER_MAGIC)
    return {"outputs are reserved on ext4 only"};
  return {};
}

namespace {
// Shared by ReportNoRoomFor, which sets both pointers, and FstatfsWithoutRoom, which calls through
// them without a null check.
bool (*g_no_room_for)(int) = nullptr;
int (*g_own_fstatfs)(int, struct statfs*) = nullptr;
int FstatfsWithoutRoom(int fd, struct statfs* info) {
  const int r = g_own_fstatfs(fd, info);
  if (r == 0 && g_no_room_for(fd)) info->f_bavail = 0;
  return r;
}
}  // namespace

bool OpensWithoutName(int flags) {
  // O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; a test for nonzero would
  // also match a plain directory open.
  return std::string(GOST89_PORT) == "linux" && (flags & O_TMPFILE) == O_TMPFILE;
}

bool LinksByDescriptor(int flags) {
  return std::string(GOST89_PORT) == "linux" && (flags & AT_EMPTY_PATH) != 0;
}

bool ReportNoRoomFor(bool (*chosen)(int fd)) {
  // Fetched before the replacement, so that the wrapper has the earlier function to call; both
  // pointers must be set before Заменить puts the wrapper in use.
  g_own_fstatfs = reinterpret_cast<decltype(g_own_fstatfs)>(ОС::ТекущийВызов("fstatfs"));
  g_no_room_for = chosen;
  return g_own_fstatfs != nullptr && ОС::Заменить("fstatfs", &FstatfsWithoutRoom);
}

Having PortWidensPipes() {
  if (std::string(GOST89_PORT) != "linux")
    return {"the port leaves pipes as the system makes them"};
  return {};
}

long PipeCapacity(int fd) {
  return fcntl(fd, F_GETPIPE_SZ);
}
#else
// The empty list makes CanPinProcessor give its reason before it tries to pin anything.
std::vector<int> Processors() {
  return {};
}

bool RunOn(const std::vector<int>&) {
  return false;
}

const int kReservationMode = -1;

bool OpensWithoutName(int) {
  return false;
}

bool LinksByDescriptor(int) {
  return false;
}

bool ReportNoRoomFor(bool (*)(int)) {
  return false;
}

Having PortReserves(const fs::path&) {
  return {"the port reserves no blocks"};
}

Having PortWidensPipes() {
  return {"the port leaves pipes as the system makes them"};
}

long PipeCapacity(int) {
  return -1;
}
#endif

Having CanLimitAddressSpace() {
  if (UnderWine()) return {"Linux address-space limit"};
  if (kSanitized) return {"the sanitizers reserve terabytes of address space"};
  if (UnderEmulator()) return {"under qemu-user the limit falls on the emulator's own mappings"};
  return {};
}

Having CanLimitDescriptors() {
  if (UnderWine()) return {"POSIX descriptor limit"};
  if (kSanitized) return {"the sanitizers hold descriptors of their own"};
  return {};
}

Having HasFuse() {
  if (UnderWine() || UnderEmulator()) return {"a Linux FUSE mount, for the native binary"};
  if (std::system("command -v bindfs >/dev/null 2>&1") != 0) return {"bindfs is not installed"};
  if (access("/dev/fuse", R_OK | W_OK) != 0) return {"/dev/fuse cannot be used here"};
  return {};
}

std::string WindowsPath(const fs::path& path) {
  // Wine by default maps drive Z: to the root directory, so /tmp/a/../b becomes Z:\tmp\b.
  std::string name = "Z:" + fs::absolute(path).lexically_normal().string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string Cp866(const std::string& utf8) {
  iconv_t cd = iconv_open("CP866", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Code page 866 has one byte per character, so the output cannot outgrow the input. For "Да", 4
  // bytes in, `out` starts with 12 bytes, 10 are left over and the result has 2.
  std::string in(utf8), out(utf8.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size(), dst_left = out.size();
  std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("not in code page 866");
  out.resize(out.size() - dst_left);
  return out;
}

fs::path TablesDir() {
  return GOST89_TABLES;
}

fs::path Table(const std::string& name) {
  return TablesDir() / (name + ".bin");
}

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(TablesDir()))
    if (entry.path().extension() == ".bin") names.push_back(entry.path().stem().string());
  // Directory order is unspecified; sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test
