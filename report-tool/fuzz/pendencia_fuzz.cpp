// RKAP's pending settlement as a fuzz target: whatever aplic.win/ParamRel.cfg, the day's log
// file and the switch's reply hold, RKAP reads its address, re-reads the chosen record,
// sends a request of its fixed shape and reads the reply's first block inside the bytes it
// received.
//
// One input is three logical files cut at fuzz::kSeparador: ParamRel.cfg, the log file, then
// the switch's side: byte 0 a set of switches (bit 0 cancel rather than confirm, bit 1 the
// link refuses the connection, bit 2 the receive fails, bit 3 nothing comes back), bytes 1-2
// the record index (u16 LE), bytes 3-4 the reply's result code, bytes 5-9 the listed day
// ("DD/MM"), then the reply's bytes. The switch's client library is stood in for: its
// connect, send and receive answer from the input.
//
// CI runs it through pendencia_replay.cpp over the seeds in sementes/pendencia and their
// mutations; with clang and ZOREV_FUZZ it is also the libFuzzer target pendencia_fuzz.
#include "report-tool/fuzz/pendencia_fuzz.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "forms/mensagens.h"
#include "module/fuzz/sementes.h"
#include "platform/paths.h"
#include "report-tool/pendencia/parametros.h"
#include "report-tool/pendencia/pendencia.h"

namespace {

constexpr char kParamRel[] = "/rkap/aplic.win/ParamRel.cfg";
constexpr char kArquivoLog[] = "/rkap/log/LOG_0305.kap";
constexpr uint8_t kCancela = 0x01;
constexpr uint8_t kRecusaConexao = 0x02;
constexpr uint8_t kFalhaRecepcao = 0x04;
constexpr uint8_t kSemResposta = 0x08;
constexpr size_t kControle = 10;

struct Ambiente {
  fuzz::RaizTemporaria raiz;
  forms::MensagensRoteiro mensagens;

  Ambiente() { plat::SetDriveRoot(raiz.raiz()); }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

// The switch's client library, answering from the input; it checks what RKAP sends.
class EnlaceFuzz : public rkap::EnlaceZorev {
 public:
  EnlaceFuzz(uint8_t bits, uint16_t resultado, std::string_view resposta)
      : bits_(bits), resultado_(resultado), resposta_(resposta) {}

  int32_t ConectaZorev(const char* endereco, const char* terminal, uint16_t, uint16_t) override {
    if (std::strlen(endereco) > rkap::kMaxEnderecoLido || std::strlen(terminal) > 9) __builtin_trap();
    return bits_ & kRecusaConexao ? -5 : 0;
  }
  int32_t EnviaFimTrnZorevZ(uint16_t codigo, int32_t, uint16_t, const char* corpo, uint16_t tamanho,
                            const char* empresa) override {
    if ((codigo != rkap::kFuncaoConfirmaLocal && codigo != rkap::kFuncaoCancelaLocal) ||
        tamanho != rkap::kTamMensagemPendencia || std::strlen(empresa) > 9) {
      __builtin_trap();
    }
    volatile char soma = 0;  // the whole body must be readable
    for (uint16_t i = 0; i < tamanho; ++i) soma = static_cast<char>(soma + corpo[i]);
    return tamanho;
  }
  int32_t RecebeTrnZorev(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia) override {
    if (bits_ & kFalhaRecepcao) return -7;
    if (bits_ & kSemResposta) return 0;
    const size_t n = std::min(resposta_.size(), static_cast<size_t>(tamanho));
    std::memcpy(buffer, resposta_.data(), n);
    *resultado = resultado_;
    ++*sequencia;
    return static_cast<int32_t>(n);
  }
  void DisconectaZorev() override {}

 private:
  uint8_t bits_;
  uint16_t resultado_;
  std::string_view resposta_;
};

// A reply whose first block ('D' or 'A', its length byte counting itself) lies whole within
// the bytes received.
bool BlocoInteiro(std::string_view r) {
  r = r.substr(0, rkap::kTamBufferRecepcao);
  if (r.size() < 2 || r[0] == 0 || (r[1] != 'D' && r[1] != 'A')) return false;
  return static_cast<uint8_t>(r[0]) - 1u <= r.size() - 2;
}

class JanelaFuzz : public rkap::AmbienteJanela {
 public:
  void Espera(uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  const std::vector<std::string> p = fuzz::Partes(data, size, 3);
  a.raiz.Grava(kParamRel, p[0]);
  a.raiz.Grava(kArquivoLog, p[1]);
  a.mensagens.mostradas.clear();
  const std::string& s = p[2];
  const uint8_t bits = fuzz::Byte(s, 0);
  const long indice = fuzz::Byte(s, 1) | fuzz::Byte(s, 2) << 8;
  const uint16_t resultado = static_cast<uint16_t>(fuzz::Byte(s, 3) | fuzz::Byte(s, 4) << 8);
  const std::string dia = s.substr(std::min<size_t>(5, s.size()), 5);
  const std::string_view resposta = std::string_view(s).substr(std::min(kControle, s.size()));

  rkap::ParametrosComunicacao parametros;
  std::string endereco;
  if (rkap::LeParamRel(kParamRel, endereco) == rkap::CargaParamRel::Lido &&
      endereco.size() > rkap::kMaxEnderecoLido) {
    __builtin_trap();
  }
  rkap::Carrega_parametros(kParamRel, parametros);

  RegistroLog registro;
  if (!rkap::LeRegistroPendente(kArquivoLog, indice, registro)) return 0;
  EnlaceFuzz enlace(bits, resultado, resposta);
  JanelaFuzz janela;
  rkap::SessaoPendencia sessao(enlace, janela);
  // The three steps of monta_envia_arquivo_pendente, with the reply's reading checked between.
  rkap::PedidoPendencia pedido = sessao.PreparaPedido(registro, (bits & kCancela) != 0, dia, parametros);
  const rkap::ResultadoTroca troca = sessao.Troca(pedido);
  if (sessao.AnalisaResposta() != BlocoInteiro(sessao.bytesRecebidos() > 0 ? resposta : std::string_view())) {
    __builtin_trap();
  }
  fuzz::ConfereImprimivel(sessao.TextoResposta());
  sessao.MostraResultado(troca, pedido);
  return 0;
}
