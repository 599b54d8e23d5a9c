// Durable writes and the messages that wait for them: the registry of files written since the
// last flush, the shared (group) flush, and the exit that sends after it.
#include "basico/duravel.h"

#include <algorithm>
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
  std::condition_variable chegou;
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
// workers, started on the first round that needs them, take files from the round's list; the
// round's own thread takes its share too. One round at a time (Estado::flush).
constexpr size_t kMaxAjudantes = 3;

struct Lote {
  std::mutex mu;
  std::condition_variable trabalho;
  std::condition_variable pronto;
  const std::vector<ArquivoSujo>* arquivos = nullptr;
  std::vector<KS_ErrorCode> erros;
  size_t proximo = 0;
  size_t pendentes = 0;
  size_t ajudantes = 0;
};

Lote& L() {
  static Lote* l = new Lote;
  return *l;
}

// Flushes the files of the lot still untaken; returns with l locked.
void TomaDoLote(Lote& lote, std::unique_lock<std::mutex>& l) {
  while (lote.arquivos && lote.proximo < lote.arquivos->size()) {
    const size_t i = lote.proximo++;
    plat::File* h = (*lote.arquivos)[i].handle;
    l.unlock();
    const KS_ErrorCode erro = FlushUm(h) ? KS_OK : UltimoErroPlataforma();
    l.lock();
    lote.erros[i] = erro;
    if (--lote.pendentes == 0) lote.pronto.notify_all();
  }
}

void LacoAjudante() {
  Lote& lote = L();
  std::unique_lock<std::mutex> l(lote.mu);
  for (;;) {
    lote.trabalho.wait(l, [&] { return lote.arquivos && lote.proximo < lote.arquivos->size(); });
    TomaDoLote(lote, l);
  }
}

// Flushes every file; the error of the first that failed (in the list's order), or KS_OK.
KS_ErrorCode FlushTodos(const std::vector<ArquivoSujo>& arquivos) {
  if (arquivos.empty()) return KS_OK;
  if (arquivos.size() == 1) return FlushUm(arquivos[0].handle) ? KS_OK : UltimoErroPlataforma();
  Lote& lote = L();
  std::unique_lock<std::mutex> l(lote.mu);
  lote.arquivos = &arquivos;
  lote.erros.assign(arquivos.size(), KS_OK);
  lote.proximo = 1;  // the first is this thread's own
  lote.pendentes = arquivos.size();
  while (lote.ajudantes < std::min(arquivos.size() - 1, kMaxAjudantes)) {
    std::thread(LacoAjudante).detach();
    ++lote.ajudantes;
  }
  // Woken with the lock free, so a helper does not wake only to wait for it.
  l.unlock();
  lote.trabalho.notify_all();
  const KS_ErrorCode primeiro = FlushUm(arquivos[0].handle) ? KS_OK : UltimoErroPlataforma();
  l.lock();
  lote.erros[0] = primeiro;
  --lote.pendentes;
  TomaDoLote(lote, l);
  lote.pronto.wait(l, [&] { return lote.pendentes == 0; });
  lote.arquivos = nullptr;
  for (KS_ErrorCode erro : lote.erros) {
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
  std::unique_lock<std::mutex> l(e.saida);
  for (;;) {
    e.chegou.wait(l, [&] { return !e.fila.empty() || e.parar; });
    if (e.fila.empty()) break;
    l.unlock();
    Rodada();
    uint64_t duraveis = 0;
    {
      std::lock_guard<std::mutex> m(e.mu);
      duraveis = e.duraveis;
    }
    l.lock();
    std::vector<MensagemNaSaida> cobertas;
    while (!e.fila.empty() && e.fila.front().anotadas <= duraveis) {
      cobertas.push_back(std::move(e.fila.front()));
      e.fila.pop_front();
    }
    l.unlock();
    {
      std::lock_guard<std::mutex> m(e.mu);
      for (MensagemNaSaida& c : cobertas) c.resultado = ResultadoDe(c.anotadas);
    }
    for (MensagemNaSaida& c : cobertas) Entrega(c);
    l.lock();
  }
  e.ativa = false;
  e.parar = false;
  e.vazia.notify_all();
}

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
    // Woken with the lock free (it cannot stop while the message waits).
    e.chegou.notify_one();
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
  e.chegou.notify_one();
  e.vazia.wait(l, [&] { return !e.ativa; });
}

void MarcaTravaModulo(bool travado) { tTravaModulo = travado; }

void DefineFlushArquivo(FlushArquivo flush) {
  std::lock_guard<std::mutex> l(E().mu);
  E().flushArquivo = flush;
}
