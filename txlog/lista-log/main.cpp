// lista-log: prints one day's transaction-log records decoded, one line each, for an operator
// or a demo. Usage: lista-log MMDD [COMPANY]
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "basico/legivel.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

const char* NomeEstado(uint8_t e) {
  switch (e) {
    case kEstadoAguardaHost: return "aguarda host";
    case kEstadoAguardaConfirmacao: return "aguarda confirmacao";
    case kEstadoFinal: return "final";
    case kEstadoDesfeitoTempo: return "desfeita (tempo)";
    case kEstadoDesfeitoPdv: return "desfeita (PDV)";
    case kEstadoConfirmadoLocal: return "confirmada local";
    case kEstadoCanceladoLocal: return "cancelada local";
    default: return "?";
  }
}

const char* NomeTipo(uint8_t t) {
  switch (t) {
    case kTipoCadastroConsumidor: return "cadastro";
    case kTipoAcumuloPontos: return "acumulo";
    case kTipoEstornoPontos: return "estorno";
    case kTipoResgatePontos: return "resgate";
    default: return "?";
  }
}

// A text field of the record, bounded by its width whether or not it is terminated. Its bytes
// came from a terminal or the host: control bytes are shown as '?'.
std::string Texto(const char* campo, size_t largura) { return TextoLegivel({campo, strnlen(campo, largura)}); }

// An argument as a message quotes it: at most 20 bytes.
constexpr size_t kMaxCitacao = 20;
constexpr size_t kTamEmpresa = 8;  // a company code's width in the log and its folder name

int Uso(const std::string& erro) {
  std::fprintf(stderr, "lista-log: %s (see --help)\n", erro.c_str());
  return 2;
}

// Four digits naming a day of the year the log search gives them: this one, or last year
// for a month later than this one (so 0229 only where that year has it).
bool MesDiaValido(const char* mmdd) {
  if (std::strlen(mmdd) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (mmdd[i] < '0' || mmdd[i] > '9') return false;
  }
  const int mes = (mmdd[0] - '0') * 10 + (mmdd[1] - '0');
  const int dia = (mmdd[2] - '0') * 10 + (mmdd[3] - '0');
  if (mes < 1 || mes > 12 || dia < 1) return false;
  const std::time_t agora = std::time(nullptr);
  std::tm hoje{};
  localtime_r(&agora, &hoje);
  const int ano = hoje.tm_year + 1900 - (mes > hoje.tm_mon + 1 ? 1 : 0);
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  static constexpr int kDiasMes[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return dia <= kDiasMes[mes - 1] + (mes == 2 && bissexto ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("Usage: lista-log MMDD [COMPANY]\n"
                "Prints the records of that day's KAP transaction log (all companies when none\n"
                "is given) under the drive root ($ZOREV_DRIVE), one line each. A company picks\n"
                "its own log where the configuration keeps one per company (ConfLog.ini TipoLog\n"
                "3 or 4); its code has at most 8 characters. Exit status: 0 listed, 1 no log for\n"
                "that day or company or no log defined, 2 usage.\n");
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return Uso(std::string("unknown option \"") + Citacao(argv[i], kMaxCitacao) + "\"");
  }
  if (argc < 2 || argc > 3) return Uso(argc < 2 ? "a day is needed" : "too many arguments");
  if (!MesDiaValido(argv[1])) {
    std::fprintf(stderr,
                 "lista-log: invalid date \"%s\": MMDD is a month and a day of it, this year's or, for a later "
                 "month, last year's (see --help)\n",
                 Citacao(argv[1], kMaxCitacao).c_str());
    return 2;
  }
  const char* empresa = argc == 3 ? argv[2] : nullptr;
  if (empresa && std::strlen(empresa) > kTamEmpresa) {
    return Uso(std::string("company code \"") + Citacao(empresa, kMaxCitacao) + "\" is longer than 8 characters");
  }
  DefineLogSomenteLeitura(1);  // a listing leaves no trace: no monitor message, no folder
  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0) != 0) {
    std::fprintf(stderr, "lista-log: the log is not defined (ConfLog.ini)\n");
    return 1;
  }
  if (empresa && TipoLogDefinido() != 3 && TipoLogDefinido() != 4) {
    std::fprintf(stderr, "lista-log: one log holds every company here (TipoLog %d): company %s ignored, every "
                 "record listed\n", TipoLogDefinido(), Citacao(empresa, kMaxCitacao).c_str());
    empresa = nullptr;
  }
  ProcuraLog* procura = nullptr;
  const int rc = IniciaProcuraRegistroLog(&procura, empresa, argv[1], 0);
  if (rc != 0 && empresa && FaltaPastaEmpresaLog(empresa, argv[1])) {
    std::printf("No log for company \"%s\": it has no log folder\n", Citacao(empresa, kMaxCitacao).c_str());
    return 1;
  }
  if (rc != 0 && empresa) {
    std::printf("No log for %s of company %s (%d)\n", argv[1], Citacao(empresa, kMaxCitacao).c_str(), rc);
    return 1;
  }
  if (rc != 0) {
    std::printf("No log for %s (%d)\n", argv[1], rc);
    return 1;
  }
  std::printf("%-6s %-8s %-8s %-9s %-20s %12s %-3s %-4s %s\n", "NSU", "PDV", "EMPRESA", "TIPO", "ESTADO", "VALOR",
              "RSP", "MMDD", "HORA");
  RegistroLog r{};
  static const RegistroLog kVazio{};
  int n = 0;
  int vazios = 0;
  while (LeProcuraRegistroLog(procura, &r, nullptr) == kProcuraLido) {
    // A slot of zeros holds no record: a file a power cut left longer than its data ends so.
    if (std::memcmp(&r, &kVazio, sizeof r) == 0) {
      ++vazios;
      continue;
    }
    std::printf("%-6s %-8s %-8s %-9s %-20s %12s %-3s %-4s %s\n", Texto(r.nsu, 6).c_str(),
                Texto(r.identPdv, 8).c_str(), Texto(r.empresa, 8).c_str(), NomeTipo(r.tipo), NomeEstado(r.estado),
                Texto(r.valor, 12).c_str(), Texto(r.codResposta, 3).c_str(), Texto(r.mmdd, 4).c_str(),
                Texto(r.hora, 6).c_str());
    ++n;
  }
  FimProcuraRegistroLog(&procura);
  std::printf("%d record(s)\n", n);
  if (vazios > 0) std::printf("%d empty slot(s) skipped\n", vazios);
  return 0;
}
