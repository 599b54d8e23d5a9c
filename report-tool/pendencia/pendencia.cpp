/*
 * Settles one pending log record with the switch. LeRegistroPendente re-reads the record and
 * PreparaPedido builds the 12-byte request from it. Troca connects, sends, waits and receives
 * through the EnlaceZorev link, and MostraResultado parses the answer and shows it. The session
 * keeps the receive buffer, the parsed 'D' or 'A' text and the sequence word between these steps,
 * so they must run in that order. Each request wipes what the previous answer left, and the link
 * is closed after every exchange.
 */
#include "report-tool/pendencia/pendencia.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string.h>

#include "basico/memtext.h"
#include "forms/mensagens.h"
#include "platform/files.h"
#include "report-tool/core/decodificacao.h"
#include "report-tool/core/listagem.h"

namespace rkap {
namespace {

constexpr char kStatusPendente[] = "PENDENTE";

// A text field of the record as the request passes it: up to a NUL, at most largura bytes.
std::string CampoTexto(const char* campo, size_t largura) { return std::string(campo, strnlen(campo, largura)); }

void MensagemErro(const std::string& texto) { forms::MostraMensagem(kTituloPrograma, texto, forms::Icone::Erro); }

}  // namespace

bool LinhaPendente(int tipoRelatorio, std::string_view status) {
  // Only the first 8 characters of the status are compared, so a cell that starts with PENDENTE
  // and has more after it also counts.
  return tipoRelatorio == kRelatorioPendencias && status.substr(0, 8) == kStatusPendente;
}

std::array<char, kTamMensagemPendencia> MontaMensagemPendencia(std::string_view dataListagem,
                                                               const RegistroLog& registro) {
  std::array<char, kTamMensagemPendencia> m;
  m.fill(' ');
  // "DD/MM": the month (characters 4-5), then the day (1-2).
  const size_t origem[4] = {3, 4, 0, 1};
  for (size_t i = 0; i < 4; ++i) {
    // "05/03" yields "0305"; a shorter date leaves the missing positions blank.
    if (origem[i] < dataListagem.size()) m[i] = dataListagem[origem[i]];
  }
  const std::string nsu = CampoTexto(registro.nsu, 6);
  // The NSU goes into bytes 4-9; an NSU field shorter than 6 leaves the rest of them blank.
  std::copy(nsu.begin(), nsu.end(), m.begin() + 4);
  char codigo[3] = {};  // from 100 on the code is followed by a NUL
  MontaCodigoAlfa(registro.rede, codigo);
  m[10] = codigo[0];
  m[11] = codigo[1];
  return m;
}

bool LeRegistroPendente(const std::string& arquivo, long indice, RegistroLog& registro) {
  std::memset(&registro, 0, sizeof registro);
  // FileOpen opens regular files only, without waiting on a FIFO or a device.
  plat::File* f = plat::FileOpen(arquivo.c_str(), plat::kAccessRead, plat::kShareAll, plat::Creation::OpenExisting, 0);
  if (!f) {
    MensagemErro("Erro na atualização do arquivo.");
    return false;
  }
  // Record 0 is the file's header and is never listed.
  bool ok = indice >= 1 && indice <= std::numeric_limits<int64_t>::max() / static_cast<int64_t>(kTamRegistroLog);
  uint32_t lidos = 0;
  ok = ok && plat::FileSeek(f, static_cast<int64_t>(indice) * static_cast<int64_t>(kTamRegistroLog), 0, nullptr) &&
       plat::FileRead(f, &registro, sizeof registro, &lidos) && lidos == sizeof registro;
  plat::FileClose(f);
  if (!ok) {
    // The partly read record is wiped so no caller sees half a record.
    explicit_bzero(&registro, sizeof registro);
    MensagemErro("Ocorreu algum erro na leitura do arquivo.");
    return false;
  }
  // The listing shows the PDV id and the NSU plain; the request carries them the same way.
  DesembaralhaRegistroLido(registro);
  return true;
}

void SessaoPendencia::Desconecta() {
  conectado_ = false;
  enlace_.DisconectaZorev();
}

bool SessaoPendencia::ConectaTcp(const ParametrosComunicacao& parametros, const std::string& terminal) {
  // Only the first letter is checked; an empty or never-loaded type returns false without calling
  // the link.
  if (parametros.tipoComunicacao.empty() || parametros.tipoComunicacao[0] != 'T') return false;
  bytesRecebidos_ = 0;
  if (enlace_.ConectaZorev(parametros.endereco.c_str(), terminal.c_str(), kServicoConexao, kInstanciaConexao) != 0) {
    return false;
  }
  conectado_ = true;
  return true;
}

int SessaoPendencia::EnviaRecebeFimTrn(uint16_t codigo, int32_t tipo, const char* corpo, const std::string& empresa) {
  bytesRecebidos_ = 0;
  // The sequence word stored by the previous receive goes out with this request.
  if (enlace_.EnviaFimTrnZorevZ(codigo, tipo, sequencia_, corpo, kTamMensagemPendencia, empresa.c_str()) < 0) {
    Desconecta();
    return -1;
  }
  ambiente_.ProcessaMensagens();
  ambiente_.Espera(kEsperaRespostaMs);
  // The receive overwrites resultado_ and sequencia_ with the answer's words.
  const int32_t r = enlace_.RecebeTrnZorev(buffer_.data(), kTamBufferRecepcao, &resultado_, &sequencia_);
  // One exchange per connection: the next request connects again, so this one closes.
  Desconecta();
  if (r < 0) return r;
  // Nothing received is reported as 1, not as a byte count. bytesRecebidos_ stays 0, so
  // MostraResultado parses nothing and shows no error.
  if (r == 0) return 1;
  bytesRecebidos_ = std::min<int32_t>(r, kTamBufferRecepcao);
  return bytesRecebidos_;
}

bool SessaoPendencia::AnalisaResposta() {
  tipoAnalisado_ = 0;
  // A block needs at least a length byte and a type byte.
  if (bytesRecebidos_ < 2) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(buffer_.data());
  const size_t comprimento = b[0];  // data length + 1
  if (comprimento == 0) return false;
  const size_t n = comprimento - 1;
  // A block that claims more than came is no answer.
  if (n > static_cast<size_t>(bytesRecebidos_) - 2) return false;
  // Text longer than 99 bytes is cut so the NUL always fits in the 100-byte array.
  const size_t copia = std::min(n, kTamTextoResposta - 1);
  if (b[1] == 'D') {
    std::memcpy(textoD_.data(), b + 2, copia);
    textoD_[copia] = '\0';
    tamTextoD_ = copia;
  } else if (b[1] == 'A') {
    std::memcpy(textoA_.data(), b + 2, copia);
    textoA_[copia] = '\0';
    tamTextoA_ = copia;
  } else {
    return false;
  }
  tipoAnalisado_ = static_cast<char>(b[1]);
  return true;
}

std::string SessaoPendencia::TextoResposta() const {
  if (tipoAnalisado_ == 'D') return TextoImprimivel(reinterpret_cast<const uint8_t*>(textoD_.data()), tamTextoD_);
  if (tipoAnalisado_ == 'A') return TextoImprimivel(reinterpret_cast<const uint8_t*>(textoA_.data()), tamTextoA_);
  return {};
}

bool SessaoPendencia::monta_envia_arquivo_pendente(const RegistroLog& registro, bool cancela,
                                                   std::string_view dataListagem,
                                                   const ParametrosComunicacao& parametros) {
  PedidoPendencia pedido = PreparaPedido(registro, cancela, dataListagem, parametros);
  const ResultadoTroca troca = Troca(pedido);
  return MostraResultado(troca, pedido);
}

PedidoPendencia SessaoPendencia::PreparaPedido(const RegistroLog& registro, bool cancela,
                                               std::string_view dataListagem,
                                               const ParametrosComunicacao& parametros) {
  ambiente_.ProcessaMensagens();
  conectado_ = false;
  // Nothing of an earlier answer may show for this one.
  explicit_bzero(buffer_.data(), buffer_.size());
  textoD_.fill('\0');
  textoA_.fill('\0');
  tamTextoD_ = tamTextoA_ = 0;
  tipoAnalisado_ = 0;
  bytesRecebidos_ = 0;

  PedidoPendencia pedido;
  pedido.terminal = CampoTexto(registro.identPdv, 9);
  // Cancel sends function 135; confirm sends 134.
  pedido.codigo = cancela ? kFuncaoCancelaLocal : kFuncaoConfirmaLocal;
  pedido.tipo = registro.tipo;
  pedido.empresa = CampoTexto(registro.empresa, 9);
  pedido.corpo = MontaMensagemPendencia(dataListagem, registro);
  pedido.parametros = parametros;
  ambiente_.CursorOcupado(true);
  return pedido;
}

ResultadoTroca SessaoPendencia::Troca(const PedidoPendencia& pedido) {
  // A failed connect returns conectou false and resultado 0, and nothing is sent.
  if (!ConectaTcp(pedido.parametros, pedido.terminal)) return {};
  return {true, EnviaRecebeFimTrn(pedido.codigo, pedido.tipo, pedido.corpo.data(), pedido.empresa)};
}

bool SessaoPendencia::MostraResultado(const ResultadoTroca& troca, PedidoPendencia& pedido) {
  // The request bytes are wiped on every path, before any message box opens.
  explicit_bzero(pedido.corpo.data(), pedido.corpo.size());
  ambiente_.CursorOcupado(false);
  if (!troca.conectou) {
    const std::string& endereco = pedido.parametros.endereco;
    MensagemErro("Não conseguiu conexão com o Zorev. IP:" +
                 TextoImprimivel(reinterpret_cast<const uint8_t*>(endereco.data()),
                                 std::min<size_t>(endereco.size(), 20)));
    return false;
  }
  // Send and receive failures give a result below 1, yet a connected exchange still returns true
  // so the caller relists.
  if (troca.resultado < 1) MensagemErro("Não comunicou com o Zorev");
  if (bytesRecebidos_ > 0 && AnalisaResposta()) {
    if (resultado_ != 0) {
      MensagemErro("Transação Rejeitada");
      forms::MostraMensagem("Mensagem", TextoResposta(), forms::Icone::Erro);
    } else {
      forms::MostraMensagem("Mensagem", TextoResposta(), forms::Icone::Aviso);
    }
  }
  explicit_bzero(buffer_.data(), buffer_.size());
  return true;
}

}  // namespace rkap
