// From a terminal's request to its answer, through the real programs: zorkap, the driver
// stand-in answering at once, and this program playing the PDV router for several terminals
// in parallel. Each terminal sends a points accumulation and waits for its answer (the host's
// approval with the receipt) before the next one, for 2 seconds of real time. Reports approved
// requests per (real) second and the median and 99th-percentile latency of the approvals; a
// refusal is an error of the run (`refused`), a terminal that waited 10 s for nothing stops
// and is counted (`unanswered`). Beside them, the disk's own price of one durable record
// (406-byte pwrite + fdatasync, `disk_p50_us`), and zorkap's system calls per approved request
// (`syscalls_tx`, from the kernel's syscall tracepoint; absent where it cannot be counted,
// see chamadas_sistema.h). The drive root lives under $TMPDIR (or /tmp):
// point it at the disk to measure (not at a memory file system):
//
//   TMPDIR=/work/tmp build/default/bench/ponta_a_ponta_bench
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basico/queues.h"
#include "tests/support/pedido_pdv.h"
#include "bench/chamadas_sistema.h"
#include "bench/sonda_disco.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

constexpr size_t kCabecalho = 30;

std::string Programa(const char* relativo) {
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / relativo).string();
}

void Encerra(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The router's side: one answer queue for every terminal; answers are matched by PDV id and
// wake only the terminal that waits for them (waking every terminal on every answer would
// measure this program's own contention, not the module).
struct Roteador {
  // One terminal's answers.
  struct Terminal {
    std::mutex mu;
    std::condition_variable chegou;
    int respostas = 0;
    int codigo = 0;  // answer code of its last answer
  };

  KS_Queue* respostas = nullptr;
  KS_Queue* modulo = nullptr;
  std::map<std::string, std::unique_ptr<Terminal>> terminais;  // made before the reader starts
  std::atomic<bool> parar{false};
  std::thread leitor;

  bool Abre(const std::vector<std::string>& pdvs) {
    for (const std::string& pdv : pdvs) terminais[pdv] = std::make_unique<Terminal>();
    if (DosCreateQueue(&respostas, "Zorev/queues/pdvrd.5s", 3) != KS_OK) return false;
    for (int i = 0; i < 300 && DosOpenQueue(&modulo, "Zorev/queues/pdvwr.5s", 5) != KS_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!modulo) return false;
    leitor = std::thread([this] { Le(); });
    return true;
  }

  void Le() {
    std::vector<uint8_t> buf(70000);
    while (!parar) {
      uint32_t len = 0;
      if (KS_MsgQueueRead(respostas, buf.data(), static_cast<uint32_t>(buf.size()), &len) != KS_OK) continue;
      if (len < 2 + kCabecalho || buf[2 + 3] == 0xFE) continue;  // company control message
      const auto it = terminais.find(std::string(reinterpret_cast<const char*>(&buf[2 + 4]), 8));
      if (it == terminais.end()) continue;
      Terminal& t = *it->second;
      {
        std::lock_guard<std::mutex> l(t.mu);
        t.codigo = buf[2 + 2];
        ++t.respostas;
      }
      t.chegou.notify_one();
    }
  }

  enum Resultado { kAprovada, kRecusada, kSemResposta };
  // Sends the request and waits for the terminal's answer (10 s at most).
  Resultado Pede(const std::vector<uint8_t>& pedido, const std::string& pdv) {
    Terminal& t = *terminais.at(pdv);
    std::unique_lock<std::mutex> l(t.mu);
    const int antes = t.respostas;
    l.unlock();
    if (DosWriteQueue(modulo, pedido.data(), static_cast<uint32_t>(pedido.size())) != KS_OK) return kSemResposta;
    l.lock();
    if (!t.chegou.wait_for(l, std::chrono::seconds(10), [&] { return t.respostas > antes; })) return kSemResposta;
    return t.codigo == 0 ? kAprovada : kRecusada;
  }
};

std::string NomePdv(int t) {
  char pdv[16];
  std::snprintf(pdv, sizeof pdv, "PDV%05d", (t + 1) % 100000);
  return pdv;
}

void BM_PontaAPonta(benchmark::State& state) {
  const int terminais = static_cast<int>(state.range(0));
  std::string modelo = bench::PastaTemporaria() + "/zorev-bench-XXXXXX";
  if (!mkdtemp(modelo.data())) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string raiz = modelo;
  const bench::Sonda sonda = bench::SondaDisco(raiz);
  setenv("ZOREV_DRIVE", raiz.c_str(), 1);
  plat::SetDriveRoot(raiz);
  const pid_t config = bench::IniciaContado({Programa("switch/demo-config/demo-config")}, true, nullptr);
  waitpid(config, nullptr, 0);
  const pid_t driver = bench::IniciaContado({Programa("switch/driver/driver"), "--mode", "approve"}, true, nullptr);
  bench::ContadorChamadas chamadas;
  const pid_t zorkap = bench::IniciaContado({Programa("module/zorkap")}, true, &chamadas);

  std::vector<std::string> pdvs;
  for (int t = 0; t < terminais; ++t) pdvs.push_back(NomePdv(t));
  Roteador r;
  if (!r.Abre(pdvs)) {
    state.SkipWithError("router queues");
  } else {
    std::vector<double> latencias;
    std::mutex muLat;
    int64_t total = 0;
    std::atomic<int64_t> recusadas{0};
    std::atomic<int64_t> semResposta{0};
    int64_t chamadasNaJanela = 0;
    for (auto _ : state) {
      std::vector<std::thread> ts;
      std::atomic<int64_t> feitos{0};
      const int64_t chamadasAntes = chamadas.Le();
      const auto inicio = Relogio::now();
      for (int t = 0; t < terminais; ++t) {
        ts.emplace_back([&, t] {
          const std::string& pdv = pdvs[static_cast<size_t>(t)];
          const std::vector<uint8_t> pedido = zorev::testing::PedidoAcumulo(pdv);
          std::vector<double> minhas;
          while (Relogio::now() - inicio < std::chrono::seconds(2)) {
            const auto t0 = Relogio::now();
            const Roteador::Resultado res = r.Pede(pedido, pdv);
            if (res == Roteador::kSemResposta) {
              ++semResposta;
              break;
            }
            if (res == Roteador::kRecusada) {
              ++recusadas;
              continue;
            }
            minhas.push_back(std::chrono::duration<double, std::micro>(Relogio::now() - t0).count());
          }
          feitos += static_cast<int64_t>(minhas.size());
          std::lock_guard<std::mutex> l(muLat);
          latencias.insert(latencias.end(), minhas.begin(), minhas.end());
        });
      }
      for (auto& t : ts) t.join();
      const int64_t chamadasDepois = chamadas.Le();
      if (chamadasAntes >= 0 && chamadasDepois >= 0) chamadasNaJanela += chamadasDepois - chamadasAntes;
      const double segundos = std::chrono::duration<double>(Relogio::now() - inicio).count();
      total += feitos;
      state.SetIterationTime(segundos);
    }
    std::sort(latencias.begin(), latencias.end());
    auto pct = [&](double p) {
      return latencias.empty() ? 0.0 : latencias[std::min(latencias.size() - 1, static_cast<size_t>(p * latencias.size()))];
    };
    state.counters["req_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["approved"] = static_cast<double>(total);
    state.counters["refused"] = static_cast<double>(recusadas);
    state.counters["unanswered"] = static_cast<double>(semResposta);
    // zorkap's own system calls (all its threads) per approved request: absent when the
    // kernel's tracepoints cannot be counted here.
    if (chamadas.Le() >= 0 && total > 0) {
      state.counters["syscalls_tx"] = static_cast<double>(chamadasNaJanela) / static_cast<double>(total);
    }
    state.counters["disk_p50_us"] = sonda.medianaUs;
    state.counters["disk_p99_us"] = sonda.p99Us;
    if (recusadas > 0 || semResposta > 0) {
      std::fprintf(stderr, "%d terminals: %lld refused, %lld unanswered: the run is in error\n", terminais,
                   static_cast<long long>(recusadas), static_cast<long long>(semResposta));
    }
  }
  r.parar = true;
  Encerra(zorkap);
  Encerra(driver);
  // Wake the reader with a message of our own, then close.
  if (r.leitor.joinable()) {
    KS_Queue* acorda = nullptr;
    if (DosOpenQueue(&acorda, "Zorev/queues/pdvrd.5s", 5) == KS_OK) {
      const uint8_t nada[1] = {0};
      DosWriteQueue(acorda, nada, sizeof nada);
      DosCloseQueue(acorda);
    }
    r.leitor.join();
  }
  if (r.respostas) DosCloseQueue(r.respostas);
  if (r.modulo) DosCloseQueue(r.modulo);
  std::error_code ec;
  fs::remove_all(raiz, ec);
}

BENCHMARK(BM_PontaAPonta)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
