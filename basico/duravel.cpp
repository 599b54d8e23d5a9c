// Durable writes and the messages that wait for them: the registry of files written since the
// last flush, the shared (group) flush, and the exit that sends after it.
#include "basico/duravel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "basico/files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace {

// A file written since the flush under way began, with a handle of our own on it (the
// writer may close its handle before the flush).
struct ArquivoSujo {
  uint64_t dev;
  uint64_t ino;
  plat::File* handle;
};

struct MensagemNaSaida {
  uint64_t anotadas;  // writes noted when it was handed over: all of them must be on disk
  std::unique_ptr<EnvioDuravel> envio;
  KS_ErrorCode resultado = KS_OK;  // of the flush that covered them, judged right after it
};

// Process-wide, never destroyed (the exit's thread may outlive static destruction).
// Lock order: `flush` -> `mu`; `saida` is a leaf taken alone.
struct Estado {
  std::mutex mu;
  uint64_t anotadas = 0;              // writes noted
  uint64_t duraveis = 0;              // writes covered by finished flushes
  std::vector<ArquivoSujo> sujos;     // files the next flush must cover
  KS_ErrorCode erroAntecipado = KS_OK;  // an inline flush failed: the next flush fails
  // The last failed flush covered the writes (falhaDe, falhaAte].
  uint64_t falhaDe = 0;
  uint64_t falhaAte = 0;
  KS_ErrorCode falhaErro = KS_OK;
  FlushArquivo flushArquivo = nullptr;

  std::mutex flush;  // one flush at a time

  std::mutex saida;
  // Posted after each hand-over and on a stop: the exit's thread sleeps on it when it has
  // nothing to do (a post while it works costs no system call).
  plat::Signal avisos;
  std::condition_variable vazia;
  std::deque<MensagemNaSaida> fila;     // waiting for a flush
  bool ativa = false;     // the exit's thread runs
  bool parar = false;
};

Estado& E() {
  static Estado* e = new Estado;
  return *e;
}

thread_local bool tTravaModulo = false;

bool FlushUm(plat::File* f) {
  FlushArquivo flush = nullptr;
  {
    std::lock_guard<std::mutex> l(E().mu);
    flush = E().flushArquivo;
  }
  return flush ? flush(f) : plat::FileDataSync(f);
}

// Result of the flush that covered write number n.
KS_ErrorCode ResultadoDe(uint64_t n) {
  const Estado& e = E();
  return n > e.falhaDe && n <= e.falhaAte ? e.falhaErro : KS_OK;
}

// The files of one round are flushed side by side: each fdatasync waits for the disk on its
// own, so the round costs about its slowest file instead of the sum of them. Persistent
// helpers, started on the first round that needs them, are posted (platform signals: a post
// wakes only the helper it is for, and costs no system call when it is awake) and claim
// files one at a time; the round's own thread flushes the first and then claims whatever no
// helper took yet, so a helper slow to wake never holds the round up. One round at a time
// (Estado::flush).
constexpr size_t kMaxAjudantes = 3;
constexpr size_t kMaxArquivosRodada = 0xFFFF;  // the claim word's count fields

struct Lote {
  plat::Signal vai[kMaxAjudantes];  // one per helper: a round has files for it to claim
  size_t iniciados = 0;
  // The claim word: round number (high 32 bits), its file count (bits 16-31) and the next
  // file to claim (bits 0-15). A claim is a compare-and-swap on it, so a helper that wakes
  // after its round ended sees another round number and claims nothing.
  std::atomic<uint64_t> vaga{0};
  // The round under way, set before its claim word: read only by a thread holding a claim
  // (the round cannot end before every claimed file is done).
  const std::vector<ArquivoSujo>* arquivos = nullptr;
  std::vector<KS_ErrorCode>* erros = nullptr;
  std::atomic<size_t> feitos{0};  // files of the round flushed
  plat::Signal prontos;           // posted by whoever flushes the round's last file
};

Lote& L() {
  static Lote* l = new Lote;
  return *l;
}

// Claims and flushes files of the round `rodada` until none is left to claim.
void TomaArquivos(Lote& lote, uint32_t rodada) {
  uint64_t v = lote.vaga.load(std::memory_order_acquire);
  for (;;) {
    const size_t n = static_cast<size_t>((v >> 16) & 0xFFFF);
    const size_t i = static_cast<size_t>(v & 0xFFFF);
    if (static_cast<uint32_t>(v >> 32) != rodada || i >= n) return;
    if (!lote.vaga.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
    (*lote.erros)[i] = FlushUm((*lote.arquivos)[i].handle) ? KS_OK : UltimoErroPlataforma();
    if (lote.feitos.fetch_add(1, std::memory_order_acq_rel) + 1 == n) plat::SignalPost(lote.prontos);
    v = lote.vaga.load(std::memory_order_acquire);
  }
}

void LacoAjudante(plat::Signal* vai) {
  Lote& lote = L();
  for (uint32_t visto = 0;;) {
    plat::SignalWait(*vai, visto);
    visto = plat::SignalSeen(*vai);
    TomaArquivos(lote, static_cast<uint32_t>(lote.vaga.load(std::memory_order_acquire) >> 32));
  }
}

// Flushes every file; the error of the first that failed (in the list's order), or KS_OK.
KS_ErrorCode FlushTodos(const std::vector<ArquivoSujo>& arquivos) {
  std::vector<KS_ErrorCode> erros(arquivos.size(), KS_OK);
  const size_t n = arquivos.size();
  if (n == 1 || n > kMaxArquivosRodada) {
    for (size_t i = 0; i < n; ++i) erros[i] = FlushUm(arquivos[i].handle) ? KS_OK : UltimoErroPlataforma();
  } else if (n > 1) {
    Lote& lote = L();
    const uint32_t rodada = static_cast<uint32_t>(lote.vaga.load(std::memory_order_relaxed) >> 32) + 1;
    lote.arquivos = &arquivos;
    lote.erros = &erros;
    lote.feitos.store(0, std::memory_order_relaxed);
    // File 0 is this thread's own: the next to claim is 1.
    lote.vaga.store(static_cast<uint64_t>(rodada) << 32 | static_cast<uint64_t>(n) << 16 | 1,
                    std::memory_order_release);
    const size_t ajudantes = std::min(n - 1, kMaxAjudantes);
    for (size_t j = 0; j < ajudantes; ++j) {
      if (j >= lote.iniciados) {
        std::thread(LacoAjudante, &lote.vai[j]).detach();
        ++lote.iniciados;
      }
      plat::SignalPost(lote.vai[j]);
    }
    erros[0] = FlushUm(arquivos[0].handle) ? KS_OK : UltimoErroPlataforma();
    if (lote.feitos.fetch_add(1, std::memory_order_acq_rel) + 1 < n) {
      TomaArquivos(lote, rodada);
      for (;;) {
        const uint32_t visto = plat::SignalSeen(lote.prontos);
        if (lote.feitos.load(std::memory_order_acquire) == n) break;
        plat::SignalWait(lote.prontos, visto);
      }
    }
  }
  for (KS_ErrorCode erro : erros) {
    if (erro != KS_OK) return erro;
  }
  return KS_OK;
}

// One shared flush: every file noted so far. The writes noted while it runs wait for the next.
// A caller that needs the writes up to `ate` and finds them covered by the flush it waited
// behind does not start another one (the writers behind one flush share the next).
void Rodada(uint64_t ate = UINT64_MAX) {
  Estado& e = E();
  std::lock_guard<std::mutex> umPorVez(e.flush);
  std::vector<ArquivoSujo> arquivos;
  uint64_t alvo = 0;
  KS_ErrorCode erro = KS_OK;
  {
    std::lock_guard<std::mutex> l(e.mu);
    alvo = e.anotadas;
    if (alvo == e.duraveis || e.duraveis >= ate) return;
    arquivos.swap(e.sujos);
    erro = e.erroAntecipado;
    e.erroAntecipado = KS_OK;
  }
  const KS_ErrorCode erroFlush = FlushTodos(arquivos);
  if (erro == KS_OK) erro = erroFlush;
  for (ArquivoSujo& a : arquivos) plat::FileClose(a.handle);
  std::lock_guard<std::mutex> l(e.mu);
  if (erro != KS_OK) {
    e.falhaDe = e.duraveis;
    e.falhaAte = alvo;
    e.falhaErro = erro;
  }
  e.duraveis = alvo;
}

KS_ErrorCode GaranteAte(uint64_t n) {
  Estado& e = E();
  for (;;) {
    {
      std::lock_guard<std::mutex> l(e.mu);
      if (e.duraveis >= n) return ResultadoDe(n);
    }
    if (tTravaModulo) {
      std::fputs("zorkap: disk flush asked for under the module mutex\n", stderr);
      plat::FatalExit(1);
    }
    Rodada(n);
  }
}

void Entrega(MensagemNaSaida& m) {
  if (m.resultado == KS_OK) {
    m.envio->Entrega();
  } else {
    m.envio->Falha(m.resultado);
  }
  m.envio.reset();
}

// The exit's thread: flush whatever was noted, then send every message the flush covers, in
// order; messages handed over meanwhile wait for the next flush. Each message's outcome is
// judged right after the flush that covered it.
void LacoSaida() {
  Estado& e = E();
  for (;;) {
    const uint32_t visto = plat::SignalSeen(e.avisos);
    bool nada = false;
    {
      std::lock_guard<std::mutex> l(e.saida);
      if (e.fila.empty() && e.parar) {
        e.ativa = false;
        e.parar = false;
        e.vazia.notify_all();
        return;
      }
      nada = e.fila.empty();
    }
    if (nada) {
      plat::SignalWait(e.avisos, visto);
      continue;
    }
    Rodada();
    uint64_t duraveis = 0;
    {
      std::lock_guard<std::mutex> m(e.mu);
      duraveis = e.duraveis;
    }
    std::vector<MensagemNaSaida> cobertas;
    {
      std::lock_guard<std::mutex> l(e.saida);
      while (!e.fila.empty() && e.fila.front().anotadas <= duraveis) {
        cobertas.push_back(std::move(e.fila.front()));
        e.fila.pop_front();
      }
    }
    {
      std::lock_guard<std::mutex> m(e.mu);
      for (MensagemNaSaida& c : cobertas) c.resultado = ResultadoDe(c.anotadas);
    }
    for (MensagemNaSaida& c : cobertas) Entrega(c);
  }
}

void AvisaSaida() { plat::SignalPost(E().avisos); }

}  // namespace

// A write is counted (anotadas) only together with its file's place in the next round, under
// one lock: a round that takes the count in also takes the file, so it never passes a write
// as durable without flushing it.
void AnotaGravacao(KS_File** f) {
  plat::File* h = KS_FileHandle(f);
  if (!h) return;
  Estado& e = E();
  uint64_t dev = 0;
  uint64_t ino = 0;
  const bool identificado = plat::FileIdentity(h, &dev, &ino);
  auto conhecido = [&] {
    for (const ArquivoSujo& a : e.sujos) {
      if (a.dev == dev && a.ino == ino) return true;
    }
    return false;
  };
  if (identificado) {
    std::lock_guard<std::mutex> l(e.mu);
    if (conhecido()) {
      ++e.anotadas;
      return;
    }
  }
  plat::File* proprio = plat::FileSyncHandle(h, &dev, &ino);
  if (!proprio) {
    // No handle of our own: this file cannot wait for the shared flush.
    const bool ok = FlushUm(h);
    const KS_ErrorCode erro = ok ? KS_OK : UltimoErroPlataforma();
    std::lock_guard<std::mutex> l(e.mu);
    if (!ok && e.erroAntecipado == KS_OK) e.erroAntecipado = erro;
    ++e.anotadas;
    return;
  }
  std::unique_lock<std::mutex> l(e.mu);
  ++e.anotadas;
  if (conhecido()) {
    l.unlock();
    plat::FileClose(proprio);
    return;
  }
  e.sujos.push_back({dev, ino, proprio});
}

KS_ErrorCode GaranteDuravel() {
  uint64_t n = 0;
  {
    std::lock_guard<std::mutex> l(E().mu);
    n = E().anotadas;
  }
  return GaranteAte(n);
}

void PoeNaSaida(std::unique_ptr<EnvioDuravel> envio) {
  if (!envio) return;
  Estado& e = E();
  MensagemNaSaida m{0, std::move(envio)};
  {
    std::lock_guard<std::mutex> l(e.mu);
    m.anotadas = e.anotadas;
  }
  bool naFila = false;
  {
    std::lock_guard<std::mutex> l(e.saida);
    if (e.ativa) {
      e.fila.push_back(std::move(m));
      naFila = true;
    }
  }
  if (naFila) {
    AvisaSaida();  // with the lock free (it cannot stop while the message waits)
    return;
  }
  m.resultado = GaranteAte(m.anotadas);
  Entrega(m);
}

void IniciaSaidaDuravel() {
  Estado& e = E();
  std::lock_guard<std::mutex> l(e.saida);
  if (e.ativa) return;
  e.ativa = true;
  e.parar = false;
  std::thread(LacoSaida).detach();
}

void EncerraSaidaDuravel() {
  Estado& e = E();
  std::unique_lock<std::mutex> l(e.saida);
  if (!e.ativa) return;
  e.parar = true;
  l.unlock();
  AvisaSaida();
  l.lock();
  e.vazia.wait(l, [&] { return !e.ativa; });
}

void MarcaTravaModulo(bool travado) { tTravaModulo = travado; }

void DefineFlushArquivo(FlushArquivo flush) {
  std::lock_guard<std::mutex> l(E().mu);
  E().flushArquivo = flush;
}
