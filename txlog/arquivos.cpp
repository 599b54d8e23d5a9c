// Open-file table, the byte-0 file lock, slot positioning and record I/O with retries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string.h>  // explicit_bzero

#include "basico/audit.h"
#include "basico/crypto.h"
#include "basico/duravel.h"
#include "basico/files.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "platform/process.h"
#include "txlog/espelho.h"
#include "txlog/interno.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr int kCapacidadeModoUnico = 3;    // modes 1 and 2
constexpr int kCapacidadeModoEmpresa = 500;  // modes 3 and 4
constexpr uint32_t kTamBlocoZeros = 32768;

// An entry of the open-file table: the files, where the main one was opened and how much of
// each file the module knows holds whole records (what it found at the opening, and its own
// appends since).
struct ArquivoAberto {
  ArquivoLogAberto arquivo;  // first: callers hold a pointer to it
  char caminho[kTamCaminhoLog];
  int64_t tamanho;
  int64_t tamanhoSecundario;
};

// Sorted by (date, company); used only under the log lock.
ArquivoAberto g_tabela[kCapacidadeModoEmpresa];
int g_ocupadas = 0;

bool Menor(const ArquivoAberto& a, const ArquivoAberto& b) {
  const int d = std::strcmp(a.arquivo.data, b.arquivo.data);
  return d != 0 ? d < 0 : std::strcmp(a.arquivo.empresa, b.arquivo.empresa) < 0;
}

ArquivoAberto* Procura(const char* empresa, const char* data) {
  ArquivoAberto chave{};
  std::memcpy(chave.arquivo.empresa, empresa, sizeof chave.arquivo.empresa);
  std::memcpy(chave.arquivo.data, data, sizeof chave.arquivo.data);
  ArquivoAberto* fim = g_tabela + g_ocupadas;
  ArquivoAberto* it = std::lower_bound(g_tabela, fim, chave, Menor);
  if (it == fim || Menor(chave, *it)) return nullptr;
  return it;
}

void Fecha(ArquivoAberto& e) {
  if (e.arquivo.principal) KS_FileClose(&e.arquivo.principal);
  if (e.arquivo.secundario) KS_FileClose(&e.arquivo.secundario);
  e = ArquivoAberto{};
}

// Bytes of whole records in an open file (0 when its size cannot be had).
int64_t Inteiros(KS_File** f, int tamRegistro) {
  int64_t tamanho = 0;
  if (!f || !*f || KS_FileGetSize(f, &tamanho) != KS_OK) return 0;
  return tamanho / tamRegistro * tamRegistro;
}

// What a removed file held, from the handle that still holds it, into a new file.
KS_ErrorCode CopiaConteudo(KS_File** origem, KS_File** destino) {
  KS_ErrorCode rc = KS_FileSeek(origem, nullptr, 0, 0);
  static uint8_t bloco[kTamBlocoZeros];
  for (uint32_t lido = 0; rc == KS_OK; ) {
    rc = KS_FileRead(origem, &lido, bloco, sizeof bloco);
    if (rc != KS_OK || lido == 0) break;
    rc = EscreveTudo(destino, bloco, lido);
  }
  explicit_bzero(bloco, sizeof bloco);
  return rc;
}

// Makes sure the entry's file is still the one at its path, no shorter than the module left
// it, before anything is read or written: a day's file removed under the module is put back
// with what the module holds of it, one replaced is taken as it is, and one cut shorter (or
// replaced by a shorter one) is filled with zero records up to where the module's records
// ended, so no NSU is ever handed out twice. Each case posts a monitor message.
int ConfereUm(KS_File** f, const char* caminho, int64_t* conhecido, int tamRegistro, const char* data) {
  int mesmo = 1;
  int64_t tamanho = 0;
  KS_ErrorCode rc = KS_FileIsPath(f, caminho, &mesmo, &tamanho);  // one look-up: identity and size
  if (rc != KS_OK) return rc;
  const char* aviso = nullptr;
  if (!mesmo) {
    if (!KS_FileExists(caminho)) {
      rc = ConstroiArquivoLog(caminho, [f](KS_File** novo) { return CopiaConteudo(f, novo); });
      if (rc != KS_OK && rc != KS_EEXIST) return rc;  // one made meanwhile is taken as a replacement
      aviso = "Log removido, recriado: %s";
    } else {
      aviso = "Log substituido: %s";
    }
    // Remade here or put there by another: its name must be durable before it is written to.
    rc = SincronizaPastaLog(caminho);
    if (rc != KS_OK) return rc;
    KS_File* novo = nullptr;
    rc = AbreArquivoExistente(caminho, &novo);
    if (rc != KS_OK) return rc;
    KS_FileClose(f);
    *f = novo;
    rc = KS_FileGetSize(f, &tamanho);
    if (rc != KS_OK) return rc;
  }
  if (tamanho < *conhecido) {
    rc = CompletaArquivoLog(f, tamanho, *conhecido, tamRegistro, data);
    if (rc != KS_OK) return rc;
    if (!aviso) aviso = "Log encurtado: %s";
  }
  *conhecido = std::max(*conhecido, tamanho / tamRegistro * tamRegistro);
  if (aviso) {
    char texto[kTamCaminhoLog + 64];
    std::snprintf(texto, sizeof texto, aviso, caminho);
    GravaMsgMonitor(texto);
  }
  return 0;
}

int ConfereArquivoAberto(ArquivoAberto& e) {
  const ConfigLog& c = g_configLog;
  int rc = ConfereUm(&e.arquivo.principal, e.caminho, &e.tamanho, c.tamRegistro, e.arquivo.data);
  if (rc != 0 || !e.arquivo.secundario) return rc;
  char caminho[kTamCaminhoLog];
  if (!CaminhoSecundario(e.caminho, caminho, sizeof caminho)) return KS_ENAMETOOLONG;
  return ConfereUm(&e.arquivo.secundario, caminho, &e.tamanhoSecundario, c.tamSecundario, e.arquivo.data);
}

// Entries the table may hold for a file of this mode. The table never takes more than half
// the descriptors the process may have, the rest being for everything else it opens
// (configuration, audit, flushes, queues): with a low limit the oldest files give way
// before the process runs out and every store is refused.
int Capacidade(int modo) {
  const int capacidade = modo >= 3 ? kCapacidadeModoEmpresa : kCapacidadeModoUnico;
  const uint64_t porEntrada = g_configLog.tamSecundario > 0 ? 2 : 1;
  const uint64_t limite = plat::DescriptorLimit();
  if (limite == 0) return capacidade;  // unknown: as configured
  const uint64_t cabem = std::max<uint64_t>(limite / 2 / porEntrada, 1);
  return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(capacidade), cabem));
}

bool EhDigito(char c) { return c >= '0' && c <= '9'; }

// The files already said to be of another year, by the day (YYYYMMDD) they were opened for.
// Only the newest days are kept (the day and the one before, across midnight), so a run of
// months holds no name of days gone. Used under the log lock; kept to the end.
constexpr size_t kDiasAvisados = 2;

// True when caminho is to be said for the day data: the first time in the run for that day.
bool PrimeiroAvisoDoDia(const char* caminho, const char* data) {
  static auto* avisados = new std::map<std::string, std::set<std::string>>;
  if (!(*avisados)[std::string(data, 8)].insert(caminho).second) return false;
  while (avisados->size() > kDiasAvisados) avisados->erase(avisados->begin());
  return true;
}

// Day files are named by month and day and the log never removes them, so a year later the
// day's file of last year is opened and appended to. The operator is told once per file, day
// and run (on the monitor and in the audit trail), and the file is used as it is.
void AvisaOutroAno(KS_File** f, const char* caminho, const char* data) {
  CabecalhoLog cab{};
  uint32_t lido = 0;
  if (KS_FileReadAt(f, 0, &lido, &cab, sizeof cab) != KS_OK || lido != sizeof cab) return;
  const char* d = cab.data;  // "DD/MM/YY"
  const bool umaData = EhDigito(d[0]) && EhDigito(d[1]) && d[2] == '/' && EhDigito(d[3]) &&
                       EhDigito(d[4]) && d[5] == '/' && EhDigito(d[6]) && EhDigito(d[7]);
  if (!umaData || std::memcmp(d + 6, data + 2, 2) == 0) return;
  if (!PrimeiroAvisoDoDia(caminho, data)) return;
  char texto[kTamCaminhoLog + 64];
  const int n = std::snprintf(texto, sizeof texto, "Arquivo de log %s de %.8s: de outro ano", caminho, d);
  if (n <= 0) return;
  GravaMsgMonitor(texto);
  GravaAudit(kCodAuditTexto, static_cast<uint16_t>(std::strlen(texto)), texto);
}

}  // namespace

int ProcuraOuAbreArquivo(const char* empresa, const char* data, int cria, ArquivoLogAberto** out) {
  if (ArquivoAberto* e = Procura(empresa, data)) {
    const int rc = ConfereArquivoAberto(*e);
    *out = rc == 0 ? &e->arquivo : nullptr;
    return rc;
  }
  ArquivoAberto nova{};
  const int modo = AbreArquivosLog(empresa, data, cria, &nova.arquivo, nova.caminho);
  if (modo < 0) return modo;
  AvisaOutroAno(&nova.arquivo.principal, nova.caminho, data);
  nova.tamanho = Inteiros(&nova.arquivo.principal, g_configLog.tamRegistro);
  nova.tamanhoSecundario = Inteiros(&nova.arquivo.secundario, g_configLog.tamSecundario);
  const int capacidade = Capacidade(modo);
  while (g_ocupadas >= capacidade) {
    Fecha(g_tabela[0]);  // the oldest date
    std::move(g_tabela + 1, g_tabela + g_ocupadas, g_tabela);
    --g_ocupadas;
  }
  g_tabela[g_ocupadas++] = nova;
  std::sort(g_tabela, g_tabela + g_ocupadas, Menor);
  ArquivoAberto* e = Procura(nova.arquivo.empresa, nova.arquivo.data);
  *out = e ? &e->arquivo : nullptr;
  return e ? 0 : kLogTabelaArquivos;
}

void AnotaAnexados(ArquivoLogAberto* arquivo, int64_t fimPrincipal, int64_t fimSecundario) {
  auto* e = reinterpret_cast<ArquivoAberto*>(arquivo);
  e->tamanho = std::max(e->tamanho, fimPrincipal);
  e->tamanhoSecundario = std::max(e->tamanhoSecundario, fimSecundario);
}

int64_t TamanhoConhecido(const ArquivoLogAberto* arquivo) {
  return reinterpret_cast<const ArquivoAberto*>(arquivo)->tamanho;
}

void FechaArquivosAbertos() {
  for (int i = 0; i < g_ocupadas; ++i) Fecha(g_tabela[i]);
  g_ocupadas = 0;
}

KS_ErrorCode TravaArquivoLog(KS_File** f) {
  KS_ErrorCode rc = KS_OK;
  for (int tentativa = 0; tentativa < kTentativasTrava; ++tentativa) {
    rc = KS_FileLock(f, 0, 1);
    if (rc == KS_OK) return rc;
    KS_Sleep(kEsperaTravaMs);
  }
  return rc;
}

KS_ErrorCode DestravaArquivoLog(KS_File** f) { return KS_FileUnlock(f, 0, 1); }

KS_ErrorCode EscreveRegistroLog(KS_File** f, int64_t pos, uint8_t* buf, uint32_t len,
                                int regOff, int regLen) {
  const bool regiao = regLen > 0 && regLen <= static_cast<int>(kTamRegiaoEmbaralhada) &&
                      regOff >= 0 && static_cast<uint32_t>(regOff + regLen) <= len;
  uint8_t salvo[kTamRegiaoEmbaralhada];
  if (regiao) {
    std::memcpy(salvo, buf + regOff, static_cast<size_t>(regLen));
    KS_ScrambleDigits(buf + regOff, static_cast<size_t>(regLen));
  }
  KS_ErrorCode rc = KS_OK;
  for (int tentativa = 0; tentativa < kTentativasEs; ++tentativa) {
    if (tentativa > 0) KS_Sleep(kEsperaEsMs);
    uint32_t feito = 0;
    rc = KS_FileWriteAt(f, pos, &feito, buf, len);
    if (rc == KS_OK && feito != len) rc = KS_EIO;
    if (rc == KS_OK) break;
  }
  if (regiao) std::memcpy(buf + regOff, salvo, static_cast<size_t>(regLen));
  // Flushed with the next shared flush, before anyone hears of the record.
  if (rc == KS_OK && g_gravacaoDuravel) AnotaGravacao(f);
  return rc;
}

int LeRegistroLog(KS_File** f, int64_t pos, uint8_t* buf, uint32_t len, int regOff, int regLen) {
  for (int tentativa = 0; tentativa < kTentativasEs; ++tentativa) {
    if (tentativa > 0) KS_Sleep(kEsperaEsMs);
    uint32_t lido = 0;
    const KS_ErrorCode rc = KS_FileReadAt(f, pos, &lido, buf, len);
    if (rc != KS_OK || lido != len) continue;
    if (regLen > 0 && static_cast<uint32_t>(regOff + regLen) <= len) {
      DesembaralhaRegiaoGravada(buf + regOff, static_cast<size_t>(regLen));
    }
    return 0;
  }
  return kLogErroLeitura;
}

KS_ErrorCode CompletaArquivoLog(KS_File** f, int64_t de, int64_t ate, int tamRegistro, const char* data) {
  static uint8_t zeros[kTamBlocoZeros] = {};
  KS_ErrorCode rc = KS_OK;
  if (de < tamRegistro) {
    CabecalhoLog cab{};
    MontaCabecalhoLog(&cab, data);
    rc = EscreveRegistroLog(f, 0, reinterpret_cast<uint8_t*>(&cab), sizeof cab, 0, 0);
    if (de < static_cast<int64_t>(sizeof cab)) de = sizeof cab;
  }
  for (int64_t at = de; rc == KS_OK && at < ate;) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(ate - at, kTamBlocoZeros));
    rc = EscreveRegistroLog(f, at, zeros, n, 0, 0);
    at += n;
  }
  return rc;
}

int PosicionaSlotLog(KS_File** f, int* slot, int tamRegistro, int64_t* pos, const char* data,
                     int64_t conhecido) {
  const int64_t rs = tamRegistro;
  if (*slot >= 0 && static_cast<int64_t>(*slot) * rs + rs <= conhecido) {
    *pos = static_cast<int64_t>(*slot) * rs;
    return 0;
  }
  int64_t tamanho = 0;
  KS_ErrorCode rc = KS_FileGetSize(f, &tamanho);
  if (rc != KS_OK) return rc;
  if (*slot >= 0) {
    // Only a slot wholly inside the file: never extend on a read or a rewrite.
    if (static_cast<int64_t>(*slot) * rs + rs > tamanho) return kLogNaoEncontrado;
    *pos = static_cast<int64_t>(*slot) * rs;
    return 0;
  }
  const int64_t inteiros = tamanho / rs;
  if (tamanho % rs == 0 && tamanho >= rs) {
    *slot = inteiros > INT32_MAX ? INT32_MAX : static_cast<int>(inteiros);
    *pos = tamanho;
    return 0;
  }
  if (tamanho >= rs) {
    // A torn last record (a write cut by a full disk or a kill): it was never reported to
    // anyone, so it is cut away and its slot is taken by this append.
    const int64_t fim = inteiros * rs;
    rc = KS_FileTruncate(f, fim);
    if (rc != KS_OK) return rc;
    *slot = inteiros > INT32_MAX ? INT32_MAX : static_cast<int>(inteiros);
    *pos = fim;
    return 0;
  }
  // A torn header (a file left empty or cut short): slot 0 is never a record, so the header
  // is written again and padded to a whole slot.
  rc = CompletaArquivoLog(f, tamanho, rs, tamRegistro, data);
  if (rc != KS_OK) return rc;
  *slot = 1;
  *pos = rs;
  return 0;
}

namespace {

// A record as it lies on disk: a copy with its region scrambled (null when there is no
// record or no memory). Freed (wiped) by the caller.
uint8_t* ComoGravado(const void* registro, int tamanho, int regOff, int regLen) {
  if (!registro) return nullptr;
  auto* copia = static_cast<uint8_t*>(KS_Malloc(static_cast<uint32_t>(tamanho)));
  if (!copia) return nullptr;
  std::memcpy(copia, registro, static_cast<size_t>(tamanho));
  if (regLen > 0) KS_ScrambleDigits(copia + regOff, static_cast<size_t>(regLen));
  return copia;
}

}  // namespace

// Hands the records to the mirror as they lie on disk; the secondary one only when secondary
// mirroring is on.
void EspelhaGravado(int operacao, const char* data, const char* empresa, const char* nsu,
                    const uint8_t* registro, const uint8_t* secundario) {
  const ConfigLog& c = g_configLog;
  uint8_t* copia = ComoGravado(registro, c.tamRegistro, c.offsetEmbaralhado, c.tamEmbaralhado);
  if (!copia) return;  // the mirror never fails the log operation
  uint8_t* copiaSecundaria =
      c.espelhaComplemento ? ComoGravado(secundario, c.tamSecundario, c.offsetEmbaralhadoSecundario,
                                         c.tamEmbaralhadoSecundario)
                           : nullptr;
  EspelhaLog(operacao, 0, data, empresa, nsu, copia, copiaSecundaria);
  KS_Free(copiaSecundaria);
  KS_Free(copia);  // wipes
}

// The link field of a main record: the slot of its secondary record.
int32_t LeLigacao(const uint8_t* principal) {
  const uint8_t* p = principal + g_configLog.offsetLigacao;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PoeLigacao(uint8_t* principal, int32_t slot) {
  uint8_t* p = principal + g_configLog.offsetLigacao;
  const auto v = static_cast<uint32_t>(slot);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

KS_ErrorCode EscrevePrincipal(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  return EscreveRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamRegistro), c.offsetEmbaralhado,
                            c.tamEmbaralhado);
}

KS_ErrorCode EscreveSecundario(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  return EscreveRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamSecundario),
                            c.offsetEmbaralhadoSecundario, c.tamEmbaralhadoSecundario);
}


int LePrincipal(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  std::memset(buf, 0, static_cast<size_t>(c.tamRegistro));
  return LeRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamRegistro), c.offsetEmbaralhado,
                       c.tamEmbaralhado);
}

int LeSecundario(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  std::memset(buf, 0, static_cast<size_t>(c.tamSecundario));
  return LeRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamSecundario),
                       c.offsetEmbaralhadoSecundario, c.tamEmbaralhadoSecundario);
}

int PosicaoSecundaria(KS_File** f, const uint8_t* principal, const char* data, int64_t* pos) {
  int slot = LeLigacao(principal);
  if (slot <= 0) return kLogNaoEncontrado;  // slot 0 is the header
  return PosicionaSlotLog(f, &slot, g_configLog.tamSecundario, pos, data);
}
