// Dispatch of PDV messages and the fixed answers of the spine.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "basico/audit.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "module/codresposta.h"
#include "module/kap.h"
#include "module/pdvmsg.h"
#include "module/recibo.h"
#include "platform/clock.h"

namespace {

// True when an item of the request's data area, after the header, begins with tag
// (case-insensitive).
bool TemItem(const ContextoModulo& ctx, const char* tag) {
  const uint8_t* dados = ctx.requisicao + pdvmsg::kTamanhoCabecalho;
  return ProcuraTagMsg(tag, dados, ctx.requisicao, ctx.tamanhoRequisicao) != nullptr;
}

}  // namespace

// If formatting fails, the previous dataModulo stays.
void AtualizaDataModulo(ContextoModulo& ctx) {
  std::tm agora{};
  const std::time_t t = plat::TimeNow();
  KS_LocalTime(&t, &agora);
  char texto[16];
  if (KS_StrFTime(texto, sizeof texto, "%m/%d/%y", &agora) != nullptr) {
    std::memcpy(ctx.dataModulo, texto, 8);
    ctx.dataModulo[8] = '\0';
  }
}

// Copies the request header, sets the answer type, then writes a 'D' block whose length byte
// counts the 'D' and the text, followed by the generic service block. The data length goes into
// the header. For example, "Servico indisp." (15 characters) gives p[0] = 16 and data = 17 + h.
uint16_t MontaRespostaCabecalho(uint8_t* r, const uint8_t* cabecalho, uint8_t codigo, const char* texto,
                                const char* codigo2) {
  std::memcpy(r, cabecalho, pdvmsg::kTamanhoCabecalho);
  r[pdvmsg::kTipo] = codigo;
  size_t n = std::strlen(texto);
  // 254 + 1 = 255 is the largest value the length byte holds.
  if (n > 254) n = 254;  // one length byte
  uint8_t* p = r + pdvmsg::kTamanhoCabecalho;
  p[0] = static_cast<uint8_t>(n + 1);
  p[1] = 'D';
  std::memcpy(p + 2, texto, n);
  const size_t h = MontaBlocoServicoGenerico(p + 2 + n, codigo2);
  const uint16_t dados = static_cast<uint16_t>(n + 2 + h);
  pdvmsg::GravaU16(r + pdvmsg::kTamanhoDados, dados);
  return static_cast<uint16_t>(dados + pdvmsg::kTamanhoCabecalho);
}

void MontaRespostaPdv(ContextoModulo& ctx, uint8_t codigo, const char* texto, const char* codigo2,
                      uint16_t* tamanho) {
  *tamanho = MontaRespostaCabecalho(ctx.resposta, ctx.requisicao, codigo, texto, codigo2);
}

// Logs a disk-write failure to the audit file and the monitor. Returns 0, meaning no answer, when
// the lost message is shorter than a header or is a company-control message. Otherwise it builds a
// "Servico indisp." answer at destino from the lost message's header.
uint16_t RespostaFalhaGravacao(const uint8_t* perdida, uint16_t len, KS_ErrorCode erro, uint8_t* destino) {
  char texto[64];
  const int n = std::snprintf(texto, sizeof texto, "Erro na gravacao em disco - Erro: %d", static_cast<int>(erro));
  // A negative snprintf result is logged as length 0.
  GravaAudit(0, static_cast<uint16_t>(n > 0 ? n : 0), texto);
  GravaMsgMonitor(texto);
  if (len < pdvmsg::kTamanhoCabecalho || perdida[pdvmsg::kFuncao] == kFuncControleEmpresa) return 0;
  return MontaRespostaCabecalho(destino, perdida, kRespServicoIndisp, "Servico indisp.", "S0");
}

void RespondePdv(ContextoModulo& ctx, uint8_t codigo, const char* texto, const char* codigo2) {
  uint16_t tamanho = 0;
  MontaRespostaPdv(ctx, codigo, texto, codigo2, &tamanho);
  EnviaMsgPdv(ctx.resposta, tamanho);
}

// Builds and sends a company-control message: function, company code, and 4 data bytes "3y2;". The
// other bytes are left as KS_Malloc returns them.
void EnviaControleEmpresa(const char* codigoEmpresa) {
  constexpr size_t kTamanhoControle = 47;
  auto* msg = static_cast<uint8_t*>(KS_Malloc(kTamanhoControle));
  if (msg == nullptr) return;
  msg[pdvmsg::kFuncao] = kFuncControleEmpresa;
  std::memcpy(msg + pdvmsg::kEmpresa, codigoEmpresa, pdvmsg::kTamanhoEmpresa);
  pdvmsg::GravaU16(msg + pdvmsg::kTamanhoDados, 4);
  std::memcpy(msg + pdvmsg::kTamanhoCabecalho, "3y2;", 4);
  // The sent length is fixed at 34, not taken from the data-length field.
  EnviaMsgPdv(msg, 34);
  KS_Free(msg);
}

// Walks the NUL-separated items from inicio up to the header plus the declared data length.
// Returns a pointer just past the tag when an item begins with it. For example, with items
// "ABC\0XYZ1\0" and tag "xyz", it returns a pointer to "1".
const char* ProcuraTagMsg(const char* tag, const uint8_t* inicio, const uint8_t* msg, uint16_t len) {
  if (len < pdvmsg::kTamanhoCabecalho) return nullptr;
  size_t fimDados = pdvmsg::kTamanhoCabecalho + pdvmsg::LeU16(msg + pdvmsg::kTamanhoDados);
  if (fimDados > len) fimDados = len;  // never past what was received
  const uint8_t* fim = msg + fimDados;
  const size_t n = std::strlen(tag);
  // p >= msg rejects an inicio before the message. The walk ends at the last NUL, so an
  // unterminated last item is checked but nothing beyond it.
  for (const uint8_t* p = inicio; p >= msg && p < fim;) {
    const size_t resta = static_cast<size_t>(fim - p);
    if (n <= resta && KS_MemICmp(p, tag, n) == 0) return reinterpret_cast<const char*>(p + n);
    const void* nul = std::memchr(p, '\0', resta);
    if (nul == nullptr) break;
    p = static_cast<const uint8_t*>(nul) + 1;
  }
  return nullptr;
}

void RespondeTrnInvalida(ContextoModulo& ctx) { RespondePdv(ctx, kRespRecusada, "Transacao invalida", "S4"); }

// kFuncFechaSemResposta reaches this too but gets no answer.
void FechaTerminal(ContextoModulo& ctx) {
  if (ctx.requisicao[pdvmsg::kFuncao] == kFuncFechaTerminal) {
    RespondePdv(ctx, kRespOk, "Terminal Fechado", "00");
  }
}

// A company that is not open goes through AbrePdv, which loads or opens it and sends the control
// message itself. A failure is answered only for kFuncAbreTerminal. A load request is never
// answered here.
void AbreTerminal(ContextoModulo& ctx) {
  const uint8_t funcao = ctx.requisicao[pdvmsg::kFuncao];
  char codigo[pdvmsg::kTamanhoEmpresa + 1] = {};
  std::memcpy(codigo, ctx.requisicao + pdvmsg::kEmpresa, pdvmsg::kTamanhoEmpresa);
  int indice = -1;
  const int situacao = ProcuraEmpresa(ctx, codigo, &indice);
  const bool jaAberta = situacao == 1;
  if (!jaAberta && !AbrePdv(ctx, &indice)) {
    if (funcao == kFuncAbreTerminal) RespondePdv(ctx, kRespRecusada, "Nao existe conf.", "S5");
    return;
  }
  TornaEmpresaAtual(ctx, indice);
  if (funcao == kFuncCarga) {
    // A control message is resent only for an already open company whose request carries
    // "SolicitaCarga".
    if (jaAberta && TemItem(ctx, "SolicitaCarga")) EnviaControleEmpresa(codigo);
    return;
  }
  RespondeTerminalAberto(ctx, indice);
}

void TrataSolicitacaoPdv(ContextoModulo& ctx) {
  char pdv[pdvmsg::kTamanhoPdv + 1] = {};
  char empresa[pdvmsg::kTamanhoEmpresa + 1] = {};
  std::memcpy(pdv, ctx.requisicao + pdvmsg::kPdv, pdvmsg::kTamanhoPdv);
  std::memcpy(empresa, ctx.requisicao + pdvmsg::kEmpresa, pdvmsg::kTamanhoEmpresa);
  int indice = -1;
  // A pending request of this PDV and company whose kind is not 1 refuses the new request.
  if (ProcuraPendente(ctx, 1, pdv, empresa, &indice) && TipoRequisicaoPendente(ctx, indice) != 1) {
    RespondePdv(ctx, kRespRecusada, "Trn em andamento", "V7");
    return;
  }
  switch (ctx.requisicao[pdvmsg::kFuncao]) {
    case kFuncAbreTerminal:
    case kFuncCarga:
      AbreTerminal(ctx);
      break;
    case kFuncFechaTerminal:
    case kFuncFechaSemResposta:
      FechaTerminal(ctx);
      break;
    case kFuncTransacao:
      TrataTransacao(ctx);
      break;
    default:
      RespondeTrnInvalida(ctx);
      break;
  }
}

// The buffer is zeroed before the copy, so bytes past len read as 0. The log record, transaction
// data and current company are cleared before every dispatch.
void TrataMsgPdv(ContextoModulo& ctx, const uint8_t* msg, uint16_t len) {
  if (len > kTamanhoMsgPdv) len = kTamanhoMsgPdv;
  std::memset(ctx.requisicao, 0, sizeof ctx.requisicao);
  std::memcpy(ctx.requisicao, msg, len);
  ctx.tamanhoRequisicao = len;
  AtualizaDataModulo(ctx);
  std::memset(&ctx.registro, 0, sizeof ctx.registro);
  LimpaDadosTransacao(ctx);
  LimpaEmpresaAtual(ctx);

  // A message shorter than its header has no type to dispatch on.
  const uint8_t tipo = len > pdvmsg::kTipo ? ctx.requisicao[pdvmsg::kTipo] : 0;
  // A message shorter than the header dispatches as 0 and is reported as a consistency error.
  switch (len >= pdvmsg::kTamanhoCabecalho ? tipo : 0) {
    case kMsgSolicitacao:
      TrataSolicitacaoPdv(ctx);
      break;
    case kMsgDesfazimento:
      TrataTrnDesfazimento(ctx);
      break;
    case kMsgConfirmacao:
      TrataConfirmacao(ctx);
      break;
    case kMsgNaoConfirmacao:
      TrataNaoConfirmacao(ctx);
      break;
    case kMsgConfirmaLocal:
      ConfirmaPendenteLocal(ctx);
      break;
    case kMsgCancelaLocal:
      CancelaPendenteLocal(ctx);
      break;
    default:
      MostraErroConsistencia("MSG PDV ERRADO", len, ctx.requisicao);
      break;
  }
}
