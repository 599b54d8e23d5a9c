// Runs the request-handler fuzz target without libFuzzer: over requests of every kind, then
// over deterministic mutations of them. Usage: pedido_replay [mutations] (default 20000).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/fuzz/mutacao.h"
#include "module/fuzz/pedido_fuzz.h"
#include "module/pdvmsg.h"

namespace {

using fuzz::Bytes;

// A request of type 0x01 with the data items, each NUL-ended.
Bytes Pedido(uint8_t funcao, const std::vector<std::string>& itens) {
  Bytes m(pdvmsg::kTamanhoCabecalho, 0);
  m[pdvmsg::kTipo] = 0x01;
  m[pdvmsg::kFuncao] = funcao;
  const std::string pdv = "PDV00001", rota = "007", empresa = "EMPR0001";
  std::copy(pdv.begin(), pdv.end(), m.begin() + pdvmsg::kPdv);
  std::copy(rota.begin(), rota.end(), m.begin() + pdvmsg::kDigitosRota);
  std::copy(empresa.begin(), empresa.end(), m.begin() + pdvmsg::kEmpresa);
  for (const std::string& i : itens) {
    m.insert(m.end(), i.begin(), i.end());
    m.push_back(0);
  }
  pdvmsg::GravaU16(&m[pdvmsg::kTamanhoDados], static_cast<uint16_t>(m.size() - pdvmsg::kTamanhoCabecalho));
  return m;
}

std::vector<Bytes> Sementes() {
  const std::string adm = "Adm:12345678;654321;CAIXA 3;x;OPER;";
  const std::string cpf = "12345678901", senha = "ABCDEF0123456789ZZ";
  return {
      Pedido(0x01, {}),
      Pedido(0xF0, {"", adm, "1", "42", cpf, "1187654321"}),
      Pedido(0xF0, {"", adm, "2", "42", cpf, "1187654321", "1500", "2"}),
      Pedido(0xF0, {"", adm, "3", "42", cpf, "150", "1", senha}),
      Pedido(0xF0, {"", adm, "4", "42", cpf, senha, "2", "3", "1234", "10", "5"}),
      Pedido(0xF0, {"", adm, "21"}),
      Pedido(0x03, {"SolicitaCarga"}),
  };
}

}  // namespace

int main(int argc, char** argv) {
  long mutacoes = 20000;
  if (argc > 1) mutacoes = std::strtol(argv[1], nullptr, 10);
  const std::vector<Bytes> sementes = Sementes();
  long n = 0;
  fuzz::Repete(sementes, mutacoes, 4000,
               [&](const uint8_t* d, size_t s) {
                 LLVMFuzzerTestOneInput(d, s);
                 if (++n % 64 == 0) EsvaziaDriverFuzz();
               },
               [](Bytes& b, fuzz::Aleatorio& a) {
                 if (!fuzz::MutaGenerica(b, a, 2000) && !b.empty()) b[a.Ate(b.size())] = 0;  // a NUL
               });
  std::fprintf(stderr, "pedido_replay: %zu seeds, %ld mutations\n", sementes.size(), mutacoes);
  return 0;
}
