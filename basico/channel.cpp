// Host-driver channel: the rings, the channel table and the two threads of each channel.
#include "basico/channel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "basico/files.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ipc.h"
#include "platform/lasterror.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace {

constexpr uint32_t kAttempts = 5;        // queuing, spool reads and spool writes
constexpr uint32_t kRetryPauseMs = 100;  // between attempts; also the wait for ring room
constexpr uint32_t kIdlePauseMs = 250;   // longest wait of an idle thread
constexpr uint32_t kGrowStep = 1024;     // work buffers grow by at least this much
constexpr uint32_t kTempNames = 2;       // temporary spool names tried per frame
constexpr uint32_t kFinalNames = KS_DRIVER_NAME_COUNTER_MAX + 1;  // "0000".."9999"
constexpr size_t kPathSize = 192;  // folder (128) + prefix (16) + "tmp." + 2 x 10 digits
constexpr size_t kStuckNames = 64;  // spool names remembered as unreadable

// ---- Small helpers ---------------------------------------------------------------------------

// Seconds of the monotonic clock: ages of queued frames survive wall-clock steps.
uint32_t Agora() { return static_cast<uint32_t>(plat::MonotonicMs() / 1000); }

// Posts a wake-up; one already waiting is enough, so a full semaphore is no failure. The
// caller's last error is kept.
void Sinaliza(plat::Semaphore* s) {
  if (!s) return;
  const uint32_t saved = plat::GetLastError();
  plat::SemaphoreRelease(s, 1);
  plat::SetLastError(saved);
}

// Waits up to ms for a wake-up posted on s (also one posted before the call).
void Espera(plat::Semaphore* s, uint32_t ms) {
  if (s) {
    plat::SemaphoreWait(s, ms);
  } else {
    KS_Sleep(ms);
  }
}

bool Parado(CanalDriver* r) { return std::atomic_ref<int32_t>(r->parar).load() != 0; }

void Para(CanalDriver* r) {
  if (!r) return;
  std::atomic_ref<int32_t>(r->parar).store(1);
  Sinaliza(r->chegou);
  Sinaliza(r->liberou);
}

void Descarta(CanalDriver* r) { std::atomic_ref<uint32_t>(r->descartadas).fetch_add(1); }

// Makes *buffer (KS_Malloc, *capacity bytes) hold at least need bytes: the old block is
// released, the capacity grows by kGrowStep and at least to need. On failure *capacity is 0.
bool Cresce(uint8_t** buffer, uint32_t* capacity, uint32_t need) {
  if (*buffer && *capacity >= need) return true;
  KS_Free(*buffer);
  uint32_t cap = *capacity > UINT32_MAX - kGrowStep ? UINT32_MAX : *capacity + kGrowStep;
  if (cap < need) cap = need;
  *buffer = static_cast<uint8_t*>(KS_Malloc(cap));
  *capacity = *buffer ? cap : 0;
  return *buffer != nullptr;
}

void Libera(uint8_t** buffer, uint32_t* capacity) {
  KS_Free(*buffer);  // wipes
  *buffer = nullptr;
  *capacity = 0;
}

// Holds a record's ring mutex for a scope.
class Trava {
 public:
  explicit Trava(CanalDriver* r) : r_(r) { KS_MutexLock(&r_->mutex); }
  ~Trava() { KS_MutexUnlock(&r_->mutex); }
  Trava(const Trava&) = delete;
  Trava& operator=(const Trava&) = delete;

 private:
  CanalDriver* r_;
};

// ---- Ring (callers hold the mutex) -------------------------------------------------------------

bool CabeLocked(const CanalDriver* r, uint64_t length) {
  return r->quantidade < KS_DRIVER_SLOTS && length <= r->bytesLivres;
}

// Copies length bytes in at the data write offset, continuing at 0 past the end.
void CopiaEntradaLocked(CanalDriver* r, const uint8_t* data, uint32_t length) {
  const uint32_t off = r->offsetEscrita;
  const uint32_t first = length < KS_DRIVER_DATA_SIZE - off ? length : KS_DRIVER_DATA_SIZE - off;
  if (first > 0) std::memcpy(r->dados + off, data, first);
  if (length > first) std::memcpy(r->dados, data + first, length - first);
  const uint32_t end = off + length;
  r->offsetEscrita = end >= KS_DRIVER_DATA_SIZE ? end - KS_DRIVER_DATA_SIZE : end;
  r->bytesLivres -= length;
}

// Copies the oldest message out (in two pieces when it wraps).
void CopiaSaidaLocked(const CanalDriver* r, uint8_t* out) {
  const CanalSlot& s = r->slots[r->slotLeitura];
  const uint32_t first =
      s.tamanho < KS_DRIVER_DATA_SIZE - s.offset ? s.tamanho : KS_DRIVER_DATA_SIZE - s.offset;
  if (first > 0) std::memcpy(out, r->dados + s.offset, first);
  if (s.tamanho > first) std::memcpy(out + first, r->dados, s.tamanho - first);
}

// Removes the oldest message.
void AvancaLocked(CanalDriver* r) {
  r->bytesLivres += r->slots[r->slotLeitura].tamanho;
  r->slotLeitura = (r->slotLeitura + 1) % KS_DRIVER_SLOTS;
  --r->quantidade;
}

// ---- Channel table ------------------------------------------------------------------------------

struct Canal {
  CanalDriver* envio;
  CanalDriver* recepcao;
  KS_Thread* escritor;
  KS_Thread* leitor;
};

// The table is written by open and close only; the records it points to live until
// KS_DriverCloseAll, which no channel call may overlap.
std::mutex gTabelaMutex;
Canal gTabela[KS_DRIVER_CHANNELS];
int32_t gQuantos = 0;                  // guarded by gTabelaMutex
std::atomic<int32_t> gUltimaChave{-1};  // the last opened key, -1 none

int32_t ProcuraLocked(uint16_t key) {
  for (int32_t i = 0; i < gQuantos; ++i) {
    if (gTabela[i].envio->chave == key) return i;
  }
  return -1;
}

CanalDriver* Registro(uint16_t key, bool envio) {
  std::lock_guard<std::mutex> lock(gTabelaMutex);
  const int32_t i = ProcuraLocked(key);
  if (i < 0) return nullptr;
  return envio ? gTabela[i].envio : gTabela[i].recepcao;
}

int32_t UltimaChave() { return gUltimaChave.load(); }

void FechaCanal(Canal* c) {
  Para(c->envio);
  Para(c->recepcao);
  if (c->escritor) KS_ThreadJoin(&c->escritor, nullptr);
  if (c->leitor) KS_ThreadJoin(&c->leitor, nullptr);
  KS_DriverFreeRecord(c->envio);
  KS_DriverFreeRecord(c->recepcao);
  *c = Canal{};
}

enum class Envio { Enfileirado, NaoEnfileirado, ChaveDesconhecida };

Envio Envia(uint16_t key, const void* data, uint32_t length) {
  CanalDriver* r = Registro(key, true);
  if (!r) return Envio::ChaveDesconhecida;
  // Nothing to send, or a frame that could never fit the ring: no point in waiting.
  if (!data || length == 0 || length > KS_DRIVER_DATA_SIZE) return Envio::NaoEnfileirado;
  for (uint32_t i = 0; i < kAttempts; ++i) {
    if (i > 0) Espera(r->liberou, kRetryPauseMs);
    if (KS_DriverEnqueue(r, data, length)) return Envio::Enfileirado;
  }
  return Envio::NaoEnfileirado;
}

// ---- Writer thread ------------------------------------------------------------------------------

struct Escritor {
  CanalDriver* r;
  uint8_t* buf = nullptr;
  uint32_t cap = 0;
  bool pendente = false;  // buf holds a message taken from the ring and not yet delivered
  uint32_t tamanho = 0;
  uint32_t horario = 0;
  plat::MailslotWriter* slot = nullptr;
  bool spoolFalhando = false;  // the failure was reported; quiet until a spool file is written
  // Spool files this writer wrote that may still wait for the reader, oldest first from
  // `pendenteDe` up to (not including) the record's final-name counter. While one is there,
  // later frames are spooled too, so the reader never gets them ahead of it.
  bool temPendente = false;
  uint32_t pendenteDe = 0;
};

void Conclui(Escritor& w) {
  std::memset(w.buf, 0, w.tamanho);
  w.pendente = false;
  w.tamanho = 0;
}

bool Envelhecida(uint32_t horario) {
  const int64_t idade = static_cast<int64_t>(Agora()) - static_cast<int64_t>(horario);
  return static_cast<double>(idade) > KS_DRIVER_MAX_AGE_S;
}

enum class Mailslot { Entregue, Falhou, Ausente };

Mailslot EnviaMailslot(Escritor& w) {
  if (!w.slot) w.slot = plat::MailslotOpen(w.r->nomeMailslot);
  if (!w.slot) return Mailslot::Ausente;
  uint32_t escritos = 0;
  if (plat::MailslotWrite(w.slot, w.buf, w.tamanho, &escritos) && escritos == w.tamanho) {
    return Mailslot::Entregue;
  }
  // The driver went away: the next pass opens again, or falls back to spool files.
  plat::MailslotWriterClose(w.slot);
  w.slot = nullptr;
  return Mailslot::Falhou;
}

void ReportaFalhaSpool(Escritor& w, KS_ErrorCode rc) {
  if (w.spoolFalhando) return;
  w.spoolFalhando = true;
  char texto[96];
  KS_SNPrintf(texto, sizeof texto, "Erro %d gravacao spool driver %s", static_cast<int>(rc),
              w.r->prefixo);
  GravaMsgMonitor(texto);
}

// Whether a spool file this writer wrote is still there (not yet taken by the reader).
bool SpoolsPendentes(Escritor& w) {
  while (w.temPendente) {
    if (w.pendenteDe == w.r->contadorFinal) {
      w.temPendente = false;
      break;
    }
    char nome[kPathSize];
    const int n = KS_SNPrintf(nome, sizeof nome, "%s/%s%04u", w.r->pastaTemp, w.r->prefixo,
                              w.pendenteDe);
    if (n > 0 && static_cast<size_t>(n) < sizeof nome && KS_FileExists(nome)) return true;
    w.pendenteDe = w.pendenteDe >= KS_DRIVER_NAME_COUNTER_MAX ? 0 : w.pendenteDe + 1;
  }
  return false;
}

// One pass: take a message when none is pending, then drop it, deliver it or keep it.
void PassoEscritor(Escritor& w) {
  if (!w.pendente) {
    uint32_t horario = 0;
    const uint32_t n = KS_DriverDequeue(w.r, &w.buf, &w.cap, &horario);
    if (n == 0) {
      Espera(w.r->chegou, kIdlePauseMs);
      return;
    }
    w.pendente = true;
    w.tamanho = n;
    w.horario = horario;
  }
  if (Envelhecida(w.horario)) {
    Descarta(w.r);
    Conclui(w);
    return;
  }
  const uint32_t modos = w.r->modos;
  if (!(modos & KS_DRIVER_NO_MAILSLOT) && !SpoolsPendentes(w)) {
    switch (EnviaMailslot(w)) {
      case Mailslot::Entregue:
        Conclui(w);
        return;
      case Mailslot::Falhou:
        return;
      case Mailslot::Ausente:
        break;
    }
  }
  if (modos & KS_DRIVER_NO_SPOOL) {
    KS_Sleep(kIdlePauseMs);  // waits for the driver's mailslot, or for the message to age
    return;
  }
  const KS_ErrorCode rc = KS_DriverWriteSpool(w.r, w.buf, w.tamanho);
  if (rc == KS_OK) {
    w.spoolFalhando = false;
    if (!w.temPendente) {
      w.temPendente = true;
      const uint32_t c = w.r->contadorFinal;
      w.pendenteDe = c == 0 ? KS_DRIVER_NAME_COUNTER_MAX : c - 1;  // the name just written
    }
    Conclui(w);
    return;
  }
  // The message stays pending: retried after the pause until it ages out.
  ReportaFalhaSpool(w, rc);
  KS_Sleep(kIdlePauseMs);
}

// ---- Reader thread ------------------------------------------------------------------------------

struct Leitor {
  CanalDriver* r;
  uint8_t* buf = nullptr;
  uint32_t cap = 0;
  plat::Mailslot* slot = nullptr;
  std::vector<std::string> presos;  // spool names passed over (counted and reported once)
  plat::FolderWatch* vigia = nullptr;  // new spool names in the folder since the last listing
  bool deixou = true;  // the last listing left a spool file in the folder (or none was made)
};

bool Cabe(CanalDriver* r, uint64_t length) {
  Trava t(r);
  return CabeLocked(r, length);
}

// Moves waiting mailslot messages into the ring until none is waiting or the mailslot fails.
// Messages larger than the whole ring never reach us: the mailslot drops them on arrival.
void DrenaMailslot(Leitor& l) {
  while (!Parado(l.r)) {
    if (!l.slot) l.slot = plat::MailslotCreate(l.r->nomeMailslot, KS_DRIVER_DATA_SIZE);
    if (!l.slot) return;
    uint32_t proximo = plat::kNoMessage;
    uint32_t quantos = 0;
    if (!plat::MailslotInfo(l.slot, &proximo, &quantos) || proximo == plat::kNoMessage) return;
    if (!Cabe(l.r, proximo)) {
      Espera(l.r->liberou, kRetryPauseMs);
      continue;
    }
    if (!Cresce(&l.buf, &l.cap, proximo)) {
      KS_Sleep(kRetryPauseMs);
      continue;
    }
    uint32_t lidos = 0;
    if (!plat::MailslotRead(l.slot, l.buf, l.cap, &lidos, 0)) {
      plat::MailslotClose(l.slot);
      l.slot = nullptr;
      return;
    }
    // Only this thread adds to the receive ring, so the room checked above is still there.
    if (lidos > 0) KS_DriverEnqueue(l.r, l.buf, lidos);
    std::memset(l.buf, 0, lidos);
  }
}

// A spool file found by a listing.
struct Spool {
  std::string nome;
  uint64_t tamanho;
  int32_t numero;  // the four digits after the prefix, -1 for any other four characters
};

int32_t NumeroSpool(const char* quatro) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (quatro[i] < '0' || quatro[i] > '9') return -1;
    v = v * 10 + (quatro[i] - '0');
  }
  return v;
}

// The writer numbers its files 0000..9999 and starts again at 0000, so name order is not
// the order of writing once it wrapped. The live names form a window of that circle: the
// oldest is the one after the widest gap between neighbours.
void OrdemDeEscrita(std::vector<Spool>* numerados) {
  auto& v = *numerados;
  if (v.size() < 2) return;
  std::sort(v.begin(), v.end(), [](const Spool& a, const Spool& b) { return a.numero < b.numero; });
  size_t inicio = 0;
  int32_t maiorVao = -1;
  for (size_t i = 0; i < v.size(); ++i) {
    const int32_t anterior = v[(i + v.size() - 1) % v.size()].numero;
    const int32_t vao = (v[i].numero - anterior + static_cast<int32_t>(kFinalNames)) %
                        static_cast<int32_t>(kFinalNames);
    if (vao > maiorVao) {
      maiorVao = vao;
      inicio = i;
    }
  }
  std::rotate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(inicio), v.end());
}

// The regular files named by the prefix and exactly four more characters, in the order they
// were written (numbered ones), then any others in name order. False when the folder
// cannot be listed.
bool ListaSpools(const CanalDriver* r, std::vector<Spool>* out) {
  out->clear();
  KS_Dir* dir = nullptr;
  if (KS_DirOpen(&dir, r->pastaTemp) != KS_OK) return false;
  char padrao[sizeof r->prefixo + 4];
  KS_SNPrintf(padrao, sizeof padrao, "%s????", r->prefixo);
  const size_t prefixo = KS_StrNLen(r->prefixo, sizeof r->prefixo);
  std::vector<Spool> outros;
  if (KS_DirSetPattern(&dir, KS_DIR_MATCH | KS_DIR_NOCASE, padrao) == KS_OK) {
    while (KS_DirRead(&dir) == KS_OK) {
      KS_FileInfo info{};
      if (KS_DirEntryInfo(&dir, &info, KS_FINFO_TYPE | KS_FINFO_SIZE | KS_FINFO_NAME) != KS_OK) {
        break;
      }
      if (info.type != KS_FTYPE_FILE) continue;  // a folder of that name is not a frame
      const size_t n = KS_StrNLen(info.name, sizeof info.name);
      if (n != prefixo + 4) continue;
      Spool s{std::string(info.name, n), info.size, NumeroSpool(info.name + prefixo)};
      (s.numero >= 0 ? out : &outros)->push_back(std::move(s));
    }
  }
  KS_DirClose(&dir);
  OrdemDeEscrita(out);
  for (auto& s : outros) out->push_back(std::move(s));
  return true;
}

// Reads size bytes from the start of the file: up to kAttempts attempts, kRetryPauseMs apart.
bool LeArquivo(KS_File** f, uint8_t* buf, uint32_t size) {
  for (uint32_t i = 0; i < kAttempts; ++i) {
    if (i > 0) KS_Sleep(kRetryPauseMs);
    if (KS_FileSeek(f, nullptr, 0, 0) != KS_OK) continue;
    uint32_t total = 0;
    while (total < size) {
      uint32_t n = 0;
      if (KS_FileRead(f, &n, buf + total, size - total) != KS_OK || n == 0) break;
      total += n;
    }
    if (total == size) return true;
  }
  return false;
}

// A spool file that cannot be opened or deleted is passed over, so it never holds up the
// frames after it; its frame is counted as dropped and reported once.
void Preso(Leitor& l, const std::string& nome, KS_ErrorCode rc) {
  l.deixou = true;
  for (const auto& p : l.presos) {
    if (p == nome) return;
  }
  if (l.presos.size() >= kStuckNames) return;
  l.presos.push_back(nome);
  Descarta(l.r);
  char texto[96];
  KS_SNPrintf(texto, sizeof texto, "Erro %d leitura spool driver %s", static_cast<int>(rc),
              nome.c_str());
  GravaMsgMonitor(texto);
}

// Forgets stuck names that are gone from the folder (a name used again is a new frame).
void EsqueceSumidos(Leitor& l, const std::vector<Spool>& lista) {
  std::erase_if(l.presos, [&](const std::string& p) {
    return std::none_of(lista.begin(), lista.end(), [&](const Spool& s) { return s.nome == p; });
  });
}

bool JaPreso(const Leitor& l, const std::string& nome) {
  return std::find(l.presos.begin(), l.presos.end(), nome) != l.presos.end();
}

// Moves the spool files of one listing into the ring, in the order they were written.
void LeSpools(Leitor& l) {
  std::vector<Spool> lista;
  l.deixou = true;
  if (!ListaSpools(l.r, &lista)) return;
  l.deixou = false;
  EsqueceSumidos(l, lista);
  char path[kPathSize];
  for (size_t i = 0; i < lista.size() && !Parado(l.r);) {
    const Spool& s = lista[i];
    const int np = KS_SNPrintf(path, sizeof path, "%s/%s", l.r->pastaTemp, s.nome.c_str());
    if (np < 0 || static_cast<size_t>(np) >= sizeof path || JaPreso(l, s.nome)) {
      l.deixou = true;
      ++i;
      continue;
    }
    if (s.tamanho > KS_DRIVER_DATA_SIZE) {
      // Could never fit the ring: waiting for room would stop every later frame.
      const KS_ErrorCode rc = KS_FileDelete(path);
      if (rc == KS_OK) {
        Descarta(l.r);
      } else if (KS_FileExists(path)) {
        Preso(l, s.nome, rc);
      }
      ++i;
      continue;
    }
    const uint32_t n = static_cast<uint32_t>(s.tamanho);
    if (!Cabe(l.r, n)) {
      Espera(l.r->liberou, kRetryPauseMs);
      continue;
    }
    if (!Cresce(&l.buf, &l.cap, n)) {
      KS_Sleep(kRetryPauseMs);
      continue;
    }
    ++i;
    KS_File* f = nullptr;
    KS_ErrorCode rc = KS_FileOpen(&f, path, KS_FOPEN_READ | KS_FOPEN_OPEN_EXISTING, nullptr);
    if (rc != KS_OK) {
      if (KS_FileExists(path)) Preso(l, s.nome, rc);  // else taken by someone else
      continue;
    }
    const bool lido = LeArquivo(&f, l.buf, n);
    KS_FileClose(&f);
    // A file that stays would be read again and again: queue only what is gone from disk.
    rc = KS_FileDelete(path);
    if (rc == KS_OK) {
      if (lido && n > 0) KS_DriverEnqueue(l.r, l.buf, n);
      if (!lido) Descarta(l.r);
    } else if (KS_FileExists(path)) {
      Preso(l, s.nome, rc);
    }
    std::memset(l.buf, 0, n);
  }
}

// Whether a listing may find a spool file: the last one left a file behind, or the folder
// watch saw one of our names come (or cannot tell). Listing the folder after every message
// would cost a directory scan per frame. The watch is (re)opened before the listing it
// covers, so a file written after that listing is always reported.
bool PodeHaverSpool(Leitor& l) {
  bool olhar = l.deixou;
  if (!l.vigia) {
    l.vigia = plat::FolderWatchOpen(l.r->pastaTemp);
    return true;
  }
  bool viva = true;
  if (plat::FolderWatchSawName(l.vigia, l.r->prefixo, 4, &viva)) olhar = true;
  if (!viva) {
    plat::FolderWatchClose(l.vigia);
    l.vigia = nullptr;  // reopened on the next pass, before that pass lists
  }
  return olhar;
}

// Waits up to kIdlePauseMs for the next mailslot message (left in the mailslot).
void AguardaNovidade(Leitor& l) {
  if (!l.slot) {
    KS_Sleep(kIdlePauseMs);
    return;
  }
  uint32_t lidos = 0;
  // A zero-size read returns at once when a message is there (it stays: buffer too small);
  // an empty message is taken, which loses nothing.
  plat::MailslotRead(l.slot, nullptr, 0, &lidos, kIdlePauseMs);
}

// The final-name counter of a new send record: after the newest spool file already there
// (unread frames of an earlier run stay and are read first), 0 when there is none.
uint32_t ContadorInicial(const CanalDriver* r) {
  std::vector<Spool> lista;
  if (!ListaSpools(r, &lista)) return 0;
  int32_t ultimo = -1;
  for (const auto& s : lista) {
    if (s.numero >= 0) ultimo = s.numero;
  }
  if (ultimo < 0) return 0;
  return static_cast<uint32_t>(ultimo) >= KS_DRIVER_NAME_COUNTER_MAX ? 0 : ultimo + 1;
}

// ---- Names --------------------------------------------------------------------------------------

// "X:" from ZOREV_TMP when it is exactly a letter and a colon, else "".
void PrefixoDrive(char out[3]) {
  out[0] = '\0';
  const char* v = plat::GetEnv("ZOREV_TMP");
  if (!v || KS_StrNLen(v, 3) != 2 || v[1] != ':') return;
  const char c = v[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return;
  out[0] = c;
  out[1] = ':';
  out[2] = '\0';
}

// Whether a KS_SNPrintf result of n characters fitted out (size bytes).
bool Formata(char* out, uint32_t size, int n) {
  return out && n >= 0 && static_cast<uint32_t>(n) < size;
}

}  // namespace

// ---- Names and records --------------------------------------------------------------------------

KS_ErrorCode KS_DriverNames(uint16_t key, int tx, char* mailslot, uint32_t mailslotSize,
                            char* prefix, uint32_t prefixSize, char* folder, uint32_t folderSize) {
  if (!mailslot || !prefix || !folder) return KS_EINVAL;
  char id[8];
  if (KS_LToA(id, sizeof id, key, 36) != KS_OK) return KS_EINVAL;
  const char* lado = tx ? "TX" : "RX";
  if (!Formata(mailslot, mailslotSize,
               KS_SNPrintf(mailslot, mailslotSize, "//./mailslot/Zorev/Drivers/%s-%s", lado, id))) {
    return KS_EINVAL;
  }
  const int n = key < 36 ? KS_SNPrintf(prefix, prefixSize, "%s%s-", lado, id)
                         : KS_SNPrintf(prefix, prefixSize, "%c-%s", lado[0], id);
  if (!Formata(prefix, prefixSize, n)) return KS_EINVAL;
  char drive[3];
  PrefixoDrive(drive);
  if (!Formata(folder, folderSize, KS_SNPrintf(folder, folderSize, "%s/zorev/tmp", drive))) {
    return KS_EINVAL;
  }
  return KS_OK;
}

CanalDriver* KS_DriverInitRecord(uint16_t key, int reader, int tx) {
  auto* r = static_cast<CanalDriver*>(KS_Malloc(sizeof(CanalDriver)));  // zero-filled
  if (!r) return nullptr;
  r->chave = key;
  r->bytesLivres = KS_DRIVER_DATA_SIZE;
  r->leitor = reader ? 1 : 0;
  bool ok = KS_DriverNames(key, tx, r->nomeMailslot, sizeof r->nomeMailslot, r->prefixo,
                           sizeof r->prefixo, r->pastaTemp, sizeof r->pastaTemp) == KS_OK;
  ok = ok && KS_MutexCreate(&r->mutex, nullptr) == KS_OK;
  if (ok) r->chegou = plat::SemaphoreCreate(0, 1);
  if (ok) r->liberou = plat::SemaphoreCreate(0, 1);
  if (!ok || !r->chegou || !r->liberou) {
    KS_DriverFreeRecord(r);
    return nullptr;
  }
  if (!reader) r->contadorFinal = ContadorInicial(r);
  return r;
}

void KS_DriverFreeRecord(CanalDriver* r) {
  if (!r) return;
  if (r->mutex) KS_MutexDestroy(&r->mutex);
  if (r->chegou) plat::SemaphoreClose(r->chegou);
  if (r->liberou) plat::SemaphoreClose(r->liberou);
  KS_Free(r);  // wipes the data area
}

// ---- Ring ---------------------------------------------------------------------------------------

int KS_DriverEnqueue(CanalDriver* r, const void* data, uint32_t length) {
  if (!r || (!data && length > 0)) return 0;
  {
    Trava t(r);
    if (!CabeLocked(r, length)) return 0;
    if (r->quantidade == 0) {
      r->slotEscrita = 0;
      r->slotLeitura = 0;
      r->offsetEscrita = 0;
      r->bytesLivres = KS_DRIVER_DATA_SIZE;
    }
    CanalSlot& s = r->slots[r->slotEscrita];
    r->slotEscrita = (r->slotEscrita + 1) % KS_DRIVER_SLOTS;
    ++r->quantidade;
    s = CanalSlot{r->offsetEscrita, length, Agora()};
    CopiaEntradaLocked(r, static_cast<const uint8_t*>(data), length);
  }
  Sinaliza(r->chegou);
  return 1;
}

uint32_t KS_DriverDequeue(CanalDriver* r, uint8_t** buffer, uint32_t* capacity, uint32_t* stamp) {
  if (!r || !buffer || !capacity) return 0;
  uint32_t n;
  {
    Trava t(r);
    if (r->quantidade == 0) return 0;
    const CanalSlot& s = r->slots[r->slotLeitura];
    n = s.tamanho;
    if (!Cresce(buffer, capacity, n)) return 0;  // the message stays queued
    CopiaSaidaLocked(r, *buffer);
    if (stamp) *stamp = s.horario;
    AvancaLocked(r);
  }
  Sinaliza(r->liberou);
  return n;
}

uint32_t KS_DriverCount(CanalDriver* r) {
  if (!r) return 0;
  Trava t(r);
  return r->quantidade;
}

// ---- Channel calls ------------------------------------------------------------------------------

int32_t KS_DriverOpen(uint16_t key, uint32_t flags) {
  std::lock_guard<std::mutex> lock(gTabelaMutex);
  int32_t i = ProcuraLocked(key);
  if (i >= 0) {
    gUltimaChave.store(key);
    return i;
  }
  if (gQuantos >= static_cast<int32_t>(KS_DRIVER_CHANNELS)) return -1;  // the others go on
  // The module's side sends on TX and reads RX; the driver's side the other way round.
  const int moduleSide = (flags & KS_DRIVER_MODULE_SIDE) ? 1 : 0;
  Canal c{};
  c.envio = KS_DriverInitRecord(key, 0, moduleSide);
  c.recepcao = KS_DriverInitRecord(key, 1, !moduleSide);
  bool ok = c.envio && c.recepcao;
  if (ok) c.envio->modos = c.recepcao->modos = flags;
  ok = ok && KS_ThreadCreate(&c.escritor, KS_DriverWriterThread, c.envio, nullptr) == KS_OK;
  ok = ok && KS_ThreadCreate(&c.leitor, KS_DriverReaderThread, c.recepcao, nullptr) == KS_OK;
  if (!ok) {
    FechaCanal(&c);
    return -1;
  }
  i = gQuantos++;
  gTabela[i] = c;
  gUltimaChave.store(key);
  return i;
}

int32_t KS_DriverOpenKey(uint16_t key) { return KS_DriverOpen(key, KS_DRIVER_MODULE_SIDE); }

int32_t KS_DriverFind(uint16_t key) {
  std::lock_guard<std::mutex> lock(gTabelaMutex);
  return ProcuraLocked(key);
}

int32_t KS_DriverSend(uint16_t key, const void* data, uint32_t length) {
  switch (Envia(key, data, length)) {
    case Envio::Enfileirado:
      return static_cast<int32_t>(length);  // at most KS_DRIVER_DATA_SIZE
    case Envio::NaoEnfileirado:
      return 0;
    case Envio::ChaveDesconhecida:
      break;
  }
  return -1;
}

int32_t KS_DriverReceive(uint16_t key, void* buffer, uint32_t capacity) {
  CanalDriver* r = Registro(key, false);
  if (!r) return -1;
  if (!buffer) return 0;
  int32_t result = 0;
  {
    Trava t(r);
    if (r->quantidade == 0) return 0;
    const uint32_t n = r->slots[r->slotLeitura].tamanho;
    if (n > capacity) {
      Descarta(r);  // longer than the caller can take: dropped
    } else {
      CopiaSaidaLocked(r, static_cast<uint8_t*>(buffer));
      result = static_cast<int32_t>(n);
    }
    AvancaLocked(r);
  }
  Sinaliza(r->liberou);
  return result;
}

int32_t KS_DriverSendDefault(const void* data, uint32_t length) {
  const int32_t key = UltimaChave();
  if (key < 0) return -1;
  return Envia(static_cast<uint16_t>(key), data, length) == Envio::Enfileirado ? 0 : -1;
}

int32_t KS_DriverReceiveDefault(void* buffer, uint32_t capacity) {
  const int32_t key = UltimaChave();
  if (key < 0) return -1;
  return KS_DriverReceive(static_cast<uint16_t>(key), buffer, capacity);
}

int32_t KS_DriverWaitReceive(uint16_t key, uint32_t ms) {
  CanalDriver* r = Registro(key, false);
  if (!r) return -1;
  // A post may be left over from a frame already taken, so a wake-up with an empty ring
  // waits again for what is left of the time. The deadline is on the platform clock; the
  // semaphore itself waits real time.
  const int64_t limite = plat::MonotonicMs() + static_cast<int64_t>(ms);
  while (KS_DriverCount(r) == 0) {
    const int64_t resta = limite - plat::MonotonicMs();
    if (resta <= 0) return 0;
    const auto espera = static_cast<uint32_t>(resta);
    if (plat::SemaphoreWait(r->chegou, espera) != plat::kWaitSignalled) {
      return KS_DriverCount(r) > 0 ? 1 : 0;
    }
  }
  return 1;
}

int32_t KS_DriverWaitReceiveDefault(uint32_t ms) {
  const int32_t key = UltimaChave();
  if (key < 0) return -1;
  return KS_DriverWaitReceive(static_cast<uint16_t>(key), ms);
}

int32_t KS_DriverPending(uint16_t key) {
  CanalDriver* r = Registro(key, false);
  return r ? static_cast<int32_t>(KS_DriverCount(r)) : -1;
}

int32_t KS_DriverDropped(uint16_t key) {
  std::lock_guard<std::mutex> lock(gTabelaMutex);
  const int32_t i = ProcuraLocked(key);
  if (i < 0) return -1;
  const uint32_t n = std::atomic_ref<uint32_t>(gTabela[i].envio->descartadas).load() +
                     std::atomic_ref<uint32_t>(gTabela[i].recepcao->descartadas).load();
  return static_cast<int32_t>(n & 0x7FFFFFFF);
}

void KS_DriverCloseAll() {
  std::lock_guard<std::mutex> lock(gTabelaMutex);
  for (int32_t i = 0; i < gQuantos; ++i) {  // all told first, so their last waits overlap
    Para(gTabela[i].envio);
    Para(gTabela[i].recepcao);
  }
  for (int32_t i = 0; i < gQuantos; ++i) FechaCanal(&gTabela[i]);
  gQuantos = 0;
  gUltimaChave.store(-1);
}

// ---- Spool writing ------------------------------------------------------------------------------

namespace {

// Writes the whole frame from the start: up to kAttempts attempts, kRetryPauseMs apart.
KS_ErrorCode GravaArquivo(KS_File** f, const void* data, uint32_t length) {
  KS_ErrorCode rc = KS_OK;
  for (uint32_t i = 0; i < kAttempts; ++i) {
    if (i > 0) KS_Sleep(kRetryPauseMs);
    rc = KS_FileSeek(f, nullptr, 0, 0);
    uint32_t n = 0;
    if (rc == KS_OK) rc = KS_FileWrite(f, &n, data, length);
    if (rc == KS_OK && n == length) return KS_OK;
    if (rc == KS_OK) rc = KS_ENOSPC;  // short write
  }
  return rc;
}

}  // namespace

// Temporary spool names are "<prefix>tmp.<pid>.<n>": of this process only (another writer
// on the same key never meets them) and longer than the four characters the reader takes.
// They are created new, never deleted unless this call made them. A final name is never
// replaced (the rename does not replace): a name still taken (an unread frame, after a
// restart or a wrap) moves the counter on to the next free one.
KS_ErrorCode KS_DriverWriteSpool(CanalDriver* r, const void* data, uint32_t length) {
  if (!r || (!data && length > 0)) return KS_EINVAL;
  if (!KS_FileExists(r->pastaTemp)) KS_MkDir(r->pastaTemp, 1);
  char temp[kPathSize];
  KS_File* f = nullptr;
  KS_ErrorCode rc = KS_EINVAL;
  for (uint32_t i = 0; i < kTempNames && !f; ++i) {
    if (!Formata(temp, sizeof temp,
                 KS_SNPrintf(temp, sizeof temp, "%s/%stmp.%d.%u", r->pastaTemp, r->prefixo,
                             KS_GetPid(), r->contadorTemp))) {
      return KS_ENAMETOOLONG;
    }
    rc = KS_FileOpen(&f, temp, KS_FOPEN_WRITE | KS_FOPEN_CREATE_NEW, nullptr);
    if (rc != KS_OK) {
      f = nullptr;
      ++r->contadorTemp;
    }
  }
  if (!f) return rc;
  rc = GravaArquivo(&f, data, length);
  const KS_ErrorCode fechou = KS_FileClose(&f);
  if (rc == KS_OK) rc = fechou;
  for (uint32_t tentativa = 0; rc == KS_OK && tentativa < kFinalNames; ++tentativa) {
    char final[kPathSize];
    if (!Formata(final, sizeof final,
                 KS_SNPrintf(final, sizeof final, "%s/%s%04u", r->pastaTemp, r->prefixo,
                             r->contadorFinal))) {
      rc = KS_ENAMETOOLONG;
      break;
    }
    rc = KS_Rename(temp, final);
    if (rc != KS_OK && rc != KS_EEXIST) break;
    r->contadorFinal = r->contadorFinal >= KS_DRIVER_NAME_COUNTER_MAX ? 0 : r->contadorFinal + 1;
    if (rc == KS_OK) return KS_OK;
    rc = KS_OK;  // taken: the next name
  }
  if (rc == KS_OK) rc = KS_EEXIST;  // all 10000 names hold unread frames
  KS_FileDelete(temp);
  return rc;
}

// ---- Threads ------------------------------------------------------------------------------------

uint32_t KS_DriverWriterThread(void* record) {
  Escritor w{static_cast<CanalDriver*>(record)};
  while (!Parado(w.r)) PassoEscritor(w);
  if (w.slot) plat::MailslotWriterClose(w.slot);
  Libera(&w.buf, &w.cap);
  return 0;
}

uint32_t KS_DriverReaderThread(void* record) {
  Leitor l{static_cast<CanalDriver*>(record), nullptr, 0, nullptr, {}};
  while (!Parado(l.r)) {
    DrenaMailslot(l);
    if (PodeHaverSpool(l)) LeSpools(l);
    if (!Parado(l.r)) AguardaNovidade(l);
  }
  plat::FolderWatchClose(l.vigia);
  if (l.slot) plat::MailslotClose(l.slot);
  Libera(&l.buf, &l.cap);
  return 0;
}
