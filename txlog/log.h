// Transaction log: definition, daily files, NSU, and record append, read and rewrite.
//
// One binary file of fixed-size records per day (and, by configuration, per company): slot 0
// holds CabecalhoLog, record n lies at byte n * record size. The NSU is the 6-digit number
// derived from a record's slot and day. Every operation returns an int: 0, one of the codes
// below, a positive file-layer code (KS_ErrorCode) or, when a day's file could not be opened
// or created, a negated one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "basico/files.h"

// ---- Result codes --------------------------------------------------------------------------
enum : int {
  kLogOk = 0,
  kLogNaoEncontrado = 1,          // slot beyond the end, no such day, bad NSU; also "refused"
  kLogErroLeitura = -1,           // read failed after 5 attempts
  kLogSemMemoriaProcura = -12,
  kLogNaoDefinidoGrava = -1000,
  kLogNsuEsgotado = -1010,        // slot >= 90000
  kLogNaoDefinidoLe = -1020,
  kLogNaoDefinidoRegrava = -1030,
  kLogNaoDefinidoProcura = -1040,
  kLogTabelaArquivos = -1060,     // entry just inserted not found again
  kLogSemMemoriaPrincipal = -1070,
  kLogSemMemoriaComplemento = -1071,
  kLogRegistroDiferente = -1072,  // read-back compare mismatch
  kLogSemArquivoProcura = -1080,
};

// ---- Definition ----------------------------------------------------------------------------
// Says whether a main record has a record in the secondary file (non-zero: it has).
using TemComplementoLog = int (*)(const void* principal);

// Reads ConfLog.ini, Geral.001 and zorevcfg.ini [HorarioGMT] and defines the log once.
// 0 defined, 1 refused (with a monitor message for configuration faults). Scrambled regions
// are capped at 20 bytes. Record sizes must hold the 14-byte header. A defined log's folders
// lose the half-built day files ("~<pid>_LOG_...", "~<pid>_EXT_...") of processes that died
// building them; those of live processes stay.
//
// A secondary file ("EXT_MMDD.<secondary extension>", beside each main file) is defined by a
// secondary extension (null or "" for none) of at most 3 characters, its record size, the
// link offset (a 4-byte little-endian slot number inside the main record that points to the
// record's secondary record, at most the record size - 4) and the check that tells which
// main records have one. The definition switches secondary mirroring off.
int DefineLog(const char* extensao, int tamRegistro, const char* extensaoSecundaria,
              int tamSecundario, int offsetLigacao, TemComplementoLog temComplemento, int rede,
              int offsetEmbaralhado, int tamEmbaralhado, int offsetEmbaralhadoSecundario,
              int tamEmbaralhadoSecundario);
// The same without scrambled regions.
int DefineLogBasico(const char* extensao, int tamRegistro, const char* extensaoSecundaria,
                    int tamSecundario, int offsetLigacao, TemComplementoLog temComplemento,
                    int rede);
// Secondary records are mirrored after their main record (the first tamanho bytes, at most
// the secondary record size) when tamanho > 0; 0 switches it off. Only with a secondary file.
void HabilitaEspelhoComplemento(int tamanho);
// Closes every open log file and forgets the definition (process end, tests).
void EncerraLog();
// Record writes are noted for the shared flush that goes before any message (default on,
// basico/duravel.h); the benchmark turns it off to time the bare writes.
void DefineGravacaoDuravelLog(int ligada);

// A process that only reads the log (a listing) leaves nothing under the drive root: with
// this on, the definition posts no monitor message (its mode, a configuration fault), makes
// no folder and removes no half-built file of another process. Default off: the module's
// definition announces its mode and tidies its folders.
void DefineLogSomenteLeitura(int ligado);

// Effective and base log modes (1..4) of the definition.
int TipoLogDefinido();
int TipoLogBase();

// ---- File header ---------------------------------------------------------------------------
struct CabecalhoLog {
  char data[8];    // "DD/MM/YY"
  char zero1;
  char versao[4];  // "0200"
  char zero2;
};
static_assert(sizeof(CabecalhoLog) == 14);
static_assert(offsetof(CabecalhoLog, versao) == 9);

// ---- NSU -----------------------------------------------------------------------------------
constexpr int kMaiorSlotLog = 89999;

// "%02u%04u" of the day code and slot % 10000 plus a NUL (7 bytes). 0, or 1 when the slot
// is negative or above kMaiorSlotLog, or the day is outside 1..31 (nothing written).
int MontaNsu(char* destino, int slot, int dia);
// Slot of an NSU: -1 unless the first 6 characters are decimal digits.
int LeNsu(const char* nsu);
// "YYYYMMDD" + NUL of the file that holds the NSU (today's date without one). 1 for a day
// code above 93, 0 or not 6 digits. The day is not checked against the month.
int DataPeloNsu(char* destino, const char* nsu);
// "YYYYMMDD" + NUL of a 4-digit MMDD: next year for January seen in December, last year for
// a later month, else this year. tm null: the current local time.
void CompletaAnoData(char* destino, const char* mmdd, const std::tm* tm);
// DDMMYYYY (day 1-31, month 1-12, year >= 2002) rewritten in place as YYYYMMDD; 0 or 1.
int ValidaDataInicio(char* texto);
// Packs count characters two per byte, high nibble first ('A'-'F' are 10-15, any other
// character its low 4 bits); an odd count fills the last low nibble with 0xF.
void CompactaBcd(uint8_t* destino, const char* digitos, int count);

// ---- Files ---------------------------------------------------------------------------------
// An entry of the open-file table.
struct ArquivoLogAberto {
  char empresa[9];
  char data[9];  // YYYYMMDD
  KS_File* principal;
  KS_File* secundario;  // null without a secondary file
};

// Opens (and with cria set, creates) the day's file of a company, and its secondary file when
// one is defined (created when missing, without the NSU offset). The mode used (>= 0), or a
// negated file-layer code (-KS_ENOENT when the main file is missing and cria is clear).
int AbreArquivoLog(const char* empresa, const char* data, int cria, ArquivoLogAberto* entrada);
// Creates a new file with its header (and the NSU offset padding when comOffset is set and
// the offset is enabled). The file appears whole or not at all. 0 or a file-layer code
// (KS_EEXIST when it exists).
int CriaArquivoLog(const char* caminho, int tamRegistro, const char* data, int comOffset);

// ---- Records -------------------------------------------------------------------------------
// Append codes: pairs (code, destination) ended by 0; values from one reading of the clock.
enum CodigoGravaLog : int {
  kGravaNsu = 1,            // 6 digits
  kGravaNsuZ = 2,           // 6 digits + NUL
  kGravaMmdd = 3,
  kGravaMmddZ = 4,
  kGravaAammdd = 5,
  kGravaAammddZ = 6,
  kGravaAaaammdd = 7,
  kGravaAaaammddZ = 8,
  kGravaHora = 9,           // HHMMSS local
  kGravaHoraZ = 10,
  kGravaMmddHora = 11,      // 10 bytes, no terminator
  kGravaAnoZ = 12,          // YYYY + NUL
  kGravaHoraGmt = 13,
  kGravaHoraGmtZ = 14,
  kGravaMmddHoraGmt = 15,   // 10 bytes
  kGravaNsuBcd = 16,        // 3 bytes
  kGravaMmddBcd = 17,       // 2 bytes
  kGravaHoraBcd = 18,       // 3 bytes
  kGravaMmddHoraBcd = 19,   // 5 bytes
};

// Appends the record to today's file of the company (the file is created on the day's first
// append; mmdd is unused: always today); the codes are applied before the record is written,
// so a destination may lie inside the record. With a secondary record (secundario given and
// a secondary file defined) it is appended to the secondary file and its slot written into
// the main record's link field; without one a link offset above 0 gets 0. The caller's
// buffers are unchanged on return apart from the destinations and the link field. A torn
// last record of either file (never reported to anyone) is cut away and its slot taken; a
// failed append leaves nothing of its records behind.
int GravaLog(const char* empresa, void* principal, void* secundario, const char* mmdd, ...);
// Reads the record of an NSU (exactly 6 digits naming a real day). The file is that of the
// MMDD (4 digits, in the year nearest today) when its day is the NSU's, so a record is found
// whatever the clock did since it was written; otherwise the NSU's (DataPeloNsu), or the
// MMDD's for day codes above 93. Missing day, bad NSU or slot beyond the end: 1, nothing
// created. The buffer holds the record size and is zeroed first. With a secondary buffer
// and a secondary file, a main record the check says has one gets its secondary record read
// from the link slot (1 when the link is 0 or beyond the file); otherwise the secondary
// buffer is left as it was.
int LeLog(const char* empresa, void* principal, void* secundario, const char* nsu,
          const char* mmdd);
// Writes the record over the slot of an NSU in the file LeLog would read; a slot that is
// not inside the file is refused with 1 and nothing is written. A secondary record goes to
// the link slot, or is appended when the link is 0 (the new slot is stored in the link
// field); a link beyond the secondary file is refused with 1 before anything is written.
int RegravaLog(const char* empresa, void* principal, void* secundario, const char* nsu,
               const char* mmdd);

// ---- Log search ----------------------------------------------------------------------------
// Walks the records of one day's log: one company's file, or every company's file of the day
// (the single shared file in modes 1 and 2), forwards from the first slot or backwards from
// the last. The search opens files of its own and takes neither the log lock nor the file
// lock: the caller keeps it apart from other writers. After a successful start the caller
// ends it with FimProcuraRegistroLog in every case.
struct ProcuraLog;

// LeProcuraRegistroLog results.
enum : int {
  kProcuraLido = 0,
  kProcuraFalha = 1,
  kProcuraFim = 2,  // no more records
};

// empresa null: every company's file of the day. mmdd is the day ("MMDD", the current year,
// or last year for a month later than this one). 0 and *procura; or kLogSemMemoriaProcura,
// kLogNaoDefinidoProcura, kLogSemArquivoProcura (no file of the day in an all-companies
// search), kLogNaoEncontrado (a bad MMDD or company code) or the negated open code of the
// company's file. *procura stays null on failure.
int IniciaProcuraRegistroLog(ProcuraLog** procura, const char* empresa, const char* mmdd,
                             int paraTras);
// The same for a day given with its year ("YYYYMMDD"), whatever the clock says today; a bad
// day is kLogNaoEncontrado.
int IniciaProcuraRegistroLogDia(ProcuraLog** procura, const char* empresa, const char* data,
                                int paraTras);
// With one log per company (modes 3 and 4, from DataInicio on): whether a search of that
// company's log of that day finds no folder of the company's own to look in (a code that
// cannot name a folder has none). False where the day's log is not kept per company.
bool FaltaPastaEmpresaLog(const char* empresa, const char* mmdd);
// The next record into principal (the record size, zeroed first; its leading region plain),
// and with a secondary buffer and file its secondary record when the check says it has one
// (a link of 0, or one beyond the secondary file, is a failure). kProcuraLido, kProcuraFim or kProcuraFalha.
int LeProcuraRegistroLog(ProcuraLog* procura, void* principal, void* secundario);
// Writes the record (and a secondary record at its link slot, which must lie inside the
// secondary file) over the slot read last and hands it to the mirror; 0 or 1.
int RegravaProcuraRegistroLog(ProcuraLog* procura, void* principal, void* secundario);
// Closes the files, frees the search and clears *procura; 0.
int FimProcuraRegistroLog(ProcuraLog** procura);
