// OS/2-style calls over the platform layer, and the accessors of the switch-wide settings in
// section [ZOREV] of /zorev/config/zorev.ini.
//
// Only DosSleep is used by the running system; the rest keeps the old call names for code
// written against them. Results of the Dos/Kbd calls are 0 or a raw Windows error number
// (plat::GetLastError numbering), never KS codes. Nothing here throws.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {
struct File;
struct Find;
}  // namespace plat

// Windows error numbers this layer returns on its own account.
enum : uint32_t {
  kOs2Ok = 0,
  kOs2InvalidHandle = 6,
  kOs2HandleEof = 38,             // the keyboard's input has ended
  kOs2InvalidParameter = 87,
  kOs2TooManySemaphores = 100,    // the mutex-semaphore table is full
  kOs2SemTimeout = 121,           // a polling wait ran out
  kOs2Busy = 170,                 // a mutex semaphore closed while a thread waits on it
};

// ---- Sleep ------------------------------------------------------------------------------------
// Suspends the calling thread for ms milliseconds (the platform clock's sleep).
void DosSleep(uint32_t ms);

// ---- Critical section -------------------------------------------------------------------------
// One process-wide section, recursive for its owner. The init routine may be called any number
// of times; enter and exit also initialise it on first use.
void DosInitCritSec();
uint32_t DosEnterCritSec();
// The caller must hold the section: otherwise the platform's "not owner" error.
uint32_t DosExitCritSec();

// ---- Files ------------------------------------------------------------------------------------
using HFILE = plat::File*;
// An existing file, read and write access, others may read and write. *out only on success.
uint32_t DosOpen(const char* path, HFILE* out);
uint32_t DosClose(HFILE file);
// One read / write of up to size bytes; *done receives the count.
uint32_t DosRead(HFILE file, void* buf, uint32_t size, uint32_t* done);
uint32_t DosWrite(HFILE file, const void* data, uint32_t size, uint32_t* done);
uint32_t DosDelete(const char* path);

// Directory search: "dir/pattern", '*' and '?' on the last component.
using HDIR = plat::Find*;
struct DosFindBuf {
  uint32_t attributes;  // Windows attribute bits
  uint64_t size;
  char name[260];
};
// 0 with the first entry and *dir set, or 1 when nothing is found or the search fails.
uint32_t DosFindFirst(const char* pattern, HDIR* dir, DosFindBuf* buf);
// 0 with the next entry, 1 at the end or on failure.
uint32_t DosFindNext(HDIR dir, DosFindBuf* buf);
// 0, or 1 for a null or failing search.
uint32_t DosFindClose(HDIR dir);

// ---- Mutex semaphores -------------------------------------------------------------------------
// At most kMaxMutexSem live at once, in a process-wide table guarded by its own critical
// section. A handle is the table's id for the semaphore (never 0, never reused while the
// process runs), so a closed handle is simply not found. The name is accepted for the old
// signature; the semaphores are local to the process.
using HMTX = uint32_t;
constexpr int kMaxMutexSem = 10;

// owned non-zero: the creator holds it (one request counted). kOs2TooManySemaphores when the
// table is full; *out only on success.
uint32_t DosCreateMutexSem(const char* name, HMTX* out, uint32_t flags, uint32_t owned);
// kOs2InvalidHandle for a handle not in the table; kOs2Busy while a thread waits on it.
uint32_t DosCloseMutexSem(HMTX mutex);
// Waits up to ms (plat::kInfinite: no limit), then counts the request. Fail-stop: a wait that
// times out or fails (crash report "P1", exit 2), a second request by the holder ("P2", exit
// 3) or a handle not in the table ("P3", exit 3) end the process. Returns 0.
uint32_t DosRequestMutexSem(HMTX mutex, uint32_t ms);
// Counts the request down and releases. Fail-stop: a count not back to zero ("V1", exit 4) or
// a failed release ("V2", exit 5). kOs2InvalidHandle for a handle not in the table.
uint32_t DosReleaseMutexSem(HMTX mutex);
// For tests: threads now waiting on the semaphore, or -1 for a handle not in the table.
int32_t DosMutexSemWaiters(HMTX mutex);

// Crash report of the semaphore calls: monitor messages "Ocorreu queda, avisar Kestrani" and
// the tag; audit records of code 'S' (the tag; the 4 bytes at address when it is not null;
// the value, u32 little-endian) and one of code 's' with the semaphore table (kMaxMutexSem
// entries of u32 handle, i32 request count, little-endian).
void AvisoQueda(const char* tag, const void* address, uint32_t value);

// ---- Memory -----------------------------------------------------------------------------------
// Zero-filled block from the C library heap into *out; 1 when the heap refuses.
uint32_t DosAllocMem(void** out, uint32_t size);
// Wipes the block, then frees it; 1 for a null block.
uint32_t DosFreeMem(void* block);

// ---- Date and time ----------------------------------------------------------------------------
struct DataHoraOs2 {
  uint8_t hours;       // 0-23
  uint8_t minutes;     // 0-59
  uint8_t seconds;     // 0-59
  uint8_t hundredths;  // always 0
  uint8_t day;         // 1-31
  uint8_t month;       // 1-12
  uint16_t year;       // full year
  int16_t timezone;    // always 0
  uint8_t weekday;     // 0-6, Sunday = 0
};
static_assert(offsetof(DataHoraOs2, hundredths) == 3 && offsetof(DataHoraOs2, day) == 4);
static_assert(offsetof(DataHoraOs2, month) == 5 && offsetof(DataHoraOs2, year) == 6);
static_assert(offsetof(DataHoraOs2, timezone) == 8 && offsetof(DataHoraOs2, weekday) == 10);
static_assert(sizeof(DataHoraOs2) == 12);

// The local time now (platform clock).
uint32_t DosGetDateTime(DataHoraOs2* out);

// ---- Keyboard ---------------------------------------------------------------------------------
// One character from standard input. Waits only while the input is open and empty; once it
// has ended (closed, or a file read through) the result is kOs2HandleEof at once.
uint32_t KbdCharIn(char* out);

// ---- Polling waits ----------------------------------------------------------------------------
// Probe, then once a second (DosSleep) probe again, for ms / 1000 seconds: 0 as soon as the
// probe succeeds, kOs2SemTimeout when the time has run out.
// Probe: the path exists.
uint32_t DosWaitFile(const char* path, uint32_t ms);
// Probe: DosOpen succeeds (the file exists and no handle denies the access); *out as DosOpen.
uint32_t DosWaitOpen(const char* path, uint32_t ms, HFILE* out);

// ---- Entries that do nothing ------------------------------------------------------------------
uint32_t DosError(uint32_t flags);
uint32_t DosSetPriority(uint32_t scope, uint32_t priorityClass, int32_t delta, uint32_t id);
uint32_t DosSetMaxFH(uint32_t count);
void DosBeep(uint32_t frequency, uint32_t duration);

// ---- Profile object ---------------------------------------------------------------------------
// A KS_Malloc block holding the INI path. A null handle stands for no file.
constexpr size_t kTamCaminhoPerfil = 259;  // path with its NUL
struct PerfilIni {
  char caminho[kTamCaminhoPerfil];
};
using HINI = PerfilIni*;

// A new handle, or null when the heap refuses, the path is null or empty, or it does not fit
// the handle whole (a cut path would name another file).
HINI PrfOpenProfile(const char* path);
// The value of the key (LeIniString) into out (size bytes), an empty value taken as absent.
// Absent, or a null handle, section or key: the default, cut to fit; without a default the
// output is emptied and the result is 0. Otherwise the length stored plus 1. A null output or
// size 0 gives 0 with nothing written.
uint32_t PrfQueryProfileString(HINI ini, const char* section, const char* key,
                               const char* defaultValue, char* out, uint32_t size);
// GravaIniString's result (1 written, 0 not); 0 for a null handle.
int PrfWriteProfileString(HINI ini, const char* section, const char* key, const char* value);
// Frees the handle (KS_Free); returns 1.
int PrfCloseProfile(HINI ini);

// ---- Switch settings, section [ZOREV] of /zorev/config/zorev.ini ------------------------------
constexpr const char* kZorevIni = "/zorev/config/zorev.ini";
constexpr const char* kSecaoZorev = "ZOREV";
constexpr int32_t kAbscissaPadrao = 60;
constexpr int32_t kOrdenadaPadrao = 25;
constexpr size_t kMaxTabLog = 290;    // characters of TAB_LOG
constexpr size_t kMaxTabAudit = 130;  // characters of TAB_AUDIT

// Each call opens the profile, reads or writes, and closes it. Integer values are whole
// decimal numbers of 32 bits; anything else reads as an empty value. Setters return 1 when
// the file was written, else 0.

// ULTIMADATA: 1 and the number in *data, or 0 (and *data untouched) when it is empty.
int LeUltimaData(int32_t* data);
int GravaUltimaData(int32_t data);
// ABSCISSA and ORDENADA, each kAbscissaPadrao / kOrdenadaPadrao when empty. Null outputs
// are skipped.
void LeCoordenadas(int32_t* abscissa, int32_t* ordenada);
int GravaCoordenadas(int32_t abscissa, int32_t ordenada);
// TAB_LOG / TAB_AUDIT: at most kMaxTabLog / kMaxTabAudit characters into out (size bytes,
// cut to fit); returns the length stored. A longer value in the file is read cut at the limit.
uint32_t LeTabLog(char* out, size_t size);
uint32_t LeTabAudit(char* out, size_t size);
// A null text or one over the limit is refused (0, nothing written).
int GravaTabLog(const char* text);
int GravaTabAudit(const char* text);
