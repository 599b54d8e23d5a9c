// Export mirror of the log: every appended or rewritten record, as stored (its scrambled
// region scrambled), is appended with a header to the day's file in /zorev/espelho.log, which
// other programs of the switch collect. Switched on by [EspelhoLog] GeraEspelhoLog of
// /zorev/config/zorev.ini, read once per process. A mirror failure never fails the log
// operation: it goes to the audit trail and the monitor.
//
// The writer never waits for the mirror's disk (it may hold the module mutex): a record is
// written with one attempt when nothing waits ahead of it. A record the file does not take
// (open, lock or write failed: a full disk, the collector, another writer's lock) waits in
// memory, and every later record waits behind it, so each file keeps its records in order.
// The waiting records are tried again, oldest first, one attempt each, by every later mirror
// call and by RetentaEspelho (the module's main loop, once a second), never sleeping and
// never under the module mutex on the main loop's part. A record still refused 5 seconds
// after its first attempt (15 for a lock another writer holds) is given up and reported, as
// is a new record while 1000 wait. A waiting record is not flushed before the messages that
// follow it: it is on disk only once it has been written.
#pragma once
#include <cstddef>
#include <cstdint>

// One mirror record is this header followed by the log record (and, with secondary mirroring,
// its secondary record). Integers little-endian.
struct CabecalhoEspelho {
  uint8_t tamanho[2];   // u16: bytes after this field, 66 + record length (+ complement)
  uint8_t marca[2];     // u16 0x1000
  uint8_t operacao[2];  // u16: 0 append, 1 rewrite
  uint8_t zero[2];      // u16 0
  uint8_t rede[2];      // u16 network number of the log
  // Local time of the write, 9 x i32: seconds, minutes, hours, day of month, month 0-11,
  // years since 1900, day of week (0 = Sunday), day of year 0-365, daylight-saving flag.
  uint8_t momento[36];
  char data[8];         // YYYYMMDD of the log file, "00000000" when none
  char empresa[8];      // company code (NUL-padded), "********" when none
  char nsu[6];          // "000000" when none
};
static_assert(sizeof(CabecalhoEspelho) == 68);
static_assert(alignof(CabecalhoEspelho) == 1);
static_assert(offsetof(CabecalhoEspelho, marca) == 2);
static_assert(offsetof(CabecalhoEspelho, operacao) == 4);
static_assert(offsetof(CabecalhoEspelho, zero) == 6);
static_assert(offsetof(CabecalhoEspelho, rede) == 8);
static_assert(offsetof(CabecalhoEspelho, momento) == 10);
static_assert(offsetof(CabecalhoEspelho, data) == 46);
static_assert(offsetof(CabecalhoEspelho, empresa) == 54);
static_assert(offsetof(CabecalhoEspelho, nsu) == 62);

constexpr uint16_t kMarcaEspelho = 0x1000;
constexpr size_t kMaxRegistroEspelho = 2048;  // record part of one mirror record
constexpr char kDirEspelho[] = "/zorev/espelho.log";

// operacao 0 after an append, 1 after a rewrite; data YYYYMMDD of the log file; principal
// holds the definition's record size, secundario (or null) its secondary record size; the
// secondary record goes with it only while secondary mirroring is on. Never fails the log
// operation.
void EspelhaLog(int operacao, int reservado, const char* data, const char* empresa,
                const char* nsu, const void* principal, const void* secundario);

// Mirrors one record of tamanho bytes. data, empresa and nsu may be null or empty (their
// fillers are written). 0 when written, waiting for its retry, or when the mirror is off;
// otherwise the letter of the failure ('A' the record could not be mirrored at all, 'B' open,
// 'C' lock, 'D' seek, 'E' write, 'F' unlock after the write; with the queue full, the letter
// that holds the queue up), already recorded in the audit trail and the monitor. Records
// given up later are recorded there the same way, with their own letter.
int EspelhaRegistroLog(int operacao, int reservado, int rede, const char* data,
                       const char* empresa, const char* nsu, const void* registro,
                       size_t tamanho);

// The same for a record followed by its secondary record (tamComplemento bytes of it): one
// mirror record whose length field counts both. Together they hold at most
// kMaxRegistroEspelho bytes.
int EspelhaRegistroComplemento(int operacao, int reservado, int rede, const char* data,
                               const char* empresa, const char* nsu, const void* registro,
                               size_t tamanho, const void* complemento, size_t tamComplemento);

// The GeraEspelhoLog value (non-zero: on), read on the first call. forca switches the
// mirror on without reading the configuration and returns 1. codigo chooses the extension.
int EspelhoHabilitado(int forca, int codigo);

// The extension of a network's mirror files into ext (4 bytes): "112", "125" and "901" for
// those codes, "log" for any other.
void ExtensaoEspelho(int codigo, char* ext);

// Tries the waiting records again (see above); with none, or the mirror off, nothing.
void RetentaEspelho();

// Forgets the switch, the extension and the waiting records (unreported), so the next
// mirror call reads the configuration again (tests; a process reads it once).
void EncerraEspelho();

// Where the mirror's audit records go; null restores the audit trail (tests observe them).
using SaidaAuditEspelho = void (*)(uint8_t codigo, uint16_t n, const void* dados);
void DefineSaidaAuditEspelho(SaidaAuditEspelho saida);
