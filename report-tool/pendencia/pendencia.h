// RKAP's pending maintenance without the windows: the record re-read from its log file, the
// request MensagemPendencia, the exchange through the switch's client library and the
// reading of the module's answer. Message boxes go through the forms message service.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report-tool/pendencia/parametros.h"
#include "txlog/registro.h"

namespace rkap {

// The grid row the operator chose, with what the listing kept about it.
struct LinhaSelecionada {
  std::string status;         // status cell (column 2) as shown
  std::string empresa;        // company cell (column 5)
  long indice = -1;           // record index, from the hidden column 10
  std::string arquivoLog;     // system path of the log file this row was read from
  std::string dataListagem;   // the listed day as "DD/MM"
};

inline constexpr uint16_t kFuncaoConfirmaLocal = 134;
inline constexpr uint16_t kFuncaoCancelaLocal = 135;
inline constexpr size_t kTamMensagemPendencia = 12;
inline constexpr int32_t kTamBufferRecepcao = 11000;
inline constexpr size_t kTamTextoResposta = 100;  // 99 characters and a NUL
inline constexpr uint32_t kEsperaRespostaMs = 3000;
// The two words the connect passes to the client library.
inline constexpr uint16_t kServicoConexao = 768;
inline constexpr uint16_t kInstanciaConexao = 1;

// The four calls into the switch's client library.
class EnlaceZorev {
 public:
  virtual ~EnlaceZorev() = default;
  virtual int32_t ConectaZorev(const char* endereco, const char* terminal, uint16_t servico, uint16_t instancia) = 0;
  virtual int32_t EnviaFimTrnZorevZ(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo,
                                    uint16_t tamanho, const char* empresa) = 0;
  virtual int32_t RecebeTrnZorev(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia) = 0;
  virtual void DisconectaZorev() = 0;
};

// What a request needs of the window around it.
class AmbienteJanela {
 public:
  virtual ~AmbienteJanela() = default;
  virtual void ProcessaMensagens() {}          // let pending window messages run
  virtual void Espera(uint32_t ms) = 0;        // the wait before the answer is read
  virtual void CursorOcupado(bool /*ocupado*/) {}  // the hourglass on and off
};

// Only pending rows of the pending-maintenance kind are settled.
bool LinhaPendente(int tipoRelatorio, std::string_view status);

// The 12 bytes: MMDD of the listed day ("DD/MM": characters 4-5, then 1-2), the first 6
// characters of the record's NSU, and its network number as CodigoAlfa. What the date or the
// NSU lacks stays blank.
std::array<char, kTamMensagemPendencia> MontaMensagemPendencia(std::string_view dataListagem,
                                                               const RegistroLog& registro);

// Re-reads record indice of the log file, read-only (RKAP never writes the log), with its
// leading region back to plain bytes. Shows "Ocorreu algum erro na leitura do arquivo." or
// "Erro na atualização do arquivo." and returns false when it cannot.
bool LeRegistroPendente(const std::string& arquivo, long indice, RegistroLog& registro);

// One request as the window prepares it: the exchange needs nothing else.
struct PedidoPendencia {
  std::string terminal;  // the record's PDV id, at most 9 characters
  uint16_t codigo = 0;
  int32_t tipo = 0;
  std::array<char, kTamMensagemPendencia> corpo{};
  std::string empresa;
  ParametrosComunicacao parametros;
};

// How the exchange went: whether it connected, and EnviaRecebeFimTrn's result.
struct ResultadoTroca {
  bool conectou = false;
  int resultado = 0;
};

// The link state of the run and one request at a time.
class SessaoPendencia {
 public:
  SessaoPendencia(EnlaceZorev& enlace, AmbienteJanela& ambiente) : enlace_(enlace), ambiente_(ambiente) {}

  // Connects when the communication type is TCP; false (nothing sent) otherwise.
  bool ConectaTcp(const ParametrosComunicacao& parametros, const std::string& terminal);
  // One send and, after the wait, one receive. Below 1: the exchange failed; 1 when nothing
  // came; otherwise the bytes received. The link is closed afterwards in every case.
  int EnviaRecebeFimTrn(uint16_t codigo, int32_t tipo, const char* corpo, const std::string& empresa);
  // Reads the first block of the answer: true for a 'D' or 'A' block that lies whole within
  // the bytes received (its text, at most 99 characters, is kept).
  bool AnalisaResposta();

  // The whole request for a re-read record: connect, build, send, receive, show. True when
  // the caller must reset the totals and list the day again (false only when the connect
  // failed). It is the three steps below in a row.
  bool monta_envia_arquivo_pendente(const RegistroLog& registro, bool cancela, std::string_view dataListagem,
                                    const ParametrosComunicacao& parametros);

  // On the window's thread: clears what an earlier answer left, builds the request and
  // switches the hourglass on.
  PedidoPendencia PreparaPedido(const RegistroLog& registro, bool cancela, std::string_view dataListagem,
                                const ParametrosComunicacao& parametros);
  // The exchange (connect, send, wait, receive): it waits on the switch for up to about 18 s,
  // so the program runs it off the window's thread. It touches the link and this session only.
  ResultadoTroca Troca(const PedidoPendencia& pedido);
  // Back on the window's thread: the hourglass off, the messages, the request's bytes wiped.
  // True when the caller must reset the totals and list the day again.
  bool MostraResultado(const ResultadoTroca& troca, PedidoPendencia& pedido);

  bool conectado() const { return conectado_; }
  uint16_t sequencia() const { return sequencia_; }
  uint16_t resultado() const { return resultado_; }
  int bytesRecebidos() const { return bytesRecebidos_; }
  // The text of the parsed block ('D' or 'A'), as UTF-8; "" when none.
  std::string TextoResposta() const;

 private:
  void Desconecta();

  EnlaceZorev& enlace_;
  AmbienteJanela& ambiente_;
  bool conectado_ = false;
  uint16_t sequencia_ = 0;
  uint16_t resultado_ = 0;
  int bytesRecebidos_ = 0;
  char tipoAnalisado_ = 0;
  std::array<char, kTamBufferRecepcao> buffer_{};
  std::array<char, kTamTextoResposta> textoD_{};
  size_t tamTextoD_ = 0;
  std::array<char, kTamTextoResposta> textoA_{};
  size_t tamTextoA_ = 0;
};

}  // namespace rkap
