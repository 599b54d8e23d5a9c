#include "basico/audit.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string.h>  // explicit_bzero

#include <utility>

#include "basico/files.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "basico/crypto.h"
#include "basico/duravel.h"
#include "platform/clock.h"

namespace {

constexpr size_t kTamDiretorio = 260;  // DiretorioAudit with its NUL
constexpr size_t kTamNome = kTamDiretorio + 32;
constexpr int kTentativasTravaAudit = 300;
constexpr uint32_t kEsperaTravaAuditMs = 50;

// Process-wide trail state. Invariant: every field but `mutex` is touched only under the
// audit mutex, a leaf lock (nothing else is locked while it is held).
struct EstadoAudit {
  bool iniciado = false;    // between IniciaAudit and FechaAudit
  int32_t rede = -1;
  KS_File* arquivo = nullptr;
  bool habilitado = false;  // on: the file is open
  char diretorio[kTamDiretorio] = {};
  char mmdd[5] = {};        // day of the open file
  int64_t ultimaAbertura = 0;  // monotonic seconds of the last opening attempt
  int contador = 0;         // records since the last [ControleAudit] check
  uint8_t chaveMestra[kTamChaveMestraAudit] = {};
  bool temChave = false;
};

EstadoAudit g;
std::atomic<KS_Mutex*> gMutex{nullptr};
int32_t gMutexFeito = 0;

void CriaMutex() {
  KS_Mutex* m = nullptr;
  if (KS_MutexCreate(&m, nullptr) != KS_OK) ErroFatal(kErroFatalSemaforo);
  gMutex.store(m);
}

class TravaAudit {
 public:
  explicit TravaAudit(KS_Mutex* m) : m_(m) { KS_MutexLock(&m_); }
  ~TravaAudit() { KS_MutexUnlock(&m_); }
  TravaAudit(const TravaAudit&) = delete;
  TravaAudit& operator=(const TravaAudit&) = delete;

 private:
  KS_Mutex* m_;
};

void Console(const char* texto) {
  std::fputs(texto, stdout);
  std::fflush(stdout);
}

// One reading of the clock gives the day, the minute of the file name and the record's time.
struct Agora {
  std::time_t segundos;
  int64_t monotonicos;  // seconds for the reopening pause, which a clock set back must not stretch
  char mmdd[5];
  char hhmmss[7];
  char hora[9];  // "%H:%M:%S"
};

Agora LeAgora() {
  Agora a{};
  a.segundos = plat::TimeNow();
  a.monotonicos = plat::MonotonicMs() / 1000;
  std::tm tm{};
  if (!KS_LocalTime(&a.segundos, &tm)) {
    std::snprintf(a.mmdd, sizeof a.mmdd, "0000");
    std::snprintf(a.hhmmss, sizeof a.hhmmss, "000000");
    std::snprintf(a.hora, sizeof a.hora, "00:00:00");
    return a;
  }
  KS_StrFTime(a.mmdd, sizeof a.mmdd, "%m%d", &tm);
  KS_StrFTime(a.hhmmss, sizeof a.hhmmss, "%H%M%S", &tm);
  KS_StrFTime(a.hora, sizeof a.hora, "%H:%M:%S", &tm);
  return a;
}

void FechaArquivo() {
  if (g.arquivo) KS_FileClose(&g.arquivo);
  g.arquivo = nullptr;
}

// [Geral] ChaveMestraAudit: 32 hex digits, else no key.
void LeChaveMestra() {
  char hex[2 * kTamChaveMestraAudit + 2] = {};
  const uint32_t n = LeIniString("Geral", "ChaveMestraAudit", "", hex, sizeof hex, kAuditIni);
  g.temChave = n == 2 * kTamChaveMestraAudit &&
               KS_HexToBin(g.chaveMestra, sizeof g.chaveMestra, hex, n) == KS_OK;
  if (!g.temChave) explicit_bzero(g.chaveMestra, sizeof g.chaveMestra);
  explicit_bzero(hex, sizeof hex);
}

// Creates every directory on the way to dir, and dir itself (failures ignored: the open
// that follows reports them). Separators become '/'.
void CriaDiretorios(char* dir) {
  const size_t n = std::strlen(dir);
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && dir[i] != '/' && dir[i] != '\\') continue;
    const char sep = dir[i];
    dir[i] = '\0';
    if (i > 0 && std::strcmp(dir, ".") != 0 && std::strcmp(dir, "..") != 0) KS_MkDir(dir, 0);
    dir[i] = i < n ? '/' : sep;
  }
}

// Opens this opening's file, "<dir>/MMDDHHMM.NNN" of the opening time, creating it when
// absent. A file of that name already there (a restart, or another process of the network,
// in the same minute) is opened too: records are appended to it under its record lock.
bool AbreArquivoDoMinuto(const Agora& agora) {
  char nome[kTamNome];
  const int len = std::snprintf(nome, sizeof nome, "%s/%s%.4s.%03u", g.diretorio, agora.mmdd, agora.hhmmss,
                                static_cast<unsigned>(g.rede));
  if (len < 0 || static_cast<size_t>(len) >= sizeof nome) return false;
  return KS_FileOpen(&g.arquivo, nome, KS_FOPEN_READWRITE | KS_FOPEN_OPEN_ALWAYS, nullptr) == KS_OK;
}

// Byte 0 of the file, locked around each record, keeps the records of processes that share
// the file whole and apart. A lock that cannot be had in time does not drop the record.
bool TravaRegistro() {
  for (int tentativa = 0; tentativa < kTentativasTravaAudit; ++tentativa) {
    if (tentativa > 0) KS_Sleep(kEsperaTravaAuditMs);
    if (KS_FileLock(&g.arquivo, 0, 1) == KS_OK) return true;
  }
  return false;
}

// The opening sequence. Holds the audit mutex.
void Abre(const char* diretorioPadrao) {
  if (g.rede < 0 || g.rede > 999) return;
  char dir[kTamDiretorio] = {};
  LeIniString("Geral", "DiretorioAudit", "", dir, sizeof dir, kAuditIni);
  if (dir[0] == '\0') KS_StrLCopy(dir, sizeof dir, diretorioPadrao);
  KS_StrLCopy(g.diretorio, sizeof g.diretorio, dir);
  const int32_t estadoPadrao = LeIniInt("Geral", "EstadoPadraoAudit", 1, kAuditIni);
  char chave[12];
  std::snprintf(chave, sizeof chave, "%u", static_cast<unsigned>(g.rede));
  g.habilitado = g.rede == 0 || LeIniInt("ControleAudit", chave, estadoPadrao, kAuditIni) != 0;
  const Agora agora = LeAgora();
  g.ultimaAbertura = agora.monotonicos;
  if (!g.habilitado) return;
  LeChaveMestra();

  CriaDiretorios(g.diretorio);
  std::memcpy(g.mmdd, agora.mmdd, sizeof g.mmdd);
  if (!AbreArquivoDoMinuto(agora)) {
    g.arquivo = nullptr;
    Console("Erro na Criacao do Arquivo AUDIT.\n");
    g.habilitado = false;
    return;
  }
  if (KS_FileSeek(&g.arquivo, nullptr, 0, 2) != KS_OK) {
    Console("Erro de Reposicionamento do Arquivo AUDIT.\n");
  }
  g.contador = 0;
}

KS_Mutex* MutexAudit() {
  KS_Once(CriaMutex, &gMutexFeito);
  return gMutex.load();
}

// Cuts the file back to where the failed record began. When that is not possible the file
// is closed and the trail switched off until the next opening (300 seconds on).
void DesfazRegistro(bool temInicio, int64_t inicio) {
  if (temInicio && KS_FileTruncate(&g.arquivo, inicio) == KS_OK &&
      KS_FileSeek(&g.arquivo, nullptr, inicio, 0) == KS_OK) {
    return;
  }
  FechaArquivo();
  g.habilitado = false;
}

// Steps before a record is built: reopening, the [ControleAudit] check and the day change.
// True when the record is to be written. Holds the audit mutex.
bool TrilhaPronta(const Agora& agora) {
  if (!g.iniciado) return false;
  if (!g.habilitado) {
    if (agora.monotonicos - g.ultimaAbertura < kAuditPausaReaberturaSeg) return false;
    char dir[kTamDiretorio];
    KS_StrLCopy(dir, sizeof dir, g.diretorio);
    Abre(dir);
    if (!g.habilitado) return false;
  }
  if (g.rede != 0 && ++g.contador >= kAuditRegistrosPorControle) {
    g.contador = 0;
    char chave[12];
    std::snprintf(chave, sizeof chave, "%u", static_cast<unsigned>(g.rede));
    if (LeIniInt("ControleAudit", chave, 1, kAuditIni) == 0) {
      FechaArquivo();
      g.habilitado = false;
      return false;
    }
  }
  if (std::memcmp(agora.mmdd, g.mmdd, sizeof g.mmdd) != 0) {
    FechaArquivo();
    g.habilitado = false;
    char dir[kTamDiretorio];
    KS_StrLCopy(dir, sizeof dir, g.diretorio);
    Abre(dir);
  }
  return g.habilitado && g.arquivo;
}

bool SoDigitos(const uint8_t* d, bool brancos) {
  for (int k = 0; k < 6; ++k) {
    if (!(d[k] >= '0' && d[k] <= '9') && !(brancos && d[k] == ' ')) return false;
  }
  return true;
}

// Whole 8-byte blocks under the record key at offsets 0, 4, 8, ... and modes 0, 1, ...;
// then the last 8 bytes once more when n is not a multiple of 8. Below 8 bytes: nothing.
void CifraBlocosAudit(uint8_t* d, size_t n, const uint8_t* chave, bool decifra) {
  if (n < 8) return;
  const size_t blocos = n / 8;
  const bool cauda = n % 8 != 0;
  if (decifra && cauda) ExecutaDes(1, d + n - 8, chave, d + n - 8);
  for (size_t b = 0; b < blocos; ++b) {
    const int modo = static_cast<int>(b % 2) ^ (decifra ? 1 : 0);
    ExecutaDes(modo, d + 8 * b, chave + 4 * (b % 3), d + 8 * b);
  }
  if (!decifra && cauda) ExecutaDes(0, d + n - 8, chave, d + n - 8);
}

// c = (((b ^ 0xAA) ^ t[j % 8]) ^ p) + 0x55, p the previous stored byte (first 0x0D).
void CifraSimplesAudit(uint8_t* d, size_t n, const char* t) {
  uint8_t p = 0x0D;
  for (size_t j = 0; j < n; ++j) {
    d[j] = static_cast<uint8_t>(((d[j] ^ 0xAA) ^ static_cast<uint8_t>(t[j % 8]) ^ p) + 0x55);
    p = d[j];
  }
}

void DecifraSimplesAudit(uint8_t* d, size_t n, const char* t) {
  uint8_t p = 0x0D;
  for (size_t j = 0; j < n; ++j) {
    const uint8_t c = d[j];
    d[j] = static_cast<uint8_t>((static_cast<uint8_t>(c - 0x55) ^ p) ^ static_cast<uint8_t>(t[j % 8]) ^ 0xAA);
    p = c;
  }
}

}  // namespace

// ---- Trail ---------------------------------------------------------------------------------------

void IniciaAudit(int32_t rede) {
  TravaAudit trava(MutexAudit());
  FechaArquivo();
  g.iniciado = true;
  g.rede = rede;
  g.habilitado = false;
  Abre(kAuditDiretorioPadrao);
}

void AbreArquivoAudit(const char* diretorioPadrao) {
  TravaAudit trava(MutexAudit());
  FechaArquivo();
  g.habilitado = false;
  Abre(diretorioPadrao ? diretorioPadrao : kAuditDiretorioPadrao);
}

void FechaAudit() {
  KS_Mutex* m = gMutex.load();
  if (!m) return;
  TravaAudit trava(m);
  FechaArquivo();
  g.habilitado = false;
  g.iniciado = false;
}

void GravaAuditMascarado(uint8_t codigo, const void* dados, uint16_t n, const MascaraAudit* lista,
                         uint16_t count) {
  KS_Mutex* m = gMutex.load();
  if (!m || (!dados && n > 0)) return;
  TravaAudit trava(m);
  const Agora agora = LeAgora();
  if (!TrilhaPronta(agora)) return;

  if (n > kAuditMaxDados) n = kAuditMaxDados;  // the length field holds n + 9
  const uint32_t total = kAuditTamCabecalho + n;
  auto* reg = static_cast<uint8_t*>(KS_Malloc(total));
  if (!reg) {
    Console("Falta memoria\n");
    return;
  }
  KS_PutU16LE(reg + offsetof(RegistroAudit, tamanho), static_cast<uint16_t>(n + 9));
  std::memcpy(reg + offsetof(RegistroAudit, hora), agora.hora, sizeof RegistroAudit::hora);
  reg[offsetof(RegistroAudit, codigo)] = codigo;
  uint8_t* d = reg + kAuditTamCabecalho;
  if (n > 0) std::memcpy(d, dados, n);

  for (uint16_t k = 0; lista && k < count; ++k) {
    const uint32_t fim = static_cast<uint32_t>(lista[k].offset) + lista[k].length;
    if (lista[k].length > 0 && fim <= n) std::memset(d + lista[k].offset, '*', lista[k].length);
  }
  if (codigo == kCodAuditEnvioHost) MascaraTrilhasAudit(d, n);
  CriptografaRegistroAudit(d, n, agora.hora);

  // At the end of the file as it stands under the record lock. A record that did not reach
  // the file whole is cut off again, so every later record stays in step with its length.
  const bool travado = TravaRegistro();
  int64_t inicio = 0;
  const bool temInicio = KS_FileSeek(&g.arquivo, &inicio, 0, 2) == KS_OK;
  uint32_t escritos = 0;
  bool ok = KS_FileWrite(&g.arquivo, &escritos, reg, total) == KS_OK && escritos == total;
  KS_Free(reg);  // wiped by the heap
  if (ok) AnotaGravacao(&g.arquivo);  // flushed before any message that follows it
  if (!ok) {
    Console("Erro na Gravacao do Arquivo AUDIT\n");
    DesfazRegistro(temInicio, inicio);
  }
  if (travado && g.arquivo) KS_FileUnlock(&g.arquivo, 0, 1);
}

void GravaAudit(uint8_t codigo, uint16_t n, const void* dados) {
  GravaAuditMascarado(codigo, dados, n, nullptr, 0);
}

void GravaAuditDados(uint8_t codigo, uint16_t n, const void* dados) {
  GravaAuditMascarado(codigo, dados, n, nullptr, 0);
}

// ---- Masking -------------------------------------------------------------------------------------

void MascaraTrilhasAudit(uint8_t* d, size_t n) {
  if (!d || n < 25) return;  // no position i with 10 <= i < n - 14
  const size_t limite = n - 14;
  // Track 2: PAN digits before '=' and six bytes of the discretionary data.
  for (size_t i = 10; i < limite; ++i) {
    if (d[i] != '=' || !SoDigitos(d + i - 10, false)) continue;
    std::memset(d + i - 10, '*', 6);
    std::memset(d + i + 8, '*', 6);
    break;
  }
  // Track 1: PAN part before '^'; half of the name up to the next '^' becomes 'n'.
  for (size_t i = 10; i < limite; ++i) {
    if (d[i] != '^' || !SoDigitos(d + i - 6, true)) continue;
    std::memset(d + i - 10, '*', 6);
    size_t j = i + 1;
    while (j < limite && d[j] != '^') ++j;
    if (j < limite) {
      const size_t c = j - i - 1;
      std::memset(d + j - 3 * (c / 4), 'n', c / 2);
    }
    break;
  }
}

// ---- Cipher --------------------------------------------------------------------------------------

uint16_t CalculaCrc16(const uint8_t* dados, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (dados[i] << 8));
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

void EmbaralhaRegistroAudit(uint8_t* d, size_t n) {
  if (!d || n == 0) return;
  const size_t m = (n - 1) / 2;
  const size_t passo = d[m] % 5 + 1;
  for (size_t i = 1; i < m; i += passo) {
    if (n - i != m) std::swap(d[i], d[n - i]);
  }
}

void GeraChaveRegistroAudit(const uint8_t* chaveMestra, const char* hora, uint8_t* chaveRegistro) {
  uint8_t area[40];
  std::memcpy(area, chaveMestra, kTamChaveMestraAudit);
  std::memcpy(area + 16, hora, 8);
  for (size_t k = 0; k < 8; ++k) KS_PutU16LE(area + 24 + 2 * k, CalculaCrc16(area, 24 + 2 * k));
  std::memcpy(chaveRegistro, area + 24, 16);
  explicit_bzero(area, sizeof area);
}

void CifraRegistroAudit(uint8_t* dados, size_t n, const char* hora, const uint8_t* chave) {
  if (!dados || n == 0 || !hora) return;
  if (!chave) {
    CifraSimplesAudit(dados, n, hora);
    return;
  }
  uint8_t chaveRegistro[16];
  GeraChaveRegistroAudit(chave, hora, chaveRegistro);
  EmbaralhaRegistroAudit(dados, n);
  CifraBlocosAudit(dados, n, chaveRegistro, false);
  explicit_bzero(chaveRegistro, sizeof chaveRegistro);
}

void DecifraRegistroAudit(uint8_t* dados, size_t n, const char* hora, const uint8_t* chave) {
  if (!dados || n == 0 || !hora) return;
  if (!chave) {
    DecifraSimplesAudit(dados, n, hora);
    return;
  }
  uint8_t chaveRegistro[16];
  GeraChaveRegistroAudit(chave, hora, chaveRegistro);
  CifraBlocosAudit(dados, n, chaveRegistro, true);
  EmbaralhaRegistroAudit(dados, n);
  explicit_bzero(chaveRegistro, sizeof chaveRegistro);
}

// Called with the audit mutex held.
void CriptografaRegistroAudit(uint8_t* dados, size_t n, const char* hora) {
  CifraRegistroAudit(dados, n, hora, g.temChave ? g.chaveMestra : nullptr);
}
