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
#include <string>
#include <vector>

#include "basico/files.h"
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

void GravaCnf(const uint8_t* dados, size_t n) {
  KS_File* f = nullptr;
  uint32_t escritos = 0;
  if (KS_FileOpen(&f, "/zorev/config/EMPR0001.cnf", KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr) != KS_OK ||
      (n > 0 && (KS_FileWrite(&f, &escritos, dados, static_cast<uint32_t>(n)) != KS_OK || escritos != n))) {
    std::abort();
  }
  KS_FileClose(&f);
}

void Envia(ContextoModulo& ctx, const std::vector<uint8_t>& m) {
  TrataMsgPdv(ctx, m.data(), static_cast<uint16_t>(m.size()));
}

std::string Acumulo() {
  std::string dados;
  for (const char* item : {"", "Adm:12345678;654321;CAIXA 3;x;OPER;", "2", "42", "12345678901", "1187654321", "1500", "2"}) {
    dados += item;
    dados += '\0';
  }
  return dados;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(true);
  ContextoModulo& ctx = *inst.ctx;
  static const std::vector<uint8_t> abre = fuzz::Pedido(kFuncAbreTerminal, "");
  static const std::vector<uint8_t> acumulo = fuzz::Pedido(kFuncTransacao, Acumulo());

  static long entradas = 0;
  if (++entradas % kEntradasPorDia == 0) plat::AdvanceFakeClock(kDiaNs);

  GravaCnf(data, size);
  // The record is read when the company is first named.
  LimpaPendentes(ctx);
  if (!CriaTabEmpresasAbertas(ctx)) std::abort();
  Envia(ctx, abre);
  Envia(ctx, acumulo);
  inst.Esvazia();
  return 0;
}
