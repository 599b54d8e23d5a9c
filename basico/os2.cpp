/*
 * Provides Dos-, Kbd- and Prf-style calls over the platform layer, each answering kOs2Ok (0) or an
 * error code. One process-wide critical section serves DosEnterCritSec and DosExitCritSec, while
 * mutex semaphores live in a fixed table under a second section; a waiter count keeps an entry
 * from being closed during a wait, and inconsistent use ends the process after AvisoQueda records
 * the table to the monitor and audit. Profile handles hold only a path, and the switch settings
 * are read and written through them, opening and closing the profile on every access. Waits for
 * files poll once a second.
 */
#include "basico/os2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basico/audit.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/process.h"
#include "platform/threads.h"

// ---- Sleep ------------------------------------------------------------------------------------

void DosSleep(uint32_t ms) { KS_Sleep(ms); }

// ---- Critical section -------------------------------------------------------------------------

namespace {

// Created once, on first use from any thread (static initialisation is thread-safe); null
// only when the platform could not make it.
plat::CriticalSection* SecaoGlobal() {
  // Never destroyed; every later call returns the same pointer.
  static plat::CriticalSection* const secao = plat::CriticalSectionCreate();
  return secao;
}

}  // namespace

// Only forces the section into existence early; a creation failure shows later as
// kErrNotEnoughMemory from enter and exit.
void DosInitCritSec() { SecaoGlobal(); }

// One section shared by every caller in the process, not a lock per object.
uint32_t DosEnterCritSec() {
  plat::CriticalSection* secao = SecaoGlobal();
  if (!secao) return plat::kErrNotEnoughMemory;
  plat::CriticalSectionEnter(secao);
  return kOs2Ok;
}

uint32_t DosExitCritSec() {
  plat::CriticalSection* secao = SecaoGlobal();
  if (!secao) return plat::kErrNotEnoughMemory;
  return plat::CriticalSectionLeave(secao) ? kOs2Ok : plat::GetLastError();
}

// ---- Files ------------------------------------------------------------------------------------

uint32_t DosOpen(const char* path, HFILE* out) {
  // Opens an existing file only, for reading and writing, shared both ways; *out changes only on
  // success.
  if (!path || !out) return kOs2InvalidParameter;
  HFILE file = plat::FileOpen(path, plat::kAccessRead | plat::kAccessWrite,
                              plat::kShareRead | plat::kShareWrite, plat::Creation::OpenExisting, 0);
  if (!file) return plat::GetLastError();
  *out = file;
  return kOs2Ok;
}

uint32_t DosClose(HFILE file) {
  if (!file) return kOs2InvalidHandle;
  return plat::FileClose(file) ? kOs2Ok : plat::GetLastError();
}

uint32_t DosRead(HFILE file, void* buf, uint32_t size, uint32_t* done) {
  if (!file) return kOs2InvalidHandle;
  // A null buffer is accepted only with size 0; *done is zeroed before the platform call.
  if (!done || (!buf && size != 0)) return kOs2InvalidParameter;
  *done = 0;
  return plat::FileRead(file, buf, size, done) ? kOs2Ok : plat::GetLastError();
}

uint32_t DosWrite(HFILE file, const void* data, uint32_t size, uint32_t* done) {
  if (!file) return kOs2InvalidHandle;
  if (!done || (!data && size != 0)) return kOs2InvalidParameter;
  *done = 0;
  return plat::FileWrite(file, data, size, done) ? kOs2Ok : plat::GetLastError();
}

uint32_t DosDelete(const char* path) {
  if (!path) return kOs2InvalidParameter;
  return plat::FileDelete(path) ? kOs2Ok : plat::GetLastError();
}

namespace {

void CopiaEntrada(DosFindBuf* buf, const plat::FindData& fd) {
  buf->attributes = fd.attributes;
  buf->size = fd.size;
  // The name is cut to fit buf->name.
  KS_StrLCopy(buf->name, sizeof buf->name, fd.name);
}

}  // namespace

uint32_t DosFindFirst(const char* pattern, HDIR* dir, DosFindBuf* buf) {
  // Every failure, including no match, answers 1 instead of a platform error; *dir is set only on
  // success and must then be closed with DosFindClose.
  if (!pattern || !dir || !buf) return 1;
  plat::FindData fd{};
  plat::Find* find = plat::FindFirst(pattern, &fd);
  if (!find) return 1;
  CopiaEntrada(buf, fd);
  *dir = find;
  return 0;
}

uint32_t DosFindNext(HDIR dir, DosFindBuf* buf) {
  if (!dir || !buf) return 1;
  plat::FindData fd{};
  if (!plat::FindNext(dir, &fd)) return 1;
  CopiaEntrada(buf, fd);
  return 0;
}

// 0 only when dir is non-null and the platform close succeeds.
uint32_t DosFindClose(HDIR dir) { return dir && plat::FindClose(dir) ? 0 : 1; }

// ---- Mutex semaphores -------------------------------------------------------------------------

namespace {

// A free slot has mutex == nullptr. waiters counts threads between the table look-up and the
// end of their wait: while it is above 0 the entry may not be closed, so no waiter ever
// touches a closed mutex. Every field is guarded by SecaoTabela().
struct EntradaMutex {
  // Handle given to callers; NovoId keeps it unique among live entries.
  HMTX id;
  plat::SysMutex* mutex;
  // 1 while a thread holds the mutex through DosRequestMutexSem, 0 otherwise; any other value met
  // on request or release ends the process.
  int32_t count;
  int32_t waiters;
};

// Fixed size: with every slot taken DosCreateMutexSem answers kOs2TooManySemaphores.
EntradaMutex gTabela[kMaxMutexSem];
HMTX gProximoId = 1;

// Separate from SecaoGlobal, so threads inside DosEnterCritSec do not hold up semaphore
// bookkeeping.
plat::CriticalSection* SecaoTabela() {
  static plat::CriticalSection* const secao = plat::CriticalSectionCreate();
  return secao;
}

// Caller must hold the table section; id 0 never matches.
EntradaMutex* Procura(HMTX id) {
  if (id == 0) return nullptr;
  for (EntradaMutex& e : gTabela) {
    if (e.mutex && e.id == id) return &e;
  }
  return nullptr;
}

// Skips 0 and any id a live entry still uses, so a counter that comes round again cannot hand out
// a duplicate.
HMTX NovoId() {
  HMTX id;
  do {
    id = gProximoId++;
  } while (id == 0 || Procura(id));
  return id;
}

// Records the diagnostics first, then ends the process with status; never returns.
[[noreturn]] void Queda(const char* tag, const HMTX* handle, uint32_t valor, int status) {
  AvisoQueda(tag, handle, valor);
  plat::FatalExit(status);
}

// Table section held, or null when it could not be made (then the table is empty).
plat::CriticalSection* TravaTabela() {
  plat::CriticalSection* secao = SecaoTabela();
  if (secao) plat::CriticalSectionEnter(secao);
  return secao;
}

void DestravaTabela(plat::CriticalSection* secao) {
  if (secao) plat::CriticalSectionLeave(secao);
}

}  // namespace

// name and flags are ignored; with owned set the creator holds the new mutex at once, with count
// 1; the table section stays held from slot search to storing the entry.
uint32_t DosCreateMutexSem(const char* /*name*/, HMTX* out, uint32_t /*flags*/, uint32_t owned) {
  if (!out) return kOs2InvalidParameter;
  plat::CriticalSection* secao = TravaTabela();
  if (!secao) return plat::kErrNotEnoughMemory;
  EntradaMutex* livre = nullptr;
  for (EntradaMutex& e : gTabela) {
    if (!e.mutex) {
      livre = &e;
      break;
    }
  }
  uint32_t rc = kOs2Ok;
  if (!livre) {
    rc = kOs2TooManySemaphores;
  } else if (plat::SysMutex* m = plat::SysMutexCreate(); !m) {
    rc = plat::GetLastError();
  } else {
    // A new mutex is free, so the creator's wait returns at once.
    if (owned) plat::SysMutexWait(m, 0);
    *livre = EntradaMutex{NovoId(), m, owned ? 1 : 0, 0};
    *out = livre->id;
  }
  DestravaTabela(secao);
  return rc;
}

// Answers kOs2Busy while any thread is between look-up and the end of its wait.
uint32_t DosCloseMutexSem(HMTX mutex) {
  plat::CriticalSection* secao = TravaTabela();
  EntradaMutex* e = Procura(mutex);
  uint32_t rc = kOs2Ok;
  if (!e) {
    rc = kOs2InvalidHandle;
  } else if (e->waiters > 0) {
    rc = kOs2Busy;
  } else {
    plat::SysMutexClose(e->mutex);
    *e = EntradaMutex{};
  }
  DestravaTabela(secao);
  return rc;
}

// The wait runs outside the table section so other semaphore calls go on meanwhile; an unknown
// handle ends the process with status 3, and a timeout or wait failure ends it with status 2, so
// no timeout is ever returned.
uint32_t DosRequestMutexSem(HMTX mutex, uint32_t ms) {
  plat::CriticalSection* secao = TravaTabela();
  EntradaMutex* e = Procura(mutex);
  if (!e) Queda("P3", &mutex, mutex, 3);
  ++e->waiters;
  plat::SysMutex* m = e->mutex;
  DestravaTabela(secao);

  const plat::WaitResult r = plat::SysMutexWait(m, ms);

  // The pointer returned is the same static section already in secao, so it is not stored again.
  TravaTabela();
  --e->waiters;  // the entry could not be closed meanwhile
  if (r == plat::kWaitAbandoned) e->count = 0;  // its holder ended without releasing
  if (r != plat::kWaitSignalled && r != plat::kWaitAbandoned) Queda("P1", &mutex, r, 2);
  // A non-zero count after acquiring means two holders at once, which ends the process with status
  // 3.
  if (e->count != 0) Queda("P2", &mutex, static_cast<uint32_t>(e->count), 3);
  e->count = 1;
  DestravaTabela(secao);
  return kOs2Ok;
}

// An unknown handle returns kOs2InvalidHandle instead of ending the process; a count that is not 1
// before release ends it with status 4, a failed platform release with status 5.
uint32_t DosReleaseMutexSem(HMTX mutex) {
  plat::CriticalSection* secao = TravaTabela();
  EntradaMutex* e = Procura(mutex);
  if (!e) {
    DestravaTabela(secao);
    return kOs2InvalidHandle;
  }
  --e->count;
  if (e->count != 0) Queda("V1", &mutex, static_cast<uint32_t>(e->count), 4);
  if (!plat::SysMutexRelease(e->mutex)) Queda("V2", &mutex, plat::GetLastError(), 5);
  DestravaTabela(secao);
  return kOs2Ok;
}

int32_t DosMutexSemWaiters(HMTX mutex) {
  plat::CriticalSection* secao = TravaTabela();
  const EntradaMutex* e = Procura(mutex);
  // -1 for an unknown handle; the count includes a thread that has just acquired but not yet
  // finished its request.
  const int32_t n = e ? e->waiters : -1;
  DestravaTabela(secao);
  return n;
}

// Writes two monitor messages, then audit records: the tag (up to 16 bytes), 4 bytes at address
// when given, value little-endian, and a snapshot of the table.
void AvisoQueda(const char* tag, const void* address, uint32_t value) {
  const char* t = tag ? tag : "";
  GravaMsgMonitor("Ocorreu queda, avisar Kestrani");
  GravaMsgMonitor(t);

  GravaAudit('S', static_cast<uint16_t>(KS_StrNLen(t, 16)), t);
  // Only the 4 bytes the caller points at are read: memory around them is not ours to read.
  if (address) GravaAudit('S', 4, address);
  uint8_t valor[4];
  KS_PutU32LE(valor, value);
  GravaAudit('S', sizeof valor, valor);

  // Eight bytes per slot, little-endian: id (0 for a free slot) followed by count.
  uint8_t tabela[kMaxMutexSem * 8];
  plat::CriticalSection* secao = TravaTabela();
  for (int i = 0; i < kMaxMutexSem; ++i) {
    KS_PutU32LE(tabela + 8 * i, gTabela[i].mutex ? gTabela[i].id : 0);
    KS_PutU32LE(tabela + 8 * i + 4, static_cast<uint32_t>(gTabela[i].count));
  }
  DestravaTabela(secao);
  GravaAudit('s', sizeof tabela, tabela);
}

// ---- Memory -----------------------------------------------------------------------------------

uint32_t DosAllocMem(void** out, uint32_t size) {
  if (!out) return kOs2InvalidParameter;
  void* block = std::calloc(1, size != 0 ? size : 1);  // calloc(0) may give null
  // Failure answers 1; a successful block is zeroed.
  if (!block) return 1;
  *out = block;
  return kOs2Ok;
}

uint32_t DosFreeMem(void* block) {
  if (!block) return 1;
  // LiberaMemoria clears the whole usable block, so only blocks from DosAllocMem, which come from
  // calloc, may be passed; null answers 1.
  LiberaMemoria(block);
  return kOs2Ok;
}

// ---- Date and time ----------------------------------------------------------------------------

uint32_t DosGetDateTime(DataHoraOs2* out) {
  if (!out) return kOs2InvalidParameter;
  const plat::SystemTime st = plat::LocalNow();
  *out = DataHoraOs2{};
  out->hours = static_cast<uint8_t>(st.hour);
  out->minutes = static_cast<uint8_t>(st.minute);
  out->seconds = static_cast<uint8_t>(st.second);
  out->day = static_cast<uint8_t>(st.day);
  out->month = static_cast<uint8_t>(st.month);
  out->year = st.year;
  out->weekday = static_cast<uint8_t>(st.dayOfWeek);
  return kOs2Ok;
}

// ---- Keyboard ---------------------------------------------------------------------------------

uint32_t KbdCharIn(char* out) {
  if (!out) return kOs2InvalidParameter;
  const int c = std::fgetc(stdin);  // the end-of-input mark sticks: later calls return at once
  if (c == EOF) return kOs2HandleEof;
  *out = static_cast<char>(c);
  return kOs2Ok;
}

// ---- Polling waits ----------------------------------------------------------------------------

namespace {

// Probes at once and then once a second, ms / 1000 + 1 probes in all: ms 2500 probes at 0, 1 and 2
// seconds, and anything under 1000 probes only once.
template <typename Sonda>
uint32_t EsperaSondando(uint32_t ms, Sonda sonda) {
  const uint32_t segundos = ms / 1000;
  for (uint32_t i = 0;; ++i) {
    if (sonda()) return kOs2Ok;
    if (i >= segundos) return kOs2SemTimeout;
    DosSleep(1000);
  }
}

}  // namespace

uint32_t DosWaitFile(const char* path, uint32_t ms) {
  if (!path) return kOs2InvalidParameter;
  // A file counts as present as soon as its attributes can be read.
  return EsperaSondando(ms, [path] { return plat::FileAttributes(path) != plat::kInvalidAttributes; });
}

uint32_t DosWaitOpen(const char* path, uint32_t ms, HFILE* out) {
  if (!path || !out) return kOs2InvalidParameter;
  // Each probe tries a full DosOpen; *out is set by the probe that succeeds.
  return EsperaSondando(ms, [path, out] { return DosOpen(path, out) == kOs2Ok; });
}

// ---- Entries that do nothing ------------------------------------------------------------------

uint32_t DosError(uint32_t) { return 0; }
// Accepted and ignored; they always report success.
uint32_t DosSetPriority(uint32_t, uint32_t, int32_t, uint32_t) { return 0; }
uint32_t DosSetMaxFH(uint32_t) { return 0; }
void DosBeep(uint32_t, uint32_t) {}

// ---- Profile object ---------------------------------------------------------------------------

HINI PrfOpenProfile(const char* path) {
  // path must be non-empty and shorter than kTamCaminhoPerfil; nothing is opened, the object only
  // keeps the path and must be released with PrfCloseProfile.
  if (!path || !*path) return nullptr;
  if (KS_StrNLen(path, kTamCaminhoPerfil) >= kTamCaminhoPerfil) return nullptr;
  HINI ini = static_cast<HINI>(KS_Malloc(sizeof(PerfilIni)));
  if (!ini) return nullptr;
  KS_StrLCopy(ini->caminho, sizeof ini->caminho, path);
  return ini;
}

uint32_t PrfQueryProfileString(HINI ini, const char* section, const char* key,
                               const char* defaultValue, char* out, uint32_t size) {
  // Returns the length stored plus one for the NUL, e.g. "ABC" gives 4; an empty stored value
  // counts as absent, so the default is used.
  if (!out || size == 0) return 0;
  uint32_t n = 0;
  if (ini && section && key) n = LeIniString(section, key, "", out, size, ini->caminho);
  if (n == 0) {
    // With no default, out is left empty and 0 is returned.
    if (!defaultValue) {
      out[0] = '\0';
      return 0;
    }
    KS_StrLCopy(out, size, defaultValue);
    n = static_cast<uint32_t>(std::strlen(out));
  }
  return n + 1;
}

int PrfWriteProfileString(HINI ini, const char* section, const char* key, const char* value) {
  if (!ini) return 0;
  return GravaIniString(section, key, value, ini->caminho);
}

int PrfCloseProfile(HINI ini) {
  KS_Free(ini);
  // Always reports success.
  return 1;
}

// ---- Switch settings --------------------------------------------------------------------------

namespace {

// The whole text as a 32-bit decimal integer: optional sign, digits, nothing else.
bool ConverteInteiro(const char* texto, int32_t* out) {
  // Example: "-2147483648" passes the bound at 2147483648 and is negated to INT32_MIN, while
  // "2147483648" without sign fails the range check after the loop; "" and a lone sign fail.
  const char* p = texto;
  const bool negativo = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p == '\0') return false;
  int64_t v = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > int64_t{INT32_MAX} + 1) return false;  // stops before v could overflow
  }
  if (negativo) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The key's value (empty when absent) into out; returns the length stored.
uint32_t LeChave(const char* chave, char* out, uint32_t size) {
  // A profile that cannot be made gives a null handle, which PrfQueryProfileString answers with
  // the empty default, so the key reads as empty.
  HINI ini = PrfOpenProfile(kZorevIni);
  const uint32_t n = PrfQueryProfileString(ini, kSecaoZorev, chave, "", out, size);
  PrfCloseProfile(ini);
  // Drops the NUL counted by PrfQueryProfileString.
  return n > 0 ? n - 1 : 0;
}

int GravaChave(const char* chave, const char* valor) {
  HINI ini = PrfOpenProfile(kZorevIni);
  const int rc = PrfWriteProfileString(ini, kSecaoZorev, chave, valor);
  PrfCloseProfile(ini);
  return rc;
}

// The key as an integer; false when empty, too long for the buffer or not a number.
bool LeInteiro(const char* chave, int32_t* out) {
  char texto[24];
  const uint32_t n = LeChave(chave, texto, sizeof texto);
  if (n == 0 || n >= sizeof texto - 1) return false;  // a full buffer may hide more digits
  return ConverteInteiro(texto, out);
}

int GravaInteiro(const char* chave, int32_t valor) {
  char texto[16];
  // Any int32 value takes at most 11 characters, so 16 bytes always hold it.
  std::snprintf(texto, sizeof texto, "%d", valor);
  return GravaChave(chave, texto);
}

uint32_t LeTexto(const char* chave, size_t max, char* out, size_t size) {
  if (!out || size == 0) return 0;
  // Sized for kMaxTabLog, so max must not exceed it; at most max characters are read, then cut
  // again to size.
  char texto[kMaxTabLog + 1];
  LeChave(chave, texto, static_cast<uint32_t>(max + 1));
  KS_StrLCopy(out, size, texto);
  return static_cast<uint32_t>(std::strlen(out));
}

int GravaTexto(const char* chave, size_t max, const char* texto) {
  // Null or text longer than max answers 0 without writing.
  if (!texto || KS_StrNLen(texto, max + 1) > max) return 0;
  return GravaChave(chave, texto);
}

}  // namespace

// 1 only when ULTIMADATA holds a valid integer; otherwise *data is left untouched; data may be
// null.
int LeUltimaData(int32_t* data) {
  int32_t v = 0;
  if (!LeInteiro("ULTIMADATA", &v)) return 0;
  if (data) *data = v;
  return 1;
}

int GravaUltimaData(int32_t data) { return GravaInteiro("ULTIMADATA", data); }

void LeCoordenadas(int32_t* abscissa, int32_t* ordenada) {
  int32_t v = 0;
  // A missing or invalid key falls back to its default.
  if (abscissa) *abscissa = LeInteiro("ABSCISSA", &v) ? v : kAbscissaPadrao;
  if (ordenada) *ordenada = LeInteiro("ORDENADA", &v) ? v : kOrdenadaPadrao;
}

int GravaCoordenadas(int32_t abscissa, int32_t ordenada) {
  // ORDENADA is written only after ABSCISSA was written successfully.
  return GravaInteiro("ABSCISSA", abscissa) && GravaInteiro("ORDENADA", ordenada) ? 1 : 0;
}

uint32_t LeTabLog(char* out, size_t size) { return LeTexto("TAB_LOG", kMaxTabLog, out, size); }
uint32_t LeTabAudit(char* out, size_t size) {
  return LeTexto("TAB_AUDIT", kMaxTabAudit, out, size);
}
int GravaTabLog(const char* text) { return GravaTexto("TAB_LOG", kMaxTabLog, text); }
int GravaTabAudit(const char* text) { return GravaTexto("TAB_AUDIT", kMaxTabAudit, text); }
