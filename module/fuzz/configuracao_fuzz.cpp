// zorkap's settings as a fuzz target: whatever the configuration files hold, the module's
// start-up steps read them into bounded values, take their own error paths, and one terminal
// still opens (or is refused) with whole answers.
//
// One input is the files, cut at fuzz::kSeparador, in this order: ConfLog.ini, Geral.001,
// zorevcfg.ini, zorev.ini, CodigosResposta.ini, gerpdv.ini, the store's Terminais.ini, the
// working-key file ___WK___.ini, kap.ini, audit.ini, and ksKAP's CfZorev.ini (its root's
// config\ZorevCfg.ini is zorevcfg.ini, found case-blind). For each input they replace the
// last input's files and everything the last input wrote; then, as a start does: the log is
// defined, the audit trail opened and written, the response codes loaded and looked up, the
// keys drawn and the store's PDV given its key field, the mirror switch read, the module's
// transition hour and undo advice repeats read and used; the store's terminal opens and asks
// for a points accumulation (its record appended to the log and mirrored); and the
// configuration package reads its root, mode and company list.
//
// The process works inside the drive root while an input runs: a relative folder in a
// setting lands below it.
// Replayed by configuracao_replay in every build; the libFuzzer target configuracao_fuzz of a
// clang build with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "basico/audit.h"
#include "config-package/util/lib.h"
#include "module/chaves.h"
#include "module/codresposta.h"
#include "module/contexto.h"
#include "module/empresas.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/fuzz/sementes.h"
#include "module/kap.h"
#include "module/pendentes.h"
#include "module/varredura.h"
#include "txlog/espelho.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr const char* kArquivos[] = {
    "/zorev/config/ConfLog.ini",     "/zorev/config/Geral.001",
    "/zorev/config/zorevcfg.ini",    "/zorev/config/zorev.ini",
    "/zorev/config/CodigosResposta.ini", "/zorev/config/gerpdv.ini",
    "/zorev/config/empresas/EMPR0001/Terminais.ini", "/zorev/tmp/___WK___.ini",
    "/zorev/config/kap.ini",         "/zorev/config/audit.ini",
    "/zorev/bin/CfZorev.ini",
};
constexpr size_t kNumArquivos = sizeof kArquivos / sizeof kArquivos[0];
constexpr char kExecutavel[] = "/zorev/bin/kskap.so";
// Deep enough that no relative folder a setting can hold climbs out of the drive root.
constexpr int kNiveisPastaTrabalho = 64;

namespace fs = std::filesystem;

// Everything under the drive root but the queues' sockets, the store's record and the
// working folder goes; then the input's files are laid out.
void Prepara(const std::string& raiz, const std::vector<std::string>& partes) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(raiz)) {
    if (e.path().filename() == "c") continue;
    if (e.path().filename() != "zorev") {
      fs::remove_all(e.path(), ec);
      continue;
    }
    for (const auto& z : fs::directory_iterator(e.path())) {
      if (z.path().filename() != "ipc") fs::remove_all(z.path(), ec);
    }
  }
  for (size_t i = 0; i < kNumArquivos; ++i) {
    const fs::path p = raiz + kArquivos[i];
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(partes[i].data(), static_cast<std::streamsize>(partes[i].size()));
    if (!f.flush()) std::abort();
  }
  fuzz::GravaCnf(nullptr, 0);
}

// The process's working folder for one input: the fuzzer reads its corpus by relative
// paths between inputs, so the folder it was started in comes back at the end.
class PastaTrabalho {
 public:
  explicit PastaTrabalho(const std::string& raiz) : antes_(fs::current_path()) {
    std::string pasta = raiz;
    for (int i = 0; i < kNiveisPastaTrabalho; ++i) pasta += "/c";
    fs::create_directories(pasta);
    fs::current_path(pasta);
  }
  ~PastaTrabalho() { fs::current_path(antes_); }
  PastaTrabalho(const PastaTrabalho&) = delete;
  PastaTrabalho& operator=(const PastaTrabalho&) = delete;

 private:
  fs::path antes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(true);
  const PastaTrabalho pasta(inst.raiz);
  ContextoModulo& ctx = *inst.ctx;
  static const std::vector<uint8_t> abre = fuzz::Pedido(kFuncAbreTerminal, "");
  static const std::vector<uint8_t> acumulo = fuzz::PedidoAcumulo();

  // What the last input's start set up, closed before its files go.
  FechaAudit();
  EncerraLog();
  EncerraEspelho();
  DesligaChaves();
  Prepara(inst.raiz, fuzz::Partes(data, size, kNumArquivos));

  DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, kNumeroRede, 0, 20, 0, 0);
  IniciaAudit(static_cast<int32_t>(kNumeroRede));
  GravaAudit(0, 5, "Teste");
  CarregaCodigosResposta(kNumeroRede);
  for (const char* codigo : {"00", "05", "Default", ""}) {
    char texto[kTamTextoResposta + 1] = {};
    ObtemTextoCodigoResposta('1', codigo, texto);
    ObtemTextoCodigoResposta('2', codigo, texto);
  }
  IniciaChaves(kNumeroRede);
  char campo[kTamCampoChavePdv + 1] = {};
  MontaCampoChavePdv(fuzz::kEmpresa, "PDV00001", campo);
  fuzz::ConfereImprimivel(std::string_view(campo, kTamCampoChavePdv));
  EspelhoHabilitado(0, static_cast<int>(kNumeroRede));

  // zorkap's own settings, read as its start reads them and used as its main loop and its
  // sweep use them: the hour stays a NUL-ended text of at most 6 characters.
  LeConfiguracaoModulo(ctx);
  if (strnlen(ctx.horaTransicao, sizeof ctx.horaTransicao) >= sizeof ctx.horaTransicao) __builtin_trap();
  EnviosDesfazimento(ctx);
  ctx.varredura.ladoTransicao = 0;
  VerificaHoraTransicao(ctx);
  VerificaHoraTransicao(ctx);

  LimpaPendentes(ctx);
  if (!CriaTabEmpresasAbertas(ctx)) std::abort();
  fuzz::Envia(ctx, abre);
  fuzz::Envia(ctx, acumulo);
  inst.Esvazia();
  LimpaPendentes(ctx);

  const std::string raizPacote = Lib::LerRaizPathZorev(kExecutavel);
  Lib::ZorevMultiEmpresa(raizPacote);
  Lib::PermiteDuplicidadeEstabelecimento(raizPacote);
  std::vector<std::string> empresas;
  Lib::LerEmpresas(raizPacote, empresas);
  for (const std::string& e : empresas) {
    if (e.size() != 8) __builtin_trap();
    fuzz::ConfereImprimivel(e);
  }
  return 0;
}
