#include "basico/monitor.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "basico/audit.h"
#include "basico/files.h"
#include "basico/memtext.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr char kPrograma[] = "ZORKAP";
constexpr char kDirMonitorSemBarra[] = "/zorev/tmp";
constexpr unsigned kLinhaErro = 22;
constexpr int kLarguraLinha = 80;

// The fatal table: only index 9 is in use (the audit mutex).
constexpr const char* kErrosFatais[] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "ERRO: Criacao do Semaforo",
};
constexpr const char* kErroFatalGenerico = "ERRO FATAL";

std::atomic<bool> gVerbose{false};
// Numbers each spool of this process, so concurrent spools never share a temporary file.
std::atomic<uint32_t> gSequencia{0};

void MontaMsg(MsgMonitor* msg, const char* texto) {
  std::memset(msg, 0, sizeof *msg);
  std::memcpy(msg->programa, kPrograma, sizeof kPrograma - 1);
  if (texto) std::memcpy(msg->texto, texto, KS_StrNLen(texto, sizeof msg->texto));
}

// Creates (replacing) the temporary file; the folder is made when it is missing.
KS_ErrorCode CriaTemporario(KS_File** arquivo, const char* nome) {
  constexpr uint32_t kFlags = KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS;
  KS_ErrorCode rc = KS_FileOpen(arquivo, nome, kFlags, nullptr);
  if (rc == KS_ENOENT && KS_MkDir(kDirMonitorSemBarra, 1) == KS_OK) {
    rc = KS_FileOpen(arquivo, nome, kFlags, nullptr);
  }
  return rc;
}

// Writes the record into the temporary file; false (file removed) unless all 264 bytes are in.
bool GravaTemporario(const char* nome, const MsgMonitor& msg) {
  KS_File* arquivo = nullptr;
  if (CriaTemporario(&arquivo, nome) != KS_OK) return false;
  uint32_t gravados = 0;
  const KS_ErrorCode rc = KS_FileWrite(&arquivo, &gravados, &msg, sizeof msg);
  const KS_ErrorCode rcFecha = KS_FileClose(&arquivo);
  if (rc == KS_OK && rcFecha == KS_OK && gravados == sizeof msg) return true;
  KS_FileDelete(nome);  // a short file would reach the monitor as a broken message
  return false;
}

// The texts GravaMsgMonitorPorMinuto spooled lately. A few kinds of failure at a time is what
// the callers have; with more, the oldest entry gives way (its text may come again sooner).
constexpr int kTextosRecentes = 16;
struct TextoRecente {
  char texto[sizeof MsgMonitor::texto];
  int64_t quandoMs;
  bool usado;
};
std::mutex gRecentesMutex;  // a leaf: held only to look the table up
TextoRecente gRecentes[kTextosRecentes];

// Whether the text is due now; when it is, it counts as spooled now.
bool TextoDevido(const char* texto, int64_t agoraMs) {
  char chave[sizeof MsgMonitor::texto] = {};
  if (texto) std::memcpy(chave, texto, KS_StrNLen(texto, sizeof chave - 1));
  std::lock_guard<std::mutex> trava(gRecentesMutex);
  TextoRecente* livre = &gRecentes[0];
  for (TextoRecente& r : gRecentes) {
    if (r.usado && std::strcmp(r.texto, chave) == 0) {
      if (agoraMs - r.quandoMs < kIntervaloMonitorMs) return false;
      r.quandoMs = agoraMs;
      return true;
    }
    if (!r.usado || (livre->usado && r.quandoMs < livre->quandoMs)) livre = &r;
  }
  std::memcpy(livre->texto, chave, sizeof chave);
  livre->quandoMs = agoraMs;
  livre->usado = true;
  return true;
}

// What the platform layer says of a mode change refused on a folder or file it made: a file
// system that keeps no modes (once per process; the folder or copy was made all the same), or
// a mode change that failed the call. To the monitor and the audit trail.
void AvisaModo(const char* caminho, int erro, bool falhou) {
  char texto[sizeof(MsgMonitor::texto)];
  const int n = std::snprintf(texto, sizeof texto,
                              falhou ? "Mudanca de modo de acesso falhou (erro %d): %s"
                                     : "Sistema de arquivos nao guarda modos de acesso (erro %d): %s",
                              erro, caminho);
  if (n <= 0) return;
  GravaMsgMonitor(texto);
  GravaAudit(kCodAuditTexto, static_cast<uint16_t>(std::strlen(texto)), texto);
}

// Whoever links the base library has the platform's mode notices reach its monitor.
[[maybe_unused]] const bool gAvisoModoInstalado = (plat::SetModeNotice(&AvisaModo), true);

void Brancos() {
  std::printf("%*s", kLarguraLinha, "");
}

}  // namespace

void DefineVerboseMonitor(bool ligado) { gVerbose.store(ligado); }

void GravaMsgMonitor(const char* texto) {
  MsgMonitor msg;
  MontaMsg(&msg, texto);
  char temporario[64];
  std::snprintf(temporario, sizeof temporario, "%s%d.%u", kDirMonitor, KS_GetPid(),
                gSequencia.fetch_add(1));
  bool gravado = GravaTemporario(temporario, msg);
  // Out of descriptors: the one set aside lets the message through.
  if (!gravado && KS_OutOfDescriptors() && plat::ReleaseSpareDescriptor()) {
    gravado = GravaTemporario(temporario, msg);
  }
  if (gravado) {
    bool movido = false;
    char alvo[64];
    for (int numero = 0; numero < kNomesMonitor && !movido; ++numero) {
      std::snprintf(alvo, sizeof alvo, "%sarq_%04d.msg", kDirMonitor, numero);
      movido = KS_Rename(temporario, alvo) == KS_OK;  // never replaces a waiting message
    }
    if (!movido) KS_FileDelete(temporario);  // all names taken: the message is lost
  }
  explicit_bzero(&msg, sizeof msg);
  plat::KeepSpareDescriptor();
}

void GravaMsgMonitorPorMinuto(const char* texto) {
  if (TextoDevido(texto, plat::MonotonicMs())) GravaMsgMonitor(texto);
}

void EsqueceMsgMonitorPorMinuto() {
  std::lock_guard<std::mutex> trava(gRecentesMutex);
  for (TextoRecente& r : gRecentes) r = TextoRecente{};
}

void PosicionaCursor(unsigned linha, unsigned coluna) {
  std::printf("\33[%u;%uH", linha, coluna);
  std::fflush(stdout);
}

void MostraErroTela(const char* texto) {
  if (gVerbose.load()) {
    PosicionaCursor(kLinhaErro, 0);
    Brancos();
    PosicionaCursor(kLinhaErro, 1);
    std::printf(">> ERRO: %s. Digite Enter.", texto ? texto : "");
    std::fflush(stdout);
    PosicionaCursor(kLinhaErro, 0);
    Brancos();
    std::fflush(stdout);
  }
  GravaMsgMonitor(texto);
}

void ErroFatal(int indice) {
  constexpr int kEntradas = static_cast<int>(sizeof kErrosFatais / sizeof kErrosFatais[0]);
  const char* texto = indice >= 0 && indice < kEntradas ? kErrosFatais[indice] : nullptr;
  MostraErroTela(texto ? texto : kErroFatalGenerico);
  plat::FatalExit(indice);
}

void MostraErroConsistencia(const char* texto, int n, const void* dados) {
  std::printf("Erro Consistencia: %s\n", texto ? texto : "");
  const auto* bytes = static_cast<const unsigned char*>(dados);
  for (int i = 0; bytes && i < n; ++i) std::printf("%02x  ", bytes[i]);
  std::printf("\n");
  std::fflush(stdout);
}

void DataMMDD(char* out) { KS_StrFTime(out, 5, "%m%d", nullptr); }

void HoraHHMMSS(char* out) { KS_StrFTime(out, 7, "%H%M%S", nullptr); }
