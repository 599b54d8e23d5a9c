// A company's .cnf record as the module loads it, as a fuzz target: the input is the whole
// file. The store's terminal opens (the record is loaded, its validity rule applied and its
// 'C' block sent) and asks for a points accumulation (the record's time-out goes into the
// pending entry). Whatever the file holds, the module reads it inside its 688 bytes and
// answers the terminal with whole messages.
//
// Every input starts from an empty company table and pending table; "today" is 7 March
// 2024, a day later after every 50000 inputs (a day's log has 90000 NSU). Replayed by cnf_replay in every build; the libFuzzer target cnf_fuzz of a clang
// build with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/contexto.h"
#include "module/empresas.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/kap.h"
#include "module/pdvmsg.h"
#include "module/pendentes.h"
#include "platform/clock.h"

namespace {

constexpr long kEntradasPorDia = 50000;
constexpr int64_t kDiaNs = 86400LL * 1'000'000'000LL;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(true);
  ContextoModulo& ctx = *inst.ctx;
  static const std::vector<uint8_t> abre = fuzz::Pedido(kFuncAbreTerminal, "");
  static const std::vector<uint8_t> acumulo = fuzz::PedidoAcumulo();

  static long entradas = 0;
  if (++entradas % kEntradasPorDia == 0) plat::AdvanceFakeClock(kDiaNs);

  fuzz::GravaCnf(data, size);
  // The record is read when the company is first named.
  LimpaPendentes(ctx);
  if (!CriaTabEmpresasAbertas(ctx)) std::abort();
  fuzz::Envia(ctx, abre);
  fuzz::Envia(ctx, acumulo);
  inst.Esvazia();
  return 0;
}
