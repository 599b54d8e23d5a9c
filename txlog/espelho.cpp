// Export mirror of the log.
#include "txlog/espelho.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string.h>  // explicit_bzero
#include <utility>
#include <vector>

#include "basico/audit.h"
#include "basico/duravel.h"
#include "basico/files.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "txlog/interno.h"

namespace {

constexpr char kIniZorev[] = "/zorev/config/zorev.ini";
constexpr size_t kTamTextoErro = 124;  // message part of an 'A' record
// How long a record that could not be written keeps being retried, from its first failed
// attempt: the span the writer once spent waiting in 50 ms steps (100 waits for an open or a
// write, 300 for a lock another writer holds) before it gave a record up.
constexpr int64_t kPrazoEspelhoMs = 5'000;
constexpr int64_t kPrazoTravaEspelhoMs = 15'000;
// Records waiting for their retry; a record that finds the queue full is given up at once.
constexpr size_t kMaxRetidos = 1000;

// A mirror failure: its audit letter, message and the file layer's code.
struct FalhaEspelho {
  char letra;  // 0: none
  const char* mensagem;
  KS_ErrorCode codigo;
};

// A mirror record that could not be written yet, as built when its log record was written
// (its header bears that time, its day picks the file).
struct Retido {
  std::vector<uint8_t> bytes;  // wiped before it is freed
  std::tm tm;
  FalhaEspelho falha;  // of its last attempt
  int64_t desdeMs;     // monotonic time of its first failed attempt
};

// Process-wide state. The switch is read and the lock created under `inicio`; `ligado` is
// set last (release), so a caller that sees it on also sees the lock and the extension.
struct EstadoEspelho {
  std::mutex inicio;
  std::atomic<bool> lido{false};
  std::atomic<int> valor{0};         // GeraEspelhoLog once lido
  std::atomic<bool> ligado{false};
  // TravaEspelho, a leaf lock: the queue below and single write attempts, never a wait.
  KS_Mutex* trava = nullptr;
  char ext[4] = "log";               // ExtEspelho
  std::atomic<SaidaAuditEspelho> saida{nullptr};
  // The records waiting for a retry, oldest first; every later record waits behind them, so
  // each file keeps its records in the order they were made. Never destroyed (threads may
  // still write at exit).
  std::deque<Retido>* retidos = new std::deque<Retido>;
};
EstadoEspelho g_espelho;

void Audit(uint8_t codigo, size_t n, const void* dados) {
  SaidaAuditEspelho saida = g_espelho.saida.load();
  (saida ? saida : GravaAuditDados)(codigo, static_cast<uint16_t>(n), dados);
}

void PoeU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PoeI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// A fixed-width text field: the text up to its NUL (NUL-padded), or the filler when the
// text is null or empty.
void Campo(char* destino, size_t largura, const char* texto, char preenche) {
  if (!texto || !texto[0]) {
    std::memset(destino, preenche, largura);
    return;
  }
  const size_t n = KS_StrNLen(texto, largura);
  std::memcpy(destino, texto, n);
  std::memset(destino + n, 0, largura - n);
}

// Audit record 'A': u32 code, then the message's first 124 characters.
void RegistraErroEspelho(const char* mensagem, KS_ErrorCode codigo) {
  uint8_t dados[4 + kTamTextoErro];
  PoeI32(dados, static_cast<int32_t>(codigo));
  const size_t n = KS_StrNLen(mensagem, kTamTextoErro);
  std::memcpy(dados + 4, mensagem, n);
  Audit('A', 4 + n, dados);
}

// Creates the folder and the lock and switches the mirror on; false when the lock cannot
// be had. Called under `inicio`.
bool Liga(int codigo) {
  if (g_espelho.ligado.load()) return true;
  KS_MkDir(kDirEspelho, 0);  // usually there already; a real fault shows at the open
  if (KS_MutexCreate(&g_espelho.trava, nullptr) != KS_OK) return false;
  ExtensaoEspelho(codigo, g_espelho.ext);
  g_espelho.ligado.store(true);
  return true;
}

// One attempt to append a mirror record to the day's file under its byte-0 lock, never
// waiting (the caller may hold the module mutex): the file is opened (created when missing:
// the collector may take a file away, and several processes append to the same file), locked,
// and the record written at the end found under the lock. A record that cannot be written
// whole is cut off again, so the file never holds a torn record for the next writer to follow.
FalhaEspelho GravaArquivoEspelho(const uint8_t* buf, uint32_t tamanho, const std::tm& tm,
                                 const char* ext) {
  char caminho[64];
  std::snprintf(caminho, sizeof caminho, "%s/%04u%02u%02u.%s", kDirEspelho,
                static_cast<unsigned>(tm.tm_year + 1900) % 10000u,
                static_cast<unsigned>(tm.tm_mon + 1) % 100u, static_cast<unsigned>(tm.tm_mday) % 100u,
                ext);
  KS_FileAttr* attr = nullptr;
  if (KS_FileAttrCreate(&attr) == KS_OK) KS_FileAttrSetAccessHint(&attr, KS_HINT_SEQUENTIAL);
  KS_File* f = nullptr;
  KS_ErrorCode rc = KS_FileOpen(&f, caminho, KS_FOPEN_WRITE | KS_FOPEN_OPEN_ALWAYS, attr ? &attr : nullptr);
  if (attr) KS_FileAttrDestroy(&attr);
  if (rc != KS_OK) return {'B', "Erro open log exportacao", rc};

  rc = KS_FileLock(&f, 0, 1);
  if (rc != KS_OK) {
    KS_FileClose(&f);
    return {'C', "Erro lock log exportacao", rc};
  }

  int64_t fim = 0;
  rc = KS_FileSeek(&f, &fim, 0, 2);
  if (rc != KS_OK) {
    KS_FileUnlock(&f, 0, 1);
    KS_FileClose(&f);
    return {'D', "Erro seek log exportacao", rc};
  }

  uint32_t feito = 0;
  rc = KS_FileWrite(&f, &feito, buf, tamanho);
  if (rc == KS_OK && feito != tamanho) rc = KS_EIO;
  if (rc != KS_OK) {
    KS_FileTruncate(&f, fim);
    KS_FileUnlock(&f, 0, 1);
    KS_FileClose(&f);
    return {'E', "Erro write log exportacao", rc};
  }

  AnotaGravacao(&f);  // flushed, after the close, before any message that follows it
  rc = KS_FileUnlock(&f, 0, 1);
  KS_FileClose(&f);
  if (rc != KS_OK) return {'F', "Erro unlock log exportacao", rc};
  return {0, nullptr, KS_OK};
}

// A record (and its complement, when it has one) to mirror.
struct Partes {
  const void* registro;
  size_t tamanho;
  const void* complemento;
  size_t tamComplemento;
};

// The mirror record: header, record and complement.
uint32_t MontaEspelho(uint8_t* buf, int operacao, int rede, const std::tm& tm, const char* data,
                      const char* empresa, const char* nsu, const Partes& partes) {
  auto* h = reinterpret_cast<CabecalhoEspelho*>(buf);
  const uint32_t total =
      static_cast<uint32_t>(sizeof(CabecalhoEspelho) + partes.tamanho + partes.tamComplemento);
  PoeU16(h->tamanho, total - sizeof h->tamanho);
  PoeU16(h->marca, kMarcaEspelho);
  PoeU16(h->operacao, static_cast<uint32_t>(operacao));
  PoeU16(h->zero, 0);
  PoeU16(h->rede, static_cast<uint32_t>(rede));
  const int campos[9] = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon,
                         tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst};
  for (int i = 0; i < 9; ++i) PoeI32(h->momento + 4 * i, campos[i]);
  Campo(h->data, sizeof h->data, data, '0');
  Campo(h->empresa, sizeof h->empresa, empresa, '*');
  Campo(h->nsu, sizeof h->nsu, nsu, '0');
  std::memcpy(buf + sizeof(CabecalhoEspelho), partes.registro, partes.tamanho);
  if (partes.tamComplemento > 0) {
    std::memcpy(buf + sizeof(CabecalhoEspelho) + partes.tamanho, partes.complemento, partes.tamComplemento);
  }
  return total;
}

void RegistraFalha(const FalhaEspelho& falha, const uint8_t* buf, uint32_t tamanho) {
  RegistraErroEspelho(falha.mensagem, falha.codigo);
  if (tamanho > 0) Audit(static_cast<uint8_t>(falha.letra), tamanho, buf);
  GravaMsgMonitorPorMinuto(falha.mensagem);  // a full disk fails every record: once a minute
}

void Apaga(Retido& r) {
  if (!r.bytes.empty()) explicit_bzero(r.bytes.data(), r.bytes.size());
  r.bytes.clear();
}

// Whether a record that failed this way has been retried long enough.
bool Vencido(const Retido& r, int64_t agoraMs) {
  const int64_t prazo = r.falha.letra == 'C' ? kPrazoTravaEspelhoMs : kPrazoEspelhoMs;
  return agoraMs - r.desdeMs >= prazo;
}

// Records given up, or written with a failure to tell, reported once the mirror lock is free.
using Relatos = std::vector<Retido>;

// Writes the waiting records, oldest first, one attempt each, until one fails and is still
// within its time: it stays at the head and everything behind it waits. Called under the
// mirror lock.
void Descarrega(Relatos& relatos) {
  std::deque<Retido>& fila = *g_espelho.retidos;
  const int64_t agoraMs = plat::MonotonicMs();
  while (!fila.empty()) {
    Retido& r = fila.front();
    const FalhaEspelho falha =
        GravaArquivoEspelho(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), r.tm, g_espelho.ext);
    if (falha.letra == 0) {
      Apaga(r);
      fila.pop_front();
      continue;
    }
    r.falha = falha;
    if (falha.letra != 'F' && !Vencido(r, agoraMs)) return;
    relatos.push_back(std::move(r));  // written ('F') or given up
    fila.pop_front();
  }
}

void Relata(Relatos& relatos) {
  for (Retido& r : relatos) {
    RegistraFalha(r.falha, r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    Apaga(r);
  }
}

}  // namespace

void ExtensaoEspelho(int codigo, char* ext) {
  if (codigo == 112 || codigo == 125 || codigo == 901) {
    std::snprintf(ext, 4, "%03d", codigo);
  } else {
    std::memcpy(ext, "log", 4);
  }
}

int EspelhoHabilitado(int forca, int codigo) {
  if (!forca && g_espelho.lido.load()) return g_espelho.valor.load();
  std::lock_guard<std::mutex> guarda(g_espelho.inicio);
  if (forca) return Liga(codigo) ? 1 : 0;
  if (!g_espelho.lido.load()) {
    const int valor = LeIniInt("EspelhoLog", "GeraEspelhoLog", 0, kIniZorev);
    // Without its lock the mirror stays off; the switch is read again on the next call.
    if (valor != 0 && !Liga(codigo)) return valor;
    g_espelho.valor.store(valor);
    g_espelho.lido.store(true);
  }
  return g_espelho.valor.load();
}

namespace {

// A new record, under the mirror lock: written now when nothing waits ahead of it and the
// file takes it, else queued behind the others. Its failure to report now: the unlock after
// it was written, or, with the queue full, what holds the queue up.
FalhaEspelho Acrescenta(const uint8_t* buf, uint32_t total, const std::tm& tm, Relatos& relatos) {
  std::deque<Retido>& fila = *g_espelho.retidos;
  Descarrega(relatos);
  if (fila.empty()) {
    const FalhaEspelho tentativa = GravaArquivoEspelho(buf, total, tm, g_espelho.ext);
    if (tentativa.letra == 0 || tentativa.letra == 'F') return tentativa;
    fila.push_back(Retido{std::vector<uint8_t>(buf, buf + total), tm, tentativa, plat::MonotonicMs()});
    return {0, nullptr, KS_OK};
  }
  if (fila.size() >= kMaxRetidos) return fila.front().falha;
  fila.push_back(Retido{std::vector<uint8_t>(buf, buf + total), tm, fila.back().falha, plat::MonotonicMs()});
  return {0, nullptr, KS_OK};
}

int Espelha(int operacao, int rede, const char* data, const char* empresa, const char* nsu,
            const Partes& partes) {
  if (EspelhoHabilitado(0, rede) == 0) return 0;
  FalhaEspelho falha{0, nullptr, KS_OK};
  const size_t tamanho = partes.tamanho + partes.tamComplemento;
  if (!g_espelho.ligado.load()) {
    falha = {'A', "Erro lock log exportacao", KS_ENOMEM};
  } else if (!partes.registro || partes.tamanho == 0 || tamanho > kMaxRegistroEspelho ||
             (partes.tamComplemento > 0 && !partes.complemento)) {
    falha = {'A', "Erro tamanho log exportacao", KS_EINVAL};
  }
  if (falha.letra) {
    RegistraFalha(falha, nullptr, 0);
    return falha.letra;
  }

  uint8_t buf[sizeof(CabecalhoEspelho) + kMaxRegistroEspelho];
  uint32_t total = 0;
  Relatos relatos;
  // The clock is read under the lock, so each day's file holds its records in time order.
  // The record is written at once when nothing waits and the file takes it; otherwise it
  // waits behind the others for a later call or RetentaEspelho.
  KS_MutexLock(&g_espelho.trava);
  const std::time_t agora = plat::TimeNow();
  std::tm tm{};
  if (!KS_LocalTime(&agora, &tm)) {
    falha = {'A', "Erro data log exportacao", KS_ERROR_GENERIC};
  } else {
    total = MontaEspelho(buf, operacao, rede, tm, data, empresa, nsu, partes);
    falha = Acrescenta(buf, total, tm, relatos);
  }
  KS_MutexUnlock(&g_espelho.trava);

  // Reported outside the mirror lock, which is a leaf.
  Relata(relatos);
  if (falha.letra) RegistraFalha(falha, buf, falha.letra == 'A' ? 0 : total);
  explicit_bzero(buf, sizeof buf);
  return falha.letra;
}

}  // namespace

int EspelhaRegistroLog(int operacao, int /*reservado*/, int rede, const char* data,
                       const char* empresa, const char* nsu, const void* registro,
                       size_t tamanho) {
  return Espelha(operacao, rede, data, empresa, nsu, Partes{registro, tamanho, nullptr, 0});
}

int EspelhaRegistroComplemento(int operacao, int /*reservado*/, int rede, const char* data,
                               const char* empresa, const char* nsu, const void* registro,
                               size_t tamanho, const void* complemento, size_t tamComplemento) {
  return Espelha(operacao, rede, data, empresa, nsu,
                 Partes{registro, tamanho, complemento, tamComplemento});
}

void EspelhaLog(int operacao, int reservado, const char* data, const char* empresa,
                const char* nsu, const void* principal, const void* secundario) {
  const ConfigLog& c = g_configLog;
  if (c.tamRegistro <= 0) return;
  if (secundario && c.espelhaComplemento && c.tamEspelhoComplemento > 0) {
    EspelhaRegistroComplemento(operacao, reservado, c.rede, data, empresa, nsu, principal,
                               static_cast<size_t>(c.tamRegistro), secundario,
                               static_cast<size_t>(c.tamEspelhoComplemento));
    return;
  }
  EspelhaRegistroLog(operacao, reservado, c.rede, data, empresa, nsu, principal,
                     static_cast<size_t>(c.tamRegistro));
}

void RetentaEspelho() {
  if (!g_espelho.ligado.load()) return;
  Relatos relatos;
  KS_MutexLock(&g_espelho.trava);
  Descarrega(relatos);
  KS_MutexUnlock(&g_espelho.trava);
  Relata(relatos);
}

void EncerraEspelho() {
  std::lock_guard<std::mutex> guarda(g_espelho.inicio);
  if (g_espelho.trava) {
    KS_MutexLock(&g_espelho.trava);
    for (Retido& r : *g_espelho.retidos) Apaga(r);
    g_espelho.retidos->clear();
    KS_MutexUnlock(&g_espelho.trava);
  }
  g_espelho.ligado.store(false);
  g_espelho.lido.store(false);
  g_espelho.valor.store(0);
  if (g_espelho.trava) KS_MutexDestroy(&g_espelho.trava);
  g_espelho.trava = nullptr;
  std::memcpy(g_espelho.ext, "log", 4);
}

void DefineSaidaAuditEspelho(SaidaAuditEspelho saida) { g_espelho.saida.store(saida); }
