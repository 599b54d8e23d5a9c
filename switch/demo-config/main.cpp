// demo-config: lays out a switch installation under the drive root for a demo or a test:
// the folders zorkap expects and one configured store, EMPR0001.
#include <cstdio>
#include <cstring>
#include <string>

#include "basico/files.h"
#include "basico/ini.h"
#include "basico/legivel.h"
#include "basico/memtext.h"

namespace {

constexpr char kEmpresa[] = "EMPR0001";
constexpr char kCodigoLoja[] = "00001";

void Ajuda() {
  std::printf(
      "Usage: demo-config [--help | -h]\n\n"
      "Writes a demo installation under the drive root ($ZOREV_DRIVE, default /):\n"
      "  /zorev/config/zorevcfg.ini    transition hour, response texts on, several stores\n"
      "  /zorev/config/CodigosResposta.ini\n"
      "  /zorev/config/ConfLog.ini     one log for every store, in /zorev/log\n"
      "  /zorev/config/kap.ini         store %s: establishment and logical terminal\n"
      "  /zorev/config/%s.cnf     its parameter record (30 s host time-out)\n"
      "  /zorev/config/gerpdv.ini      every PDV gets the working key\n"
      "  /zorev/config/comunic.cnf     the store code the report tool shows (%s)\n"
      "and the folders /zorev/tmp, /zorev/log, /zorev/audit, and /zorev/lst and\n"
      "/zorev/aplic.win where the report tool writes its exports and its settings.\n"
      "Exit status 0 when everything was written.\n",
      kEmpresa, kEmpresa, kCodigoLoja);
}

bool Pasta(const char* caminho) {
  if (KS_MkDir(caminho, 1) == KS_OK) return true;
  std::fprintf(stderr, "demo-config: cannot create %s\n", caminho);
  return false;
}

bool Ini(const char* secao, const char* chave, const char* valor, const char* arquivo) {
  if (GravaIniString(secao, chave, valor, arquivo)) return true;
  std::fprintf(stderr, "demo-config: cannot write %s\n", arquivo);
  return false;
}

void PoeU16(uint8_t* p, uint16_t v) { KS_PutU16LE(p, v); }

bool GravaArquivo(const std::string& caminho, const uint8_t* dados, uint32_t tamanho) {
  KS_File* f = nullptr;
  if (KS_FileOpen(&f, caminho.c_str(), KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr) != KS_OK) {
    std::fprintf(stderr, "demo-config: cannot write %s\n", caminho.c_str());
    return false;
  }
  uint32_t escritos = 0;
  const bool ok = KS_FileWrite(&f, &escritos, dados, tamanho) == KS_OK && escritos == tamanho;
  KS_FileClose(&f);
  if (!ok) std::fprintf(stderr, "demo-config: cannot write %s\n", caminho.c_str());
  return ok;
}

// The store file the report tool reads its store code from: a 2-byte header, then 130-byte
// records (u16 type, 128 data bytes); type 5 holds the code as text.
bool GravaComunic() {
  uint8_t comunic[2 + 130] = {};
  PoeU16(comunic + 2, 5);
  std::memcpy(comunic + 4, kCodigoLoja, sizeof kCodigoLoja);
  return GravaArquivo("/zorev/config/comunic.cnf", comunic, sizeof comunic);
}

// The store's parameter record: format value, host time-out, the configuration block the
// terminals receive at open, and the validity rule (30 days).
bool GravaCnf() {
  uint8_t cnf[688] = {};
  PoeU16(cnf + 0, 272);
  PoeU16(cnf + 16, 30);
  const char bloco[] = "LOJA DEMO KAP";
  std::memcpy(cnf + 28, bloco, sizeof bloco - 1);
  std::memcpy(cnf + 88, "030", 3);  // byte 91 stays 0: a rule in days
  return GravaArquivo(std::string("/zorev/config/") + kEmpresa + ".cnf", cnf, sizeof cnf);
}

}  // namespace

int main(int argc, char** argv) {
  const auto ajuda = [](const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; };
  if (argc == 2 && ajuda(argv[1])) {
    Ajuda();
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "demo-config: unknown argument \"%s\": it takes none (see --help)\n",
                 TextoLegivel(argv[ajuda(argv[1]) ? 2 : 1]).c_str());
    return 2;
  }
  const char* cfg = "/zorev/config/zorevcfg.ini";
  const char* kap = "/zorev/config/kap.ini";
  const char* respostas = "/zorev/config/CodigosResposta.ini";
  bool ok = Pasta("/zorev/config") && Pasta("/zorev/tmp") && Pasta("/zorev/log") && Pasta("/zorev/audit") &&
            Pasta("/zorev/lst") && Pasta("/zorev/aplic.win");
  ok = ok && Ini("HoraTransicao", "KAP", "060000", cfg) && Ini("KAP", "RetryDesfazimento", "2", cfg) &&
       Ini("Geral", "HabilitaTratamentoCodigoResposta", "1", cfg);
  // The configuration host lists the registered stores only in a multi-company installation.
  ok = ok && Ini("config", "TipoConfZorev", "multiempresa", cfg);
  ok = ok && Ini("TabRetorno.Zor", "Aprovada", "00;", respostas) &&
       Ini("TabRetorno.Zor", "Negada", "05;51;", respostas);
  ok = ok && Ini("Log", "TipoLog", "1", "/zorev/config/ConfLog.ini");
  ok = ok && Ini("empr0001", "codigoestabelecimento", "12345", kap) &&
       Ini("empr0001", "terminallogico", "00000001", kap) && Ini("empr0001", "coletalocalatendimento", "1", kap) &&
       Ini("empr0001", "coletatelefone", "1", kap);
  ok = ok && Ini("MasterKeyKestrani", "ConfiguraPorTerminal", "0", "/zorev/config/gerpdv.ini");
  ok = ok && GravaCnf() && GravaComunic();
  if (!ok) return 1;
  std::printf("demo configuration written\n");
  return 0;
}
