// Cost of one log append plus its read-back: durable (the shared flush after each append, as
// a lone writer gets it) and bare; then appends from several threads that each wait for their
// records to be on disk (one flush covers all the records written before it); and the disk's
// own price of a 406-byte pwrite + fdatasync. Rates are real-time rates; the CPU column is
// the CPU time of the benchmark's thread. Runs under $TMPDIR (or /tmp):
//   TMPDIR=/work/tmp build/default/bench/txlog_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "basico/duravel.h"
#include "bench/sonda_disco.h"
#include "platform/paths.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

// A drive root of its own under $TMPDIR (or /tmp), removed at the end.
class DriveTemporario {
 public:
  DriveTemporario() {
    std::string modelo = bench::PastaTemporaria() + "/zorev-bench-XXXXXX";
    if (mkdtemp(modelo.data())) {
      raiz_ = modelo;
      plat::SetDriveRoot(raiz_);
    }
  }
  const std::string& raiz() const { return raiz_; }
  ~DriveTemporario() {
    if (raiz_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(raiz_, ec);
    plat::SetDriveRoot("/");
  }

 private:
  std::string raiz_;
};

void AnexaLe(benchmark::State& state) {
  DriveTemporario drive;
  if (drive.raiz().empty()) {
    state.SkipWithError("no temporary drive root");
    return;
  }
  DefineGravacaoDuravelLog(static_cast<int>(state.range(0)));
  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0) != 0) {
    state.SkipWithError("DefineLog");
    return;
  }
  RegistroLog r{};
  std::memcpy(r.identPdv, "12345678", 8);
  std::memcpy(r.rotaResposta, "001", 3);
  std::strcpy(r.valor, "1000");
  RegistroLog lido{};
  int64_t feitos = 0;
  for (auto _ : state) {
    const int grava = GravaLog("00000001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ,
                               r.mmdd, kGravaHoraZ, r.hora, 0);
    if (grava == 0 && state.range(0) != 0 && GaranteDuravel() != KS_OK) {
      state.SkipWithError("flush");
      break;
    }
    const int le = grava == 0 ? LeLog("00000001", &lido, nullptr, r.nsu, r.mmdd) : 0;
    if (grava != 0 || le != 0) {
      const std::string erro = "GravaLog " + std::to_string(grava) + ", LeLog " + std::to_string(le);
      state.SkipWithError(erro.c_str());
      break;
    }
    benchmark::DoNotOptimize(lido);
    // Stay inside one day's slot range: start the day's file again.
    if (++feitos % 80000 == 0) {
      state.PauseTiming();
      EncerraLog();
      std::error_code ec;
      std::filesystem::remove_all(drive.raiz() + "/zorev/log", ec);
      DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(feitos);
  EncerraLog();
  DefineGravacaoDuravelLog(1);
}
BENCHMARK(AnexaLe)->ArgName("duravel")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Several writers, each appending and then waiting for its record to be on disk.
DriveTemporario* g_driveGrupo = nullptr;
std::atomic<int> g_falhasGrupo{0};

void AnexaGrupo(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_driveGrupo = new DriveTemporario;
    g_falhasGrupo = 0;
    if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0) != 0) g_falhasGrupo = 1;
  }
  RegistroLog r{};
  std::memcpy(r.identPdv, "12345678", 8);
  int64_t feitos = 0;
  for (auto _ : state) {
    if (GravaLog("00000001", &r, nullptr, nullptr, kGravaNsuZ, r.nsu, 0) != 0 || GaranteDuravel() != KS_OK) {
      ++g_falhasGrupo;
      break;
    }
    ++feitos;
  }
  state.SetItemsProcessed(feitos);
  if (state.thread_index() == 0) {
    if (g_falhasGrupo != 0) state.SkipWithError("append or flush failed");
    EncerraLog();
    delete g_driveGrupo;
    g_driveGrupo = nullptr;
  }
}
BENCHMARK(AnexaGrupo)->ThreadRange(1, 16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The disk's own price: pwrite of 406 bytes and fdatasync, appending (as the log does) and
// rewriting in place.
void SondaPwriteFdatasync(benchmark::State& state) {
  for (auto _ : state) {
    const bench::Sonda s = bench::SondaDisco(bench::PastaTemporaria(), 200, state.range(0) != 0);
    state.counters["p50_us"] = s.medianaUs;
    state.counters["p99_us"] = s.p99Us;
  }
}
BENCHMARK(SondaPwriteFdatasync)->ArgName("anexa")->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
