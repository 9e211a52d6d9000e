// Test helper for Windows: gost89.exe with faults of the system injected
// through the Windows layer's table of calls. The faults are named in the
// environment variable GOST89_FAULT as triples "<fault> <file> <number>":
//   ReadFails n     a read of the file that reaches byte n fails
//   ReadEnds n      the file seems to end at byte n
//   ReadPartial 0   every read of the file delivers a third of what it asks
//                   (at least a byte)
//   WriteFails n    a write that reaches byte n finds the disk full
//   WritePartial 0  every write to the file takes a third of what it is given
//   CloseFails n    close n of the file's handles (from 0) reports a failure
//   DuplicateFails n  every copy of the file's handles from the n-th fails
//   OpenFails 0     the file cannot be opened
//   NoMemory 0      from the file's opening on, every allocation fails
//   FindLink 0      the directory search describes the file as a symbolic
//                   link, as Windows does: a reparse point of size 0
//   ShareAll 0      the file is opened sharing reading, writing and deletion,
//                   as where two names of one file do not meet in the share
//                   modes: only its identity tells it
// The file is named as on the command line. The first fault that strikes
// leaves the file "fired" in the current directory; the rest of the run is
// gost89's own.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "os/calls.h"
#include "services/params.h"

namespace {

struct Fault {
  std::wstring what, file;
  unsigned long long at;
};
std::vector<Fault> faults;

// The handles of each fault's file, copies included.
std::mutex lock;
std::vector<std::set<HANDLE>> handles;
std::vector<unsigned long long> calls;

void Fired() {
  static std::atomic<bool> fired{false};
  if (fired.exchange(true)) return;
  HANDLE mark = ::CreateFileW(L"fired", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) ::CloseHandle(mark);
}

// The fault of this kind that acts on handle `h`, or null.
const Fault* On(HANDLE h, const wchar_t* what, std::size_t* number = nullptr) {
  const std::lock_guard<std::mutex> held(lock);
  for (std::size_t i = 0; i < faults.size(); ++i) {
    if (faults[i].what != what || handles[i].count(h) == 0) continue;
    if (number != nullptr) *number = i;
    return &faults[i];
  }
  return nullptr;
}

// Allocation that fails once the NoMemory file is open. The run's calls of
// the C run-time's allocator (operator new, the thread library's and its
// own) go through this program's import table, whose entries Starve points
// here.
std::atomic<bool> starved{false};
void* (*real_malloc)(std::size_t);
void* (*real_calloc)(std::size_t, std::size_t);
void* (*real_realloc)(void*, std::size_t);
void* (*real_aligned_malloc)(std::size_t, std::size_t);

void* Malloc(std::size_t n) {
  return starved ? nullptr : real_malloc(n);
}
void* Calloc(std::size_t n, std::size_t size) {
  return starved ? nullptr : real_calloc(n, size);
}
void* Realloc(void* p, std::size_t n) {
  return starved ? nullptr : real_realloc(p, n);
}
void* AlignedMalloc(std::size_t n, std::size_t alignment) {
  return starved ? nullptr : real_aligned_malloc(n, alignment);
}

// Points this program's import of `name` at `with`; the entry it had goes
// to `original`.
template <typename Function>
bool Import(const char* name, Function* with, Function*& original) {
  auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* entry =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(entry->Name), name) != 0) continue;
      DWORD was;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was))
        return false;
      original = reinterpret_cast<Function*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(with);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
      return true;
    }
  }
  return false;
}

bool Starve() {
  return Import("malloc", &Malloc, real_malloc) && Import("calloc", &Calloc, real_calloc) &&
         Import("realloc", &Realloc, real_realloc) &&
         Import("_aligned_malloc", &AlignedMalloc, real_aligned_malloc);
}

unsigned long long Position(HANDLE h) {
  LARGE_INTEGER zero{}, at{};
  ::SetFilePointerEx(h, zero, &at, FILE_CURRENT);
  return static_cast<unsigned long long>(at.QuadPart);
}

bool Reaches(HANDLE h, DWORD n, unsigned long long at) {
  const unsigned long long from = Position(h);
  return from <= at && at < from + n;
}

// Whether a fault's file is the one opened by `name`: the file itself, or,
// for the output (out.bin), the new file that is to take its place, which
// gost89 makes in the same folder under a name of its own.
bool Names(const Fault& f, LPCWSTR name) {
  if (f.file == name) return true;
  const wchar_t* last = name;
  for (const wchar_t* c = name; *c != 0; ++c)
    if (*c == L'\\' || *c == L'/') last = c + 1;
  return f.file == L"out.bin" && std::wcsncmp(last, L".gost89-", 8) == 0;
}

HANDLE WINAPI Open(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE model) {
  for (const Fault& f : faults) {
    if (!Names(f, name)) continue;
    if (f.what == L"OpenFails") {
      Fired();
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (f.what == L"ShareAll") {
      Fired();
      share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    }
  }
  HANDLE h = ::CreateFileW(name, access, share, security, creation, flags, model);
  // What the open left for GetLastError (a file that was there already).
  const DWORD error = GetLastError();
  {
    // The NoMemory file's handles are not kept: their copies could not be.
    const std::lock_guard<std::mutex> held(lock);
    for (std::size_t i = 0; i < faults.size(); ++i)
      if (h != INVALID_HANDLE_VALUE && Names(faults[i], name) && faults[i].what != L"NoMemory")
        handles[i].insert(h);
  }
  for (const Fault& f : faults) {
    if (h != INVALID_HANDLE_VALUE && f.what == L"NoMemory" && f.file == name) {
      Fired();
      starved = true;
    }
  }
  SetLastError(error);
  return h;
}

HANDLE WINAPI Find(LPCWSTR name, LPWIN32_FIND_DATAW found) {
  HANDLE h = ::FindFirstFileW(name, found);
  for (const Fault& f : faults) {
    if (h == INVALID_HANDLE_VALUE || f.what != L"FindLink" || f.file != name) continue;
    Fired();
    found->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    found->dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    found->nFileSizeHigh = found->nFileSizeLow = 0;
  }
  return h;
}

BOOL WINAPI Read(HANDLE h, LPVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) {
  if (const Fault* f = On(h, L"ReadFails"); f != nullptr && Reaches(h, n, f->at)) {
    Fired();
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  if (const Fault* f = On(h, L"ReadEnds"); f != nullptr) {
    const unsigned long long from = Position(h);
    if (from + n > f->at) Fired();
    n = from >= f->at ? 0 : static_cast<DWORD>(std::min<unsigned long long>(n, f->at - from));
  }
  if (On(h, L"ReadPartial") != nullptr && n > 1) {
    Fired();
    n = std::max<DWORD>(1, n / 3);
  }
  return ::ReadFile(h, buffer, n, done, overlapped);
}

BOOL WINAPI Write(HANDLE h, LPCVOID buffer, DWORD n, LPDWORD done, LPOVERLAPPED overlapped) {
  if (const Fault* f = On(h, L"WriteFails"); f != nullptr && Reaches(h, n, f->at)) {
    Fired();
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  if (On(h, L"WritePartial") != nullptr && n > 1) {
    Fired();
    n = std::max<DWORD>(1, n / 3);
  }
  return ::WriteFile(h, buffer, n, done, overlapped);
}

BOOL WINAPI Duplicate(HANDLE from_process, HANDLE h, HANDLE to_process, LPHANDLE copy, DWORD access,
                      BOOL inherit, DWORD options) {
  std::size_t i = 0;
  if (const Fault* f = On(h, L"DuplicateFails", &i); f != nullptr && calls[i]++ >= f->at) {
    Fired();
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return FALSE;
  }
  if (!::DuplicateHandle(from_process, h, to_process, copy, access, inherit, options)) return FALSE;
  const std::lock_guard<std::mutex> held(lock);
  for (auto& set : handles)
    if (set.count(h) != 0) set.insert(*copy);
  return TRUE;
}

// The handle goes, as it would, but the close reports a failure.
BOOL WINAPI Close(HANDLE h) {
  std::size_t i = 0;
  const Fault* f = On(h, L"CloseFails", &i);
  const bool fail = f != nullptr && calls[i]++ == f->at;
  {
    const std::lock_guard<std::mutex> held(lock);
    for (auto& set : handles) set.erase(h);
  }
  const BOOL closed = ::CloseHandle(h);
  if (!fail) return closed;
  Fired();
  SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

// The triples of GOST89_FAULT; false when they cannot be read.
bool Faults() {
  const wchar_t* text = _wgetenv(L"GOST89_FAULT");
  if (text == nullptr) return false;
  std::vector<std::wstring> words;
  for (const wchar_t* at = text; *at != 0;) {
    const std::size_t n = std::wcscspn(at, L" ");
    if (n > 0) words.emplace_back(at, n);
    at += n + (at[n] == L' ' ? 1 : 0);
  }
  if (words.empty() || words.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < words.size(); i += 3)
    faults.push_back({words[i], words[i + 1], std::wcstoull(words[i + 2].c_str(), nullptr, 10)});
  handles.resize(faults.size());
  calls.resize(faults.size());
  return Starve() && ОС::Заменить("FindFirstFileW", &Find) && ОС::Заменить("CreateFileW", &Open) &&
         ОС::Заменить("ReadFile", &Read) && ОС::Заменить("WriteFile", &Write) &&
         ОС::Заменить("DuplicateHandle", &Duplicate) && ОС::Заменить("CloseHandle", &Close);
}

}  // namespace

int main(int argc, char** argv) {
  ОС::Начать(argc, argv);
  if (!Faults()) return 98;
  Параметр::Подготовить(ОС::ВзятьКоманднуюСтроку(Параметр::Наибольшее));
  РазобратьПараметры();
  return 0;
}
