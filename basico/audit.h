// Audit trail: the per-process binary file into which every layer copies what crosses its
// borders. Nothing is returned to callers: audit failures never reach them.
//
// One file per day and opening minute: "<dir>/<MMDD><HHMM>.<network %03u>", opened (created
// when absent) and appended to, so openings in the same minute share it; settings in
// "/zorev/config/audit.ini". Each record's data is masked, then enciphered, then written at
// the end of the file under a lock on its byte 0, so processes sharing the file keep their
// records whole.
#pragma once
#include <cstddef>
#include <cstdint>

// Record header; the data (n bytes, masked then enciphered) follows it. tamanho = n + 9, so
// a record occupies tamanho + 2 bytes. Records follow each other with no separator.
struct RegistroAudit {
  uint8_t tamanho[2];  // u16 little-endian
  char hora[8];        // time of writing, "%H:%M:%S"
  uint8_t codigo;
};
static_assert(sizeof(RegistroAudit) == 11);
static_assert(offsetof(RegistroAudit, hora) == 2 && offsetof(RegistroAudit, codigo) == 10);
constexpr size_t kAuditTamCabecalho = sizeof(RegistroAudit);
// tamanho counts the time, the code and the data: n + 9 must fit 16 bits.
constexpr uint16_t kAuditMaxDados = 0xFFFF - 9;

// Record codes.
enum : uint8_t {
  kCodAuditTexto = 0,              // the module's error and event texts
  kCodAuditRespostaPdv = '1',      // PDV answers written, PDV mask list applied
  kCodAuditPedidoPdv = '2',        // the 30-byte header of each PDV message read
  kCodAuditEnvioHost = '3',        // host frames sent, host mask list and tracks masked
  kCodAuditRecepcaoHost = '4',     // host frames received
  kCodAuditErroEspelho = 'A',      // export-mirror failure: u32 code and message
  kCodAuditEspelhoAbertura = 'B',  // 'B'..'F': mirror record that failed at open, lock,
  kCodAuditEspelhoTrava = 'C',     //   seek, write, unlock
  kCodAuditEspelhoPosiciona = 'D',
  kCodAuditEspelhoGrava = 'E',
  kCodAuditEspelhoDestrava = 'F',
  kCodAuditUltimoRegistro = 'L',   // last-record search failures
};

// A region of a record's data that the copy shows as '*'. Callers keep lists of up to 16.
struct MascaraAudit {
  uint16_t offset;
  uint16_t length;
};
static_assert(sizeof(MascaraAudit) == 4);
static_assert(offsetof(MascaraAudit, length) == 2);

constexpr const char* kAuditIni = "/zorev/config/audit.ini";
constexpr const char* kAuditDiretorioPadrao = "/zorev/audit";
constexpr int kAuditPausaReaberturaSeg = 300;  // a trail switched off is retried this late
constexpr int kAuditRegistrosPorControle = 1000;

// Opens the trail of the network (0..999; any other number leaves it off) with the default
// directory; called once at start-up, before other threads write. Records written before it
// (or after FechaAudit) are dropped.
void IniciaAudit(int32_t rede);
// The opening sequence with the given default directory (IniciaAudit's second half).
void AbreArquivoAudit(const char* diretorioPadrao);
// Closes the file when one is open; the trail stays off until IniciaAudit.
void FechaAudit();
// One record of n data bytes with the code, masked by the count entries of lista. Data
// beyond kAuditMaxDados bytes is not recorded.
void GravaAuditMascarado(uint8_t codigo, const void* dados, uint16_t n, const MascaraAudit* lista,
                         uint16_t count);
// One record without a mask list.
void GravaAudit(uint8_t codigo, uint16_t n, const void* dados);
void GravaAuditDados(uint8_t codigo, uint16_t n, const void* dados);

// ---- Record cipher ------------------------------------------------------------------------------
// The audit master key: [Geral] ChaveMestraAudit of audit.ini, 32 hex digits, read at each
// opening. Without a valid one the simple cipher is used.
constexpr size_t kTamChaveMestraAudit = 16;

// Enciphers the n data bytes in place, keyed by the record's 8-character time text: the
// strong cipher with a master key (chave non-null, 16 bytes), else the simple cipher.
void CifraRegistroAudit(uint8_t* dados, size_t n, const char* hora, const uint8_t* chave);
void DecifraRegistroAudit(uint8_t* dados, size_t n, const char* hora, const uint8_t* chave);
// CifraRegistroAudit with the trail's configured key (the writer calls it under the audit
// mutex). A reader undoes it with DecifraRegistroAudit and the same key.
void CriptografaRegistroAudit(uint8_t* dados, size_t n, const char* hora);

// Pieces of the strong cipher.
// Exchanges d[i] and d[n - i] for i = 1, 1 + s, ... below m = (n - 1) / 2, s = d[m] % 5 + 1;
// d[0] and d[m] never move, so it undoes itself.
void EmbaralhaRegistroAudit(uint8_t* dados, size_t n);
// The 16-byte record key from the master key and the time text.
void GeraChaveRegistroAudit(const uint8_t* chaveMestra, const char* hora, uint8_t* chaveRegistro);
// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t CalculaCrc16(const uint8_t* dados, size_t n);

// Masks card tracks in a host frame sent (code '3'): the PAN digits 7 to 12 before a
// track-2 '=' and six bytes of its discretionary data; the PAN part before a track-1 '^'
// and half of the name.
void MascaraTrilhasAudit(uint8_t* dados, size_t n);
