// Windows form of the operating-system layer: the Win32 kernel calls, wide
// names throughout, each failure value turned into a plain result.
#include <atomic>
#include <cstring>

#include "os/calls.h"
#include "os/line.h"
#include "os/longnames.h"
#include "os/os.h"
#include "os/sync.h"

namespace {

// What Выход calls before the process ends.
std::atomic<void (*)()> передВыходом{nullptr};

// Every file call goes through the table of os/calls.h, as
// ОС::сис::WriteFile and its kind: a test may have replaced an entry.
namespace сис = ОС::сис;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "a Windows name is 16-bit units");

HANDLE ссылкаНаВывод = nullptr;

HANDLE Описатель(ОС::Ссылка ссылка) {
  return reinterpret_cast<HANDLE>(ссылка);
}

ОС::Ссылка ВСсылку(HANDLE h) {
  return reinterpret_cast<ОС::Ссылка>(h);
}

std::size_t ПолныйПуть(const char16_t* имя, char16_t* куда, std::size_t ёмкость) {
  return сис::GetFullPathNameW(reinterpret_cast<const wchar_t*>(имя), static_cast<DWORD>(ёмкость),
                               reinterpret_cast<wchar_t*>(куда), nullptr);
}

// A name as the system takes it: a long one in the "\\?\" form, made in a
// buffer of its own (names are looked up and opened by the run's thread
// alone); null when that form does not fit.
const wchar_t* Имя(const char16_t* имя) {
  static char16_t длинное[ОС::ДлинаПути];
  return reinterpret_cast<const wchar_t*>(
      ДлинноеИмя::ДляСистемы(имя, длинное, ОС::ДлинаПути, ПолныйПуть));
}

// A largest single request that a DWORD count can carry.
DWORD Часть(std::size_t размер) {
  return размер < 0x40000000u ? static_cast<DWORD>(размер) : 0x40000000u;
}

// Opens with the access, sharing and disposition given; false in place of
// INVALID_HANDLE_VALUE.
bool Открыть(const char16_t* имя, DWORD доступ, DWORD создание, ОС::Ссылка& ссылка) {
  const wchar_t* системное = Имя(имя);
  if (системное == nullptr) return false;
  HANDLE h = сис::CreateFileW(системное, доступ, FILE_SHARE_READ, nullptr, создание,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ссылка = ВСсылку(h);
  return true;
}

// The identity of an open disk file: the serial number of its volume and
// its index there, whatever name or link it was opened by. Where the system
// tells the index alone (Wine's standard handles, made from descriptors of
// its own, have no volume), the index alone decides: a refusal too many
// rather than a file written twice.
struct Личность {
  DWORD том = 0;
  std::uint64_t индекс = 0;
  bool томИзвестен = false;
};

bool Одна(const Личность& а, const Личность& б) {
  return а.индекс == б.индекс && (!а.томИзвестен || !б.томИзвестен || а.том == б.том);
}

bool Узнать(HANDLE h, Личность& личность) {
  BY_HANDLE_FILE_INFORMATION сведения;
  if (сис::GetFileInformationByHandle(h, &сведения)) {
    личность = {сведения.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(сведения.nFileIndexHigh) << 32 | сведения.nFileIndexLow,
                true};
    return true;
  }
  FILE_ID_INFO номер;
  if (!сис::GetFileInformationByHandleEx(h, FileIdInfo, &номер, sizeof номер)) return false;
  личность = {};
  std::memcpy(&личность.индекс, номер.FileId.Identifier, sizeof личность.индекс);
  return true;
}

// The files opened for reading here (the input, the key, the table) and
// their identities, until they are closed: an output that is one of them is
// refused even where two names of one file do not meet in the share modes.
// A few at once, in a fixed table; the run's thread alone opens and closes
// them. A free place has a null handle.
struct Читаемый {
  HANDLE h = nullptr;
  Личность личность;
};
Читаемый читаемые[8];

// Whether an output opened as `h`, a disk file, is another file than those
// being read and than the standard output's: false also when it cannot be
// told.
bool Другой(HANDLE h) {
  Личность вывод, своя;
  if (!Узнать(h, своя)) return false;
  for (const Читаемый& ч : читаемые)
    if (ч.h != nullptr && Одна(ч.личность, своя)) return false;
  return сис::GetFileType(ссылкаНаВывод) != FILE_TYPE_DISK || !Узнать(ссылкаНаВывод, вывод) ||
         !Одна(вывод, своя);
}

// The output that a console control event cuts back; null when there is
// none. Read by the handler, which runs on a thread of its own.
std::atomic<HANDLE> охраняемыйЗапасной{nullptr};

// Held by every write to a file and, for good, by the first console event:
// a write under way finishes first, none starts after, and a later event
// waits here while the first one cuts the output back.
SRWLOCK записи = SRWLOCK_INIT;

// The line of progress (os/line.cpp) on the standard error is drawn under
// the lock of the writes as a write is, so that a console event waits for a
// drawing under way and then blanks the line.

// Writes the bytes to the standard error, as far as it takes them; the
// caller holds the lock of the writes.
void ВОшибки(const char* байты, std::size_t размер) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  while (размер > 0) {
    DWORD записано = 0;
    if (!сис::WriteFile(h, байты, Часть(размер), &записано, nullptr) || записано == 0) return;
    байты += записано;
    размер -= записано;
  }
}

// Blanks the line shown, if any; under the lock of the writes.
void Бланк() {
  const std::size_t длина = ОС::Строка::показано.exchange(0);
  if (длина == 0) return;
  char байты[2 + ОС::НаибольшаяСтрока];
  ВОшибки(байты, ОС::Строка::Бланк(байты, длина));
}

// The standard output's file while the run writes it ("-"), and its length
// at the start, below which no cut-back goes: the bytes before are not this
// run's.
struct СтандартныйВыводФайл {
  bool есть = false;
  Личность личность;
  LONGLONG начало = 0;
};
СтандартныйВыводФайл стандартныйВывод;

void Обрезать(HANDLE h) {
  if (сис::GetFileType(h) != FILE_TYPE_DISK) return;
  LARGE_INTEGER начало{}, размер{};
  Личность своя;
  if (стандартныйВывод.есть && Узнать(h, своя) && Одна(своя, стандартныйВывод.личность)) {
    начало.QuadPart = стандартныйВывод.начало;
    if (!сис::GetFileSizeEx(h, &размер) || размер.QuadPart <= начало.QuadPart) return;
  }
  if (сис::SetFilePointerEx(h, начало, nullptr, FILE_BEGIN)) (void)сис::SetEndOfFile(h);
}

// The new file that takes an output's place once the run has succeeded,
// from its making to its rename: the existing output, opened for writing
// (so that the same-file refusals hold by its identity until the end), and
// the output's full path (a link's target's). Made and ended by the run's
// thread.
struct Замена {
  HANDLE старый = nullptr;   // the output as it was; null for a name with no file yet
  HANDLE новый = nullptr;    // the new file, as the stream writes it, until its close
  HANDLE держать = nullptr;  // its second handle, kept from the stream's close to the rename
  wchar_t путь[ОС::ДлинаПути];
};
Замена замена;

// The new file's handles that a console event marks for removal and closes,
// so that the file is gone when the process has ended: its second handle,
// and its first until the stream closes it; null when there is none.
// Changed under the lock of the writes, which the event takes.
std::atomic<HANDLE> удалитьНовый{nullptr}, закрытьНовый{nullptr};

// Marks a file to go at its last close; false when the system refuses.
bool УдалитьПриЗакрытии(HANDLE h, bool удалить = true) {
  FILE_DISPOSITION_INFO решение{};
  решение.DeleteFile = удалить ? TRUE : FALSE;
  return сис::SetFileInformationByHandle(h, FileDispositionInfo, &решение, sizeof решение) != 0;
}

// Forgets a handle the console event would mark or close, once no event can
// be using it.
void НеУдалять(std::atomic<HANDLE>& какой) {
  AcquireSRWLockExclusive(&записи);
  какой.store(nullptr);
  ReleaseSRWLockExclusive(&записи);
}

// Removes the new file (marked to go, its handles closed) and forgets the
// replacement; the old output, closed, stays as it was.
void ОтброситьЗамену() {
  НеУдалять(закрытьНовый);
  НеУдалять(удалитьНовый);
  for (HANDLE h : {замена.новый, замена.держать}) {
    if (h == nullptr) continue;
    УдалитьПриЗакрытии(h);
    сис::CloseHandle(h);
  }
  if (замена.старый != nullptr) сис::CloseHandle(замена.старый);
  замена.старый = замена.новый = замена.держать = nullptr;
}

// A new file in the folder of the output's full path `путь`, under a name of
// its own (".gost89-" and 12 hexadecimal digits), made with CREATE_NEW; and
// its second handle, which the console event marks for removal. False where
// none can be had there: the output is then written in place.
bool НоваяЗамена(const wchar_t* путь, HANDLE& новый, HANDLE& копия) {
  const std::size_t длина = std::wcslen(путь);
  std::size_t папка = длина;
  while (папка > 0 && путь[папка - 1] != L'\\' && путь[папка - 1] != L'/') --папка;
  if (папка == 0 || папка == длина || длина + 1 > ОС::ДлинаПути) return false;
  std::memcpy(замена.путь, путь, (длина + 1) * sizeof(wchar_t));
  static char16_t временное[ОС::ДлинаПути];
  if (папка + 21 > ОС::ДлинаПути) return false;
  static unsigned счёт = 0;
  for (int попытка = 0; попытка < 100; ++попытка) {
    std::uint64_t число = static_cast<std::uint64_t>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^
                          GetTickCount64() ^ ++счёт * 0xBF58476D1CE4E5B9u;
    std::memcpy(временное, путь, папка * sizeof(wchar_t));
    const char* начало = ".gost89-";
    for (int i = 0; i < 8; ++i) временное[папка + i] = static_cast<char16_t>(начало[i]);
    for (int i = 0; i < 12; ++i)
      временное[папка + 8 + i] = static_cast<char16_t>("0123456789abcdef"[(число >> (4 * i)) & 15]);
    временное[папка + 20] = 0;
    const wchar_t* системное = Имя(временное);
    if (системное == nullptr) return false;
    новый = сис::CreateFileW(системное, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (новый != INVALID_HANDLE_VALUE) break;
    новый = nullptr;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  if (новый == nullptr) return false;
  HANDLE процесс = GetCurrentProcess();
  if (!сис::DuplicateHandle(процесс, новый, процесс, &копия, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    УдалитьПриЗакрытии(новый);
    сис::CloseHandle(новый);
    новый = nullptr;
    return false;
  }
  замена.новый = новый;
  закрытьНовый.store(новый);
  удалитьНовый.store(копия);
  return true;
}

// Ctrl+C, Ctrl+Break and the closing of the console end the process as the
// system's own handler would (STATUS_CONTROL_C_EXIT), after the output has
// gone back to length 0, and without the closing message. Each event comes
// on a thread of its own: the first one ends the process, and a second one
// meanwhile waits for it, never ending the process before the cut is done.
BOOL WINAPI ПриСобытии(DWORD событие) {
  if (событие != CTRL_C_EVENT && событие != CTRL_BREAK_EVENT && событие != CTRL_CLOSE_EVENT)
    return FALSE;
  AcquireSRWLockExclusive(&записи);
  if (HANDLE копия = охраняемыйЗапасной.exchange(nullptr)) Обрезать(копия);
  // A new file goes before the process ends: marked, and its last handles
  // closed (the run's threads write no more).
  if (HANDLE новый = удалитьНовый.exchange(nullptr)) {
    УдалитьПриЗакрытии(новый);
    if (HANDLE первый = закрытьНовый.exchange(nullptr)) CloseHandle(первый);
    CloseHandle(новый);
  }
  Бланк();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

// Keeps a disk file opened for reading by its identity; false when there is
// no room or it is no disk file.
bool Запомнить(HANDLE h) {
  Читаемый* место = nullptr;
  for (Читаемый& ч : читаемые)
    if (место == nullptr && ч.h == nullptr) место = &ч;
  if (место == nullptr || сис::GetFileType(h) != FILE_TYPE_DISK || !Узнать(h, место->личность))
    return false;
  место->h = h;
  return true;
}

bool Читается(const Личность& личность) {
  for (const Читаемый& ч : читаемые)
    if (ч.h != nullptr && Одна(ч.личность, личность)) return true;
  return false;
}

bool Копия(HANDLE h, HANDLE& копия) {
  HANDLE процесс = GetCurrentProcess();
  return сис::DuplicateHandle(процесс, h, процесс, &копия, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0;
}

// The standard input as the run's input ("-"): a copy of its handle, read
// from where it stands. A disk file, or a pipe read to its end; a console
// or another device is refused.
bool ОткрытьСтандартныйВвод(ОС::Ссылка& ссылка, bool* поток) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE), копия = nullptr;
  const DWORD вид = сис::GetFileType(h);
  const bool канал = вид == FILE_TYPE_PIPE && поток != nullptr;
  if ((вид != FILE_TYPE_DISK && !канал) || !Копия(h, копия)) return false;
  if (!канал && !Запомнить(копия)) {
    сис::CloseHandle(копия);
    return false;
  }
  if (поток != nullptr) *поток = канал;
  ссылка = ВСсылку(копия);
  return true;
}

int потокКонсоли = 1;

// The standard output as the run's output ("-"): two copies of its handle,
// written from where it stands, never emptied. Refused while the console
// text goes there too, when it is a console, when it is one of the files
// being read, and when the standard error is the same disk file.
bool ОткрытьСтандартныйВывод(ОС::Ссылка& ссылка, ОС::Ссылка& запасная) {
  DWORD режим;
  if (потокКонсоли == 1 || сис::GetConsoleMode(ссылкаНаВывод, &режим)) return false;
  СтандартныйВыводФайл файл;
  if (сис::GetFileType(ссылкаНаВывод) == FILE_TYPE_DISK) {
    HANDLE ошибки = GetStdHandle(STD_ERROR_HANDLE);
    Личность их;
    LARGE_INTEGER ноль{}, где{}, размер{};
    if (!Узнать(ссылкаНаВывод, файл.личность) || Читается(файл.личность) ||
        (сис::GetFileType(ошибки) == FILE_TYPE_DISK && Узнать(ошибки, их) &&
         Одна(их, файл.личность)) ||
        !сис::SetFilePointerEx(ссылкаНаВывод, ноль, &где, FILE_CURRENT) ||
        !сис::GetFileSizeEx(ссылкаНаВывод, &размер))
      return false;
    // A handle that appends writes at the end whatever its place says.
    файл.есть = true;
    файл.начало = где.QuadPart > размер.QuadPart ? где.QuadPart : размер.QuadPart;
  }
  HANDLE первая = nullptr, вторая = nullptr;
  if (!Копия(ссылкаНаВывод, первая) || !Копия(ссылкаНаВывод, вторая)) {
    if (первая != nullptr) сис::CloseHandle(первая);
    return false;
  }
  стандартныйВывод = файл;
  ссылка = ВСсылку(первая);
  запасная = ВСсылку(вторая);
  return true;
}

// Console text as Unicode on each standard stream that is a console.
bool юникодом[3] = {false, false, false};

HANDLE Стандартный(int поток) {
  return поток == 2 ? GetStdHandle(STD_ERROR_HANDLE) : ссылкаНаВывод;
}

// The bytes a run reads from the standard input: the rest of a disk file
// from where it stands; 0 for anything else (a pipe has no size before its
// end, a device is refused by the open).
std::int64_t РазмерСтандартногоВвода() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER ноль{}, где{}, размер{};
  if (сис::GetFileType(h) != FILE_TYPE_DISK || !сис::GetFileSizeEx(h, &размер) ||
      !сис::SetFilePointerEx(h, ноль, &где, FILE_CURRENT) || где.QuadPart >= размер.QuadPart)
    return 0;
  return размер.QuadPart - где.QuadPart;
}

}  // namespace

namespace ОС {

// The command line and the standard output come from the kernel, not from
// what the C run-time hands to main.
void Начать(int, char**) {
  ссылкаНаВывод = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD режим;
  юникодом[1] = сис::GetConsoleMode(ссылкаНаВывод, &режим) != 0;
  юникодом[2] = сис::GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &режим) != 0;
  SetConsoleCtrlHandler(ПриСобытии, TRUE);
}

// The command line as one text, to be split by the system's own rule. It is
// read where the kernel keeps it, whole: no parameter is cut and none is lost
// to a fixed buffer (a Windows command line may hold 32767 characters).
КоманднаяСтрока ВзятьКоманднуюСтроку(std::size_t) {
  КоманднаяСтрока командная;
  командная.строка = reinterpret_cast<const char16_t*>(GetCommandLineW());
  return командная;
}

// A missing or closed console fails the write.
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
  return (поток == 1 || поток == 2) && юникодом[поток];
}

bool ПисатьБайтВ(int поток, std::uint8_t байт) {
  if (Строка::открыта.load(std::memory_order_relaxed)) СтеретьСтроку();
  DWORD записано = 0;
  return сис::WriteFile(Стандартный(поток), &байт, 1, &записано, nullptr) && записано == 1;
}

// The console shows the character whatever its code page.
bool ПисатьЗнакВ(int поток, char16_t знак) {
  if (Строка::открыта.load(std::memory_order_relaxed)) СтеретьСтроку();
  DWORD записано = 0;
  return сис::WriteConsoleW(Стандартный(поток), &знак, 1, &записано, nullptr) && записано == 1;
}

std::size_t ДлинаИмени(const char16_t* имя) {
  std::size_t n = 0;
  while (имя[n] != 0) ++n;
  return n;
}

void Выход(int код) {
  СтеретьСтроку();
  // A new file not yet in the output's place belongs to a failed run.
  ОтброситьВывод();
  if (void (*что)() = передВыходом.exchange(nullptr)) что();
  ExitProcess(static_cast<UINT>(код));
}

void ПередВыходом(void (*что)()) {
  передВыходом.store(что);
}

void Стереть(void* где, std::size_t размер) {
  SecureZeroMemory(где, размер);
}

int Процессор() {
  return static_cast<int>(GetCurrentProcessorNumber());
}

unsigned Процессоров() {
  DWORD_PTR процесса, системы;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &процесса, &системы)) return 1;
  unsigned число = 0;
  for (; процесса != 0; процесса &= процесса - 1) ++число;
  return число < 1 ? 1 : число;
}

// The directory search: it finds directories too, and a name with "*" or
// "?" gives the first entry that matches. The size is both halves of the
// 64-bit size that the entry records; but the entry of a symbolic link (any
// reparse point) describes the link itself, of size 0, so there the size is
// that of the file opened through it, when it can be opened.
bool ПервыйПоискФ(const char16_t* имя, ПоискФ& поиск) {
  if (имя == СтандартныйВвод) {
    поиск.размер = РазмерСтандартногоВвода();
    return true;
  }
  const wchar_t* системное = Имя(имя);
  if (системное == nullptr) return false;
  WIN32_FIND_DATAW найдено;
  HANDLE h = сис::FindFirstFileW(системное, &найдено);
  if (h == INVALID_HANDLE_VALUE) return false;
  поиск.размер = static_cast<std::int64_t>(static_cast<std::uint64_t>(найдено.nFileSizeHigh) << 32 |
                                           найдено.nFileSizeLow);
  поиск.фссылка = ВСсылку(h);
  if ((найдено.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  HANDLE цель = сис::CreateFileW(системное, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (цель == INVALID_HANDLE_VALUE) return true;
  LARGE_INTEGER размер;
  if (сис::GetFileSizeEx(цель, &размер)) поиск.размер = размер.QuadPart;
  сис::CloseHandle(цель);
  return true;
}

void ОкончитьПоискФ(ПоискФ& поиск) {
  if (поиск.фссылка != 0) сис::FindClose(Описатель(поиск.фссылка));
  поиск.фссылка = 0;
}

// Shared for reading only: while the file is open here nobody, this process
// included, can open it for writing; and a file that someone holds open for
// writing cannot be opened. A directory or a name with wildcards fails, and
// so does anything but a disk file (NUL, COM1, a console, a pipe), which has
// no size to read to and may block. The file's identity is kept until it is
// closed.
bool ФДляЧтения(const char16_t* имя, Ссылка& ссылка, bool* поток) {
  if (поток != nullptr) *поток = false;
  if (имя == СтандартныйВвод) return ОткрытьСтандартныйВвод(ссылка, поток);
  if (!Открыть(имя, GENERIC_READ, OPEN_EXISTING, ссылка)) return false;
  HANDLE h = Описатель(ссылка);
  if (Запомнить(h)) return true;
  сис::CloseHandle(h);
  return false;
}

// Fills the buffer as far as the file allows: reads until it is full or a
// read delivers nothing (the end of the file, or of a pipe); a failed call is
// a failure.
bool ЧитатьФ(Ссылка ссылка, void* буфер, std::size_t размер, std::size_t& прочитано) {
  auto* куда = static_cast<unsigned char*>(буфер);
  прочитано = 0;
  while (прочитано < размер) {
    DWORD n = 0;
    // A pipe whose writers are gone reports its end as a failure.
    if (!сис::ReadFile(Описатель(ссылка), куда + прочитано, Часть(размер - прочитано), &n, nullptr))
      return GetLastError() == ERROR_BROKEN_PIPE;
    if (n == 0) break;
    прочитано += n;
  }
  return true;
}

// Opened without emptying: a file that this process's input stream, key or
// table holds (shared for reading only) is refused by the open, and one
// that is any of them or the standard output's file by its identity, before
// anything changes. The copy that can always cut it back is had next; an
// older file is emptied only then (a device such as NUL has nothing to
// empty). A file that the open created and that is refused all the same is
// removed again.
//
// An existing disk file of one link, and a name with no file yet, are not
// written themselves: the run writes a new file in the same folder (a
// link's target's), which ПоместитьВывод puts in the output's place.
bool ФДляЗаписи(const char16_t* имя, Ссылка& ссылка, Ссылка& запасная, std::uint64_t,
                bool& нетМеста) {
  нетМеста = false;
  static wchar_t полный[ДлинаПути];
  HANDLE новый = nullptr, второй = nullptr;
  Ссылка старая = 0;
  // With the right to delete it as well, unless someone holds it open
  // without sharing that (its replacement would then be refused): it is
  // then written in place.
  const bool заменим = Открыть(имя, GENERIC_WRITE | DELETE, OPEN_EXISTING, старая);
  const DWORD почему = заменим ? ERROR_SUCCESS : GetLastError();
  if (заменим || ((почему == ERROR_SHARING_VIOLATION || почему == ERROR_ACCESS_DENIED) &&
                  Открыть(имя, GENERIC_WRITE, OPEN_EXISTING, старая))) {
    HANDLE h = Описатель(старая);
    BY_HANDLE_FILE_INFORMATION сведения;
    const bool диск = сис::GetFileType(h) == FILE_TYPE_DISK;
    if (диск && !Другой(h)) {
      сис::CloseHandle(h);
      return false;
    }
    if (заменим && диск && сис::GetFileInformationByHandle(h, &сведения) &&
        сведения.nNumberOfLinks == 1 &&
        GetFinalPathNameByHandleW(h, полный, ДлинаПути, FILE_NAME_NORMALIZED) - 1 < ДлинаПути - 1 &&
        НоваяЗамена(полный, новый, второй)) {
      замена.старый = h;
      ссылка = ВСсылку(новый);
      запасная = ВСсылку(второй);
      return true;
    }
    сис::CloseHandle(h);
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND && почему == ERROR_FILE_NOT_FOUND) {
    const std::size_t длина = ПолныйПуть(имя, reinterpret_cast<char16_t*>(полный), ДлинаПути);
    if (длина > 0 && длина < ДлинаПути && НоваяЗамена(полный, новый, второй)) {
      ссылка = ВСсылку(новый);
      запасная = ВСсылку(второй);
      return true;
    }
  } else {
    return false;
  }
  // In place: a device, a file of several links, a folder that refuses a
  // new file.
  if (!Открыть(имя, GENERIC_WRITE, OPEN_ALWAYS, ссылка)) return false;
  // What the open left: whether the file was there before it.
  const bool был = GetLastError() == ERROR_ALREADY_EXISTS;
  HANDLE h = Описатель(ссылка);
  const bool диск = сис::GetFileType(h) == FILE_TYPE_DISK;
  HANDLE процесс = GetCurrentProcess();
  HANDLE копия = nullptr;
  LARGE_INTEGER начало{};
  const bool годен =
      (!диск || Другой(h)) &&
      сис::DuplicateHandle(процесс, h, процесс, &копия, 0, FALSE, DUPLICATE_SAME_ACCESS) &&
      (!диск || (сис::SetFilePointerEx(h, начало, nullptr, FILE_BEGIN) && сис::SetEndOfFile(h)));
  if (!годен) {
    if (копия != nullptr) сис::CloseHandle(копия);
    сис::CloseHandle(h);
    // A refusal leaves no new file: one that the open made goes again.
    const wchar_t* системное = диск && !был ? Имя(имя) : nullptr;
    if (системное != nullptr) сис::DeleteFileW(системное);
    return false;
  }
  запасная = ВСсылку(копия);
  return true;
}

bool ПисатьФ(Ссылка ссылка, const void* буфер, std::size_t размер) {
  const auto* откуда = static_cast<const unsigned char*>(буфер);
  while (размер > 0) {
    DWORD записано = 0;
    AcquireSRWLockShared(&записи);
    const BOOL удалось =
        сис::WriteFile(Описатель(ссылка), откуда, Часть(размер), &записано, nullptr);
    ReleaseSRWLockShared(&записи);
    if (!удалось || записано == 0) return false;
    откуда += записано;
    размер -= записано;
  }
  return true;
}

// Only a disk file is cut back; a device (NUL, a console) is left alone.
// NTFS allocates as the file grows; no reservation measured there.
void ЗарезервироватьФ(Ссылка, std::uint64_t) {}

// A new file that is cut back goes at its last close.
void ОбрезатьФ(Ссылка ссылка) {
  Обрезать(Описатель(ссылка));
  if (Описатель(ссылка) == замена.новый) УдалитьПриЗакрытии(замена.новый);
}

bool ЗакрытьФ(Ссылка ссылка) {
  for (Читаемый& ч : читаемые)
    if (ч.h == Описатель(ссылка)) ч.h = nullptr;
  HANDLE h = Описатель(ссылка);
  if (h == удалитьНовый.load()) НеУдалять(удалитьНовый);
  if (h == замена.новый) {
    НеУдалять(закрытьНовый);
    замена.новый = nullptr;
  }
  return сис::CloseHandle(h) != 0;
}

// The rename is made under the lock of the writes, so that a console event
// meanwhile waits, and then finds the new file in the output's place.
bool ПоместитьВывод() {
  HANDLE h = замена.держать;
  if (h == nullptr) return true;  // written in place, or nothing to put
  // The old file, open here without shared deletion, would refuse its
  // replacement.
  if (замена.старый != nullptr) сис::CloseHandle(замена.старый);
  замена.старый = nullptr;
  static std::uint8_t память[sizeof(FILE_RENAME_INFO) + sizeof(wchar_t) * ДлинаПути];
  auto* куда = reinterpret_cast<FILE_RENAME_INFO*>(память);
  const std::size_t длина = std::wcslen(замена.путь);
  *куда = {};
  куда->ReplaceIfExists = TRUE;
  куда->FileNameLength = static_cast<DWORD>(длина * sizeof(wchar_t));
  std::memcpy(куда->FileName, замена.путь, (длина + 1) * sizeof(wchar_t));
  AcquireSRWLockExclusive(&записи);
  const bool годен = сис::SetFileInformationByHandle(
                         h, FileRenameInfo, куда,
                         static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + куда->FileNameLength)) != 0;
  if (годен) удалитьНовый.store(nullptr);
  ReleaseSRWLockExclusive(&записи);
  if (!годен) {
    ОтброситьЗамену();
    return false;
  }
  замена.держать = nullptr;
  сис::CloseHandle(h);
  return true;
}

void ОтброситьВывод() {
  if (замена.держать != nullptr || замена.новый != nullptr || замена.старый != nullptr)
    ОтброситьЗамену();
}

// The second handle, held since the opening, keeps the cut-back possible
// when CloseHandle reports a failure; one more, taken now, when the second
// handle's own close does.
bool ЗакрытьЗапись(Ссылка ссылка, Ссылка запасная) {
  HANDLE копия = Описатель(запасная);
  // A new file: its copy is kept for the rename; a failed close removes it.
  if (Описатель(ссылка) == замена.новый && замена.новый != nullptr) {
    НеУдалять(закрытьНовый);
    const bool закрыт = сис::CloseHandle(замена.новый) != 0;
    замена.новый = nullptr;
    замена.держать = копия;
    if (!закрыт) ОтброситьЗамену();
    return закрыт;
  }
  if (!сис::CloseHandle(Описатель(ссылка))) {
    if (копия != nullptr) {
      Обрезать(копия);
      сис::CloseHandle(копия);
    }
    return false;
  }
  if (копия == nullptr) return true;
  HANDLE процесс = GetCurrentProcess();
  HANDLE последний = nullptr;
  if (!сис::DuplicateHandle(процесс, копия, процесс, &последний, 0, FALSE, DUPLICATE_SAME_ACCESS))
    последний = nullptr;
  bool закрыт = сис::CloseHandle(копия) != 0;
  if (последний != nullptr) {
    if (!закрыт) Обрезать(последний);
    сис::CloseHandle(последний);
  }
  return закрыт;
}

void ОхранятьВывод(Ссылка ссылка, Ссылка запасная) {
  // Without a second handle the first one serves the handler.
  охраняемыйЗапасной.store(Описатель(запасная != 0 ? запасная : ссылка));
}

void ОставитьВывод() {
  охраняемыйЗапасной.store(nullptr);
}

// Under the lock of the writes, so that a console event meanwhile waits
// for the cut.
bool ОбрезатьОхраняемый() {
  AcquireSRWLockExclusive(&записи);
  HANDLE копия = охраняемыйЗапасной.exchange(nullptr);
  if (копия != nullptr) Обрезать(копия);
  ReleaseSRWLockExclusive(&записи);
  const bool новый = замена.новый != nullptr || замена.держать != nullptr;
  ОтброситьВывод();
  return копия != nullptr || новый;
}

bool ОшибкиНаТерминале() {
  DWORD режим;
  return сис::GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &режим) != 0;
}

std::uint64_t Миллисекунды() {
  return GetTickCount64();
}

// The console's window, as wide as it shows; the largest line where the
// standard error is no console.
std::size_t ШиринаСтроки() {
  CONSOLE_SCREEN_BUFFER_INFO сведения;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &сведения))
    return НаибольшаяСтрока;
  const int колонок = сведения.srWindow.Right - сведения.srWindow.Left + 1;
  return колонок > 0 && static_cast<std::size_t>(колонок) <= НаибольшаяСтрока
             ? static_cast<std::size_t>(колонок) - 1
             : НаибольшаяСтрока;
}

bool Строка::Начать() {
  AcquireSRWLockShared(&записи);
  return true;
}

void Строка::Писать(const char* байты, std::size_t n) {
  ВОшибки(байты, n);
}

void Строка::Кончить() {
  ReleaseSRWLockShared(&записи);
}

// The system's lock and condition in the words of os/sync.h: both are a
// single pointer, zero when free or new.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void Замок::Взять() noexcept {
  AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&слово));
}

void Замок::Отдать() noexcept {
  ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&слово));
}

void Условие::Ждать(Замок& замок) noexcept {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&слово),
                            reinterpret_cast<PSRWLOCK>(&замок.слово), INFINITE, 0);
}

void Условие::Ждать(Замок& замок, unsigned миллисекунд) noexcept {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&слово),
                            reinterpret_cast<PSRWLOCK>(&замок.слово), миллисекунд, 0);
}

void Условие::Разбудить() noexcept {
  WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&слово));
}

void Условие::РазбудитьВсех() noexcept {
  WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&слово));
}

}  // namespace ОС
