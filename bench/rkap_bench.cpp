// RKAP over a day of 100,000 records: reading, unscrambling, filtering, decoding and totalling
// the file; the listing into the grid model; and "Listar" in the main window (offscreen).
//   build/default/bench/rkap_bench
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "basico/crypto.h"
#include "forms/mensagens.h"
#include "platform/paths.h"
#include "report-tool/app/frm_relatorio.h"
#include "report-tool/app/modelo_grade.h"
#include "report-tool/core/listagem.h"
#include "txlog/registro.h"

namespace {

constexpr int kRegistros = 100000;

// A drive root holding <root>/zorev/log/LOG_0305.kap with the records laid out as the module
// stores them (a header slot, then records whose region is scrambled when the PDV id starts
// with a digit), removed at the end.
class DiaGrande {
 public:
  DiaGrande() {
    const char* tmp = std::getenv("TMPDIR");
    std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorev-bench-XXXXXX";
    if (!mkdtemp(modelo.data())) return;
    raiz_ = modelo;
    plat::SetDriveRoot(raiz_);
    std::filesystem::create_directories(raiz_ + "/zorev/log");
    std::ofstream f(raiz_ + "/zorev/log/LOG_0305.kap", std::ios::binary);
    RegistroLog cabecalho{};
    std::memcpy(&cabecalho, "05/03/25\0" "0200", 13);
    f.write(reinterpret_cast<const char*>(&cabecalho), sizeof cabecalho);
    const uint8_t estados[] = {kEstadoFinal, kEstadoFinal, kEstadoAguardaConfirmacao, kEstadoDesfeitoPdv,
                               kEstadoConfirmadoLocal};
    for (int i = 1; i <= kRegistros; ++i) {
      RegistroLog r{};
      char pdv[16];
      std::snprintf(pdv, sizeof pdv, i % 2 ? "PDV%05d" : "%08d", i % 40);
      std::memcpy(r.identPdv, pdv, 8);
      std::memcpy(r.rotaResposta, "007", 3);
      char nsu[16];
      std::snprintf(nsu, sizeof nsu, "%02d%04d", (5 + 31 * (i / 10000)) % 100, i % 10000);
      std::memcpy(r.nsu, nsu, 6);
      r.estado = estados[i % 5];
      r.tipo = static_cast<uint8_t>(1 + i % 4);
      std::memcpy(r.codResposta, i % 7 ? "00" : "05", 2);
      std::memcpy(r.mmdd, "0305", 4);
      std::memcpy(r.ano, "2025", 4);
      char hora[16];
      std::snprintf(hora, sizeof hora, "%02d%02d%02d", i / 3600 % 24, i / 60 % 60, i % 60);
      std::memcpy(r.hora, hora, 6);
      std::snprintf(r.valor, sizeof r.valor, "%d", 100 + i * 37 % 900000);
      std::memcpy(r.estabelecimento, "000000000012345", 15);
      std::memcpy(r.empresa, "EMPR0001", 8);
      r.rede = 208;
      KS_ScrambleDigits(&r, kTamRegiaoEmbaralhada);
      f.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
  }
  ~DiaGrande() {
    if (raiz_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(raiz_, ec);
    plat::SetDriveRoot("/");
  }
  bool ok() const { return !raiz_.empty(); }

 private:
  std::string raiz_;
};

rkap::PedidoListagem Pedido(int tipo) {
  rkap::PedidoListagem p;
  p.ddmm = "05/03";
  p.filtro.tipoRelatorio = tipo;
  return p;
}

// Read, unscramble, filter, decode and total every record of the file.
void LeDecodificaTotaliza(benchmark::State& state) {
  DiaGrande dia;
  if (!dia.ok()) return state.SkipWithError("no drive root");
  const rkap::PastasRkap pastas = rkap::MontaPastas("/zorev/");
  size_t linhas = 0;
  for (auto _ : state) {
    rkap::ResultadoListagem r = rkap::ListaDia(pastas, Pedido(static_cast<int>(state.range(0))), nullptr);
    linhas = r.linhas.size();
    benchmark::DoNotOptimize(r.totais.TotalGeral.valor.data());
  }
  state.SetItemsProcessed(state.iterations() * kRegistros);
  state.counters["linhas"] = static_cast<double>(linhas);
}
BENCHMARK(LeDecodificaTotaliza)->Arg(rkap::kRelatorioTodas)->Arg(rkap::kRelatorioPendencias)->Unit(benchmark::kMillisecond);

// The listing of the whole day into the grid's model.
void ListaNoModelo(benchmark::State& state) {
  DiaGrande dia;
  if (!dia.ok()) return state.SkipWithError("no drive root");
  const rkap::PastasRkap pastas = rkap::MontaPastas("/zorev/");
  rkap::ModeloGrade modelo;
  for (auto _ : state) {
    modelo.Limpa();
    rkap::ResultadoListagem r = rkap::ListaDia(pastas, Pedido(rkap::kRelatorioTodas), nullptr);
    modelo.Acrescenta(std::move(r.linhas));
    benchmark::DoNotOptimize(modelo.rowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRegistros);
}
BENCHMARK(ListaNoModelo)->Unit(benchmark::kMillisecond);

// "Listar" in the main window: combos, grid view, totals list, progress gauge.
void ListarNaJanela(benchmark::State& state) {
  DiaGrande dia;
  if (!dia.ok()) return state.SkipWithError("no drive root");
  forms::MensagensRoteiro semCaixas;
  rkap::TfrmRelatorio janela(rkap::MontaPastas("/zorev/"));
  rkap::DialogosPendencia semDialogos;
  semDialogos.carregaParametros = nullptr;
  janela.DefineDialogos(semDialogos);
  janela.resize(1080, 680);
  janela.show();
  janela.FormActivate();
  for (auto _ : state) {
    janela.Listar();
    QApplication::processEvents();
    if (janela.modelo().rowCount() != kRegistros) return state.SkipWithError("not every record was listed");
  }
  state.SetItemsProcessed(state.iterations() * kRegistros);
}
BENCHMARK(ListarNaJanela)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
