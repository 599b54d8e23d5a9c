// ksKAP's bulk import (DadosEmpresa, Opcao 1) of every company's establishment code into
// KAP.ini: 20,000 and 100,000 registered companies, each with a code already in KAP.ini, each
// imported with a new one (the duplicate rules in force); and the erase of every company
// (Opcao 2, no company), each with its section in KAP.ini beside one of a company not
// registered, which stays. Each run starts from the same files.
//   build/default/bench/importacao_bench
// The drive root is made under TMPDIR (default /tmp), so TMPDIR=/some/disk/folder measures
// that disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config-package/plugin/dados_empresa.h"
#include "forms/mensagens.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

std::string Empresa(int i) {
  char e[16];
  std::snprintf(e, sizeof e, "E%07d", i);
  return e;
}

void Grava(const fs::path& caminho, const std::string& dados) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f << dados;
}

// A multi-company installation under a drive root of its own, removed at the end.
class Instalacao {
 public:
  explicit Instalacao(int empresas) {
    const char* tmp = std::getenv("TMPDIR");
    std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorev-bench-XXXXXX";
    if (!mkdtemp(modelo.data())) return;
    raiz_ = modelo;
    plat::SetDriveRoot(raiz_);
    const fs::path config = fs::path(raiz_) / "Zorev" / "config";
    fs::create_directories(config);
    Grava(config / "ZorevCfg.ini", "[config]\r\nTipoConfZorev=multiempresa\r\nPermiteDuplEstab=NAO\r\n");
    for (int i = 0; i < empresas; ++i) {
      Grava(config / (Empresa(i) + ".cnf"), std::string("\x10\x01", 2) + std::string(686, '\0'));
      kapInicial_ += "[" + Empresa(i) + "]\r\ncodigoestabelecimento=" + std::to_string(500000 + i) +
                     "\r\nterminallogico=" + std::to_string(10000000 + i) + "\r\n";
      buffer_ += Empresa(i) + ";" + std::to_string(900000 + i);
      buffer_.push_back('\0');
    }
    buffer_.push_back('\0');
    kapInicial_ += kSecaoAlheia;
    kap_ = config / "KAP.ini";
  }
  ~Instalacao() {
    std::error_code erro;
    if (!raiz_.empty()) fs::remove_all(raiz_, erro);
  }

  // A section of a company that is not registered: the erase leaves it.
  static constexpr const char* kSecaoAlheia = "[alheia]\r\ncodigoestabelecimento=1\r\n";

  void Restaura() const { Grava(kap_, kapInicial_); }
  std::string Kap() const {
    std::ifstream f(kap_, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  std::vector<char> Buffer() const { return {buffer_.begin(), buffer_.end()}; }

 private:
  std::string raiz_;
  fs::path kap_;
  std::string kapInicial_;
  std::string buffer_;
};

void BM_Importacao(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Instalacao inst(n);
  forms::MensagensRoteiro caixas;  // the closing message is answered at once
  const std::string exe = "/bench/config-host";  // no CfZorev.ini beside it: root \Zorev
  for (auto _ : state) {
    state.PauseTiming();
    inst.Restaura();
    std::vector<char> buffer = inst.Buffer();
    caixas.mostradas.clear();
    state.ResumeTiming();

    TDadosCfg d{};
    d.Opcao = Info::kImporta;
    d.TamBuffer = static_cast<int32_t>(buffer.size());
    d.Buffer = buffer.data();
    Info::DadosEmpresa(d, exe);

    if (caixas.mostradas.size() != 1) state.SkipWithError("the import asked or refused something");
  }
  state.counters["empresas/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Importacao)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ApagaTodas(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Instalacao inst(n);
  const std::string exe = "/bench/config-host";
  for (auto _ : state) {
    state.PauseTiming();
    inst.Restaura();
    state.ResumeTiming();

    TDadosCfg d{};
    d.Opcao = Info::kApaga;
    Info::DadosEmpresa(d, exe);

    if (d.Retorno != std::min(n, int{INT16_MAX})) state.SkipWithError("not every company was counted");
  }
  if (inst.Kap() != Instalacao::kSecaoAlheia) state.SkipWithError("KAP.ini is not what the erase must leave");
  state.counters["empresas/s"] =
      benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApagaTodas)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
