// Host field codec: building a 0200-sized request field by field and parsing a 0210-sized
// reply. The allocs_per_msg counter shows the heap allocations made per message (none are
// expected: both directions work in the fixed 2048-byte areas).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "module/hostfields.h"

namespace {
std::atomic<long> gAlocacoes{0};
}  // namespace

// Counting replacements of the global allocation functions (kept out of line, so the
// compiler pairs each new with its delete).
[[gnu::noinline]] void* operator new(std::size_t n) {
  gAlocacoes.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Campo {
  int bit;
  int indice;
  std::string valor;
};

// The fields of a loyalty-points request and its answer, with values of their real sizes.
const std::string kSubcampos("\x00\x03\x00\x07" "2024022" "\x00\x05\x00\x02" "ok"
                             "\x00\x09\x00\x10" "0123456789ABCDEF", 35);

std::vector<Campo> Campos(std::initializer_list<std::pair<int, std::string>> lista) {
  std::vector<Campo> v;
  for (const auto& [bit, valor] : lista) {
    int indice = -1;
    ProcuraDefCampo(bit, &indice);
    v.push_back({bit, indice, valor});
  }
  return v;
}

const std::vector<Campo> kPedido0200 = Campos({
    {3, "600000"}, {4, "000000001500"}, {7, "0229130509"}, {11, "123456"}, {12, "130509"},
    {13, "0229"}, {41, "TERM0001"}, {42, "0000000000012345"}, {48, kSubcampos}, {49, "0986"},
    {52, std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8)}, {61, kSubcampos}, {62, kSubcampos},
});
const std::vector<Campo> kResposta0210 = Campos({
    {3, "600000"}, {4, "000000001500"}, {7, "0229130509"}, {11, "123456"}, {12, "130509"},
    {13, "0229"}, {39, "00"}, {41, "TERM0001"}, {48, kSubcampos}, {62, kSubcampos}, {63, kSubcampos},
});

// TPDU, 0x9F, type and the fields; returns the length (0 when a field was refused).
uint16_t Monta(MontagemHost& m, const char* tipo, const std::vector<Campo>& campos) {
  std::memcpy(m.mensagem + kOffTpdu, kTpduHost, kTamTpdu);
  m.mensagem[kOffByteFixo] = kByteFixoHost;
  AsciiParaBcd(m.mensagem + kOffTipoMsg, tipo, 4);
  std::memset(m.bitmap, 0, sizeof m.bitmap);
  m.cursor = m.tamanho = kOffCampos;
  for (const Campo& c : campos) {
    if (FormataCampoIso(m, c.valor.data(), static_cast<int>(c.valor.size()), c.indice) != 0) return 0;
    LigaBitHost(m.bitmap, sizeof m.bitmap, c.bit);
  }
  std::memcpy(m.mensagem + kOffBitmap, m.bitmap, kTamBitmap);
  return m.tamanho;
}

void ContaAlocacoes(benchmark::State& state, long antes) {
  state.counters["allocs_per_msg"] = benchmark::Counter(
      static_cast<double>(gAlocacoes.load() - antes), benchmark::Counter::kAvgIterations);
}

void BM_Monta0200(benchmark::State& state) {
  static MontagemHost m;
  const long antes = gAlocacoes.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Monta(m, "0200", kPedido0200));
    benchmark::ClobberMemory();
  }
  ContaAlocacoes(state, antes);
  state.counters["bytes"] = m.tamanho;
}
BENCHMARK(BM_Monta0200);

void BM_Analisa0210(benchmark::State& state) {
  static MontagemHost m;
  static RespostaHost r;
  const uint16_t tamanho = Monta(m, "0210", kResposta0210);
  if (tamanho == 0) state.SkipWithError("reply not built");
  const long antes = gAlocacoes.load();
  for (auto _ : state) {
    int bit = 0;
    benchmark::DoNotOptimize(AnalisaCamposHost(r, m.mensagem, tamanho, &bit));
    benchmark::ClobberMemory();
  }
  ContaAlocacoes(state, antes);
  state.counters["bytes"] = tamanho;
}
BENCHMARK(BM_Analisa0210);

// One request built and one reply parsed.
void BM_MontaEAnalisa(benchmark::State& state) {
  static MontagemHost pedido;
  static MontagemHost resposta;
  static RespostaHost r;
  const uint16_t tamanho = Monta(resposta, "0210", kResposta0210);
  const long antes = gAlocacoes.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Monta(pedido, "0200", kPedido0200));
    int bit = 0;
    benchmark::DoNotOptimize(AnalisaCamposHost(r, resposta.mensagem, tamanho, &bit));
    benchmark::ClobberMemory();
  }
  ContaAlocacoes(state, antes);
}
BENCHMARK(BM_MontaEAnalisa);

}  // namespace

BENCHMARK_MAIN();
