// Cost of one log append plus its read-back, with and without write-through.
//   build/default/bench/txlog_bench --benchmark_filter=AnexaLe
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

// A drive root of its own under $TMPDIR (or /tmp), removed at the end.
class DriveTemporario {
 public:
  DriveTemporario() {
    const char* tmp = std::getenv("TMPDIR");
    std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorev-bench-XXXXXX";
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
  DefineEscritaDiretaLog(static_cast<int>(state.range(0)));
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
  DefineEscritaDiretaLog(1);
}
BENCHMARK(AnexaLe)->ArgName("escritaDireta")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
