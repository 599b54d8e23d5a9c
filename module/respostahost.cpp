// Host reply parsing and the transaction answer.
#include "module/respostahost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "basico/audit.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "module/contexto.h"
#include "module/empresas.h"
#include "module/hostfields.h"
#include "module/pdvmsg.h"
#include "module/pendentes.h"
#include "module/recibo.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr uint8_t kAuditTexto = 0;

// Mandatory fields and their wire widths (bit 11 is 3 packed bytes, bit 41 8 characters).
constexpr int kBitNsu = 11;
constexpr int kBitCodResposta = 39;
constexpr int kBitTerminal = 41;
constexpr int kDigitosNsu = 6;
constexpr size_t kTamTerminal = 8;

// Sub-field tags and the data bytes their handlers read.
constexpr int kTagDisplay = 7;            // bit 48: 20 characters from data byte 7
constexpr size_t kInicioDisplay = 7;
constexpr size_t kTamTextoDisplay = 20;
constexpr int kTagPontos = 26;            // bit 61, tags 26..28: 10 digits in 5 bytes
constexpr int kTagSaldo = 27;
constexpr int kTagResgatados = 28;
constexpr int kDigitosPontos = 10;
constexpr int kTagTextoComprovante = 8;   // bits 62 and 63: the receipt text
constexpr int kTagPrograma = 40;          // bit 63: 12 digits in 6 bytes
constexpr int kDigitosPrograma = 12;

constexpr char kAprovada[] = "Trn Aprovada";
constexpr char kNegada[] = "Trn Negada";

// ---- Response definitions -------------------------------------------------------------
using TrataBit = void (*)(ContextoModulo& ctx, const uint8_t* dados, size_t n);
using TrataRegistro = void (*)(ContextoModulo& ctx);

struct BitResposta {
  uint32_t bit;
  TrataBit trata;  // null: nothing to do
};

constexpr int kMaxBitsResposta = 14;

struct DefRespHost {
  const char* tipo;
  TrataRegistro trata;
  int quantidade;
  BitResposta bits[kMaxBitsResposta];
};

// A failure text composed in the module's text buffer and written to the audit file.
[[gnu::format(printf, 2, 3)]] void Audita(ContextoModulo& ctx, const char* formato, ...) {
  va_list ap;
  va_start(ap, formato);
  const int n = std::vsnprintf(ctx.textoErro, sizeof ctx.textoErro, formato, ap);
  va_end(ap);
  if (n < 0) return;
  GravaAudit(kAuditTexto, static_cast<uint16_t>(KS_StrNLen(ctx.textoErro, sizeof ctx.textoErro)), ctx.textoErro);
}

// A record that could not be written back: the audit text, and the monitor once a minute
// for each code (a failing disk fails every reply alike).
void AuditaFalhaRegravacao(ContextoModulo& ctx, int rc) {
  Audita(ctx, "Erro regrava log = %d", rc);
  GravaMsgMonitorPorMinuto(ctx.textoErro);
}

EstadoRespostaHost& Estado(ContextoModulo& ctx) { return ctx.respostaHostEstado; }

// Packed digits into a record field followed by a terminator when there is room for one.
template <size_t N>
void Desempacota(char (&campo)[N], const uint8_t* dados, int digitos, bool terminador) {
  static_assert(N > 0);
  if (static_cast<size_t>(digitos) > N) return;
  BcdParaAscii(campo, dados, digitos);
  if (terminador && static_cast<size_t>(digitos) < N) campo[digitos] = '\0';
}

// ---- Per-bit handlers (called only with the field's parsed data and length) ---------------
void TrataBit12(ContextoModulo& ctx, const uint8_t* d, size_t n) {
  if (n >= 3) Desempacota(ctx.registro.hora, d, 6, true);
}

void TrataBit13(ContextoModulo& ctx, const uint8_t* d, size_t n) {
  if (n >= 2) Desempacota(ctx.registro.mmdd, d, 4, true);
}

void TrataBit39(ContextoModulo& ctx, const uint8_t* d, size_t n) {
  if (n < 2) return;
  EstadoRespostaHost& e = Estado(ctx);
  std::memcpy(e.codResposta, d, 2);
  e.codResposta[2] = '\0';
  // A record cancelled by its time-out keeps the code it was given then.
  if (ctx.registro.estado != kEstadoDesfeitoTempo) {
    std::memcpy(ctx.registro.codResposta, d, 2);
    ctx.registro.codResposta[2] = '\0';
  }
}

void SubCampo48(ContextoModulo& ctx, int tag, const uint8_t* d, size_t n) {
  if (tag != kTagDisplay || n < kInicioDisplay + kTamTextoDisplay) return;
  EstadoRespostaHost& e = Estado(ctx);
  std::memcpy(e.display, d + kInicioDisplay, kTamTextoDisplay);
  e.display[kTamTextoDisplay] = '\0';
  e.tamDisplay = kTamTextoDisplay;
}

void TrataBit48(ContextoModulo& ctx, const uint8_t* d, size_t n) {
  PercorreSubCampos(ctx, d, n, SubCampo48);
  EstadoRespostaHost& e = Estado(ctx);
  if (e.tamDisplay > 0) return;
  const char* texto = std::strcmp(e.codResposta, "00") == 0 ? kAprovada : kNegada;
  const size_t t = std::strlen(texto);
  std::memcpy(e.display, texto, t + 1);
  e.tamDisplay = static_cast<uint16_t>(t);
}

void SubCampo61(ContextoModulo& ctx, int tag, const uint8_t* d, size_t n) {
  if (n < static_cast<size_t>(kDigitosPontos / 2)) return;
  RegistroLog& r = ctx.registro;
  switch (tag) {
    case kTagPontos: Desempacota(r.valorHost1, d, kDigitosPontos, false); break;
    case kTagSaldo: Desempacota(r.valorHost2, d, kDigitosPontos, false); break;
    case kTagResgatados: Desempacota(r.valorHost3, d, kDigitosPontos, false); break;
    default: break;
  }
}

void TrataBit61(ContextoModulo& ctx, const uint8_t* d, size_t n) { PercorreSubCampos(ctx, d, n, SubCampo61); }

void SubCampo62(ContextoModulo& ctx, int tag, const uint8_t* d, size_t n) {
  if (tag == kTagTextoComprovante) Estado(ctx).textoCliente = TextoHost{d, n};
}

void TrataBit62(ContextoModulo& ctx, const uint8_t* d, size_t n) { PercorreSubCampos(ctx, d, n, SubCampo62); }

void SubCampo63(ContextoModulo& ctx, int tag, const uint8_t* d, size_t n) {
  if (tag == kTagTextoComprovante) {
    Estado(ctx).textoEstabelecimento = TextoHost{d, n};
  } else if (tag == kTagPrograma && n >= static_cast<size_t>(kDigitosPrograma / 2)) {
    Desempacota(ctx.registro.campo63, d, kDigitosPrograma, false);
  }
}

void TrataBit63(ContextoModulo& ctx, const uint8_t* d, size_t n) { PercorreSubCampos(ctx, d, n, SubCampo63); }

void TrataBit127(ContextoModulo& ctx, const uint8_t* d, size_t n) {
  if (n >= 6) Desempacota(ctx.registro.campo127, d, 12, true);
}

constexpr DefRespHost kDefResposta[] = {
    {"0210", TrataResp0200, 14,
     {{1, nullptr}, {3, nullptr}, {7, nullptr}, {11, nullptr}, {12, TrataBit12}, {13, TrataBit13},
      {39, TrataBit39}, {41, nullptr}, {42, nullptr}, {48, TrataBit48}, {61, TrataBit61}, {62, TrataBit62},
      {63, TrataBit63}, {127, TrataBit127}}},
    {"0410", TrataResp0200, 14,
     {{1, nullptr}, {3, nullptr}, {7, nullptr}, {11, nullptr}, {12, TrataBit12}, {13, TrataBit13},
      {39, TrataBit39}, {41, nullptr}, {42, nullptr}, {48, TrataBit48}, {61, TrataBit61}, {62, TrataBit62},
      {63, TrataBit63}, {127, TrataBit127}}},
    {"0430", TrataResp0430, 9,
     {{1, nullptr}, {3, nullptr}, {7, nullptr}, {11, nullptr}, {12, TrataBit12}, {13, TrataBit13},
      {39, TrataBit39}, {41, nullptr}, {42, nullptr}}},
};
constexpr int kQuantidadeDefResposta = sizeof kDefResposta / sizeof kDefResposta[0];

const DefRespHost* DefinicaoAtual(ContextoModulo& ctx) {
  const int i = Estado(ctx).definicao;
  return i >= 0 && i < kQuantidadeDefResposta ? &kDefResposta[i] : nullptr;
}

const uint8_t* Dados(const ContextoModulo& ctx, int bit) { return ctx.respostaHost.dados[bit - 1]; }
uint16_t Tamanho(const ContextoModulo& ctx, int bit) { return ctx.respostaHost.tamanhos[bit - 1]; }

// ---- TrataMsgHost steps ---------------------------------------------------------------------
void LimpaEstadoResposta(ContextoModulo& ctx) {
  Estado(ctx) = EstadoRespostaHost{};
  LimpaRespostaHost(ctx.respostaHost, nullptr);
  LimpaBufferImpressao(ctx);
  LimpaMascaraPdv();
}

// An unknown type: console report with the 4 type characters, then the message (its last
// byte left out, control bytes dropped) spooled for the monitor.
void RelataTipoIndefinido(ContextoModulo& ctx, const char* tipo, uint16_t tamanho) {
  MostraErroConsistencia("COD.RESPOSTA INDEFINIDO", 4, tipo);
  char texto[sizeof(MsgMonitor::texto)];
  size_t k = 0;
  for (size_t i = 0; i + 1 < tamanho && k + 1 < sizeof texto; ++i) {
    const uint8_t c = ctx.recebidoHost[i];
    if (c >= 0x20) texto[k++] = static_cast<char>(c);
  }
  texto[k] = '\0';
  GravaMsgMonitor(texto);
  explicit_bzero(texto, sizeof texto);
}

// Reads back the record of the pending entry into ctx.registro; false (entry kept) when it
// cannot be read or is not this network's record of that logical terminal. A record that
// cannot be read is said in the audit: the host has settled a transaction the module may
// yet undo at its time-out.
bool LeRegistroPendente(ContextoModulo& ctx, const char* tipo, const RegPendente& e, const char* terminal) {
  RegistroLog& r = ctx.registro;
  const int rc = LeLog(e.empresa, &r, nullptr, e.nsu, e.dataLog);
  if (rc != 0) {
    Audita(ctx, "Resposta %s nao encontrada no log - nsu = %s, Data = %s, Erro = %d", tipo, e.nsu, e.dataLog, rc);
    return false;
  }
  return r.rede == static_cast<uint8_t>(kNumeroRede) && std::memcmp(r.terminalLogico, terminal, kTamTerminal) == 0;
}

// The terminal asked to undo the transaction while its answer was due (and was told 0 then):
// an approval is undone with a 0420 and its undo entry (state 6), a decline is final (state
// 4). The terminal gets no further answer.
void ConcluiDesfazimentoPedido(ContextoModulo& ctx, bool aprovada, const char* empresa, const char* nsu,
                               const char* data) {
  RegistroLog& r = ctx.registro;
  if (aprovada) {
    r.estado = kEstadoDesfeitoPdv;
    if (!EnviaDesfazimento(ctx, data)) Audita(ctx, "Erro envio desfazimento, NsuZorev=%s Data=%s", nsu, data);
  } else {
    r.estado = kEstadoFinal;
  }
  const int rc = ctx.regravaLog(empresa, &r, nullptr, nsu, data);
  if (rc != 0) AuditaFalhaRegravacao(ctx, rc);
}

}  // namespace

// ---- Interfaces -------------------------------------------------------------------------------
int ValidaCaracteres(const char* texto, size_t n, int classe) {
  for (size_t i = 0; i < n; ++i) {
    const char c = texto[i];
    const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digito = c >= '0' && c <= '9';
    switch (classe) {
      case 1: if (!letra) return 0; break;
      case 2: if (!digito) return 0; break;
      case 4: if (!letra && !digito) return 0; break;
      default: break;
    }
  }
  return 1;
}

bool ProcuraDefResposta(const char* tipo, int* indice) {
  for (int i = 0; i < kQuantidadeDefResposta; ++i) {
    if (std::strncmp(kDefResposta[i].tipo, tipo, 4) == 0) {
      if (indice) *indice = i;
      return true;
    }
  }
  return false;
}

int AnalisaMensagemIsoHost(ContextoModulo& ctx, uint16_t tamanho, int* bitRecusado) {
  return AnalisaCamposHost(ctx.respostaHost, ctx.recebidoHost, tamanho, bitRecusado);
}

int VerificaBitsObrigatorios(const ContextoModulo& ctx) {
  auto presente = [&](int bit) { return Dados(ctx, bit) != nullptr; };
  if (!presente(3)) return 3;
  if (!presente(kBitNsu) || Tamanho(ctx, kBitNsu) < kDigitosNsu / 2) return kBitNsu;
  char nsu[kDigitosNsu];
  BcdParaAscii(nsu, Dados(ctx, kBitNsu), kDigitosNsu);
  if (!ValidaCaracteres(nsu, sizeof nsu, 2)) return kBitNsu;
  if (!presente(12)) return 12;
  if (!presente(kBitCodResposta)) return kBitCodResposta;
  if (!presente(kBitTerminal) || Tamanho(ctx, kBitTerminal) < kTamTerminal) return kBitTerminal;
  if (!ValidaCaracteres(reinterpret_cast<const char*>(Dados(ctx, kBitTerminal)), kTamTerminal, 2)) {
    return kBitTerminal;
  }
  return 0;
}

void TrataBitsPresentes(ContextoModulo& ctx) {
  const DefRespHost* def = DefinicaoAtual(ctx);
  if (def == nullptr) return;
  // Only parsed bits have data; the definition lists them in ascending order.
  for (int i = 0; i < def->quantidade; ++i) {
    const BitResposta& b = def->bits[i];
    if (b.trata == nullptr || b.bit < 1 || b.bit > static_cast<uint32_t>(kNumBitsHost)) continue;
    const int bit = static_cast<int>(b.bit);
    const uint8_t* dados = Dados(ctx, bit);
    if (dados != nullptr) b.trata(ctx, dados, Tamanho(ctx, bit));
  }
}

void PercorreSubCampos(ContextoModulo& ctx, const uint8_t* dados, size_t n, VisitaSubCampo visita) {
  if (dados == nullptr) return;
  size_t pos = 0;
  while (n - pos >= SubCampoHost::kTamCabecalho) {
    const int tag = LeTamanhoBcd(4, dados + pos, nullptr);
    const int tamanho = LeTamanhoBcd(4, dados + pos + SubCampoHost::kTamTag, nullptr);
    pos += SubCampoHost::kTamCabecalho;
    if (tag < 0 || tamanho < 0 || static_cast<size_t>(tamanho) > n - pos) return;
    visita(ctx, tag, dados + pos, static_cast<size_t>(tamanho));
    pos += static_cast<size_t>(tamanho);
  }
}

void TrataResp0200(ContextoModulo& ctx) {
  RegistroLog& r = ctx.registro;
  char empresa[kTamCodigoEmpresa + 1] = {};
  std::memcpy(empresa, r.empresa, kTamCodigoEmpresa);
  // Without its company the answer is built from the record's own fields.
  if (EmpresaAtual(ctx) == nullptr) Audita(ctx, "Empresa inexistente TrataResp0200 = %s", empresa);
  // Only a record still waiting for the host.
  if (r.estado != kEstadoAguardaHost) return;

  const EstadoRespostaHost& e = Estado(ctx);
  const bool aprovada = r.codResposta[0] == '0' && r.codResposta[1] == '0';
  char nsu[sizeof r.nsu];
  std::memcpy(nsu, r.nsu, sizeof nsu);
  nsu[sizeof nsu - 1] = '\0';
  if (e.desfazer) {
    ConcluiDesfazimentoPedido(ctx, aprovada, empresa, nsu, e.dataPendente);
    return;
  }

  MontaComprovantes(ctx, r, r.codResposta, e.textoCliente, e.textoEstabelecimento);
  r.estado = aprovada ? kEstadoAguardaConfirmacao : kEstadoFinal;
  const int rc = ctx.regravaLog(empresa, &r, nullptr, nsu, e.dataPendente);
  if (rc != 0) {
    AuditaFalhaRegravacao(ctx, rc);
    if (aprovada) {
      // The record still says "waiting for the host": the terminal could never confirm it
      // and the next start would close it silently. The host's approval is undone instead.
      if (!EnviaDesfazimento(ctx, e.dataPendente)) {
        Audita(ctx, "Erro envio desfazimento, NsuZorev=%s Data=%s", nsu, e.dataPendente);
      }
      LimpaBufferImpressao(ctx);
      RespondeServicoIndisp(ctx, e.pendente, &r);
      return;
    }
  }

  DadosRespostaTransacao d;
  d.codResposta = e.codResposta;
  d.display = e.display;
  d.tamDisplay = e.tamDisplay;
  d.mmdd = e.dataPendente;
  const uint16_t tamanho = MontaRespostaTransacao(ctx, r, d);
  EnviaMsgPdv(ctx.resposta, tamanho);
}

void TrataResp0430(ContextoModulo&) {}

void TrataMsgHost(ContextoModulo& ctx, uint16_t tamanho) {
  LimpaEstadoResposta(ctx);
  if (tamanho > sizeof ctx.recebidoHost) tamanho = 0;  // never read past the buffer
  const uint8_t* msg = ctx.recebidoHost;

  // The type: 6 bytes of TPDU and 0x9F skipped, 2 packed bytes.
  if (tamanho < kOffTipoMsg + kTamTipoMsg) {
    MostraErroConsistencia("CAMPO INDEFINIDO", 0, nullptr);
    Audita(ctx, "Erro AnalisaMensagemIsoHost - faltou bit = %03d", 0);
    return;
  }
  char tipo[5];
  BcdParaAscii(tipo, msg + kOffTipoMsg, 4);
  tipo[4] = '\0';
  int definicao = -1;
  if (!ProcuraDefResposta(tipo, &definicao)) {
    RelataTipoIndefinido(ctx, tipo, tamanho);
    return;
  }
  Estado(ctx).definicao = definicao;

  int bit = 0;
  if (!AnalisaMensagemIsoHost(ctx, tamanho, &bit)) {
    MostraErroConsistencia("CAMPO INDEFINIDO", 0, nullptr);
    Audita(ctx, "Erro AnalisaMensagemIsoHost - faltou bit = %03d", bit);
    return;
  }
  bit = VerificaBitsObrigatorios(ctx);
  if (bit != 0) {
    Audita(ctx, "Erro nos bits obrigatorios - Faltou bit = %d", bit);
    return;
  }

  char nsu[kDigitosNsu + 1];
  BcdParaAscii(nsu, Dados(ctx, kBitNsu), kDigitosNsu);
  nsu[kDigitosNsu] = '\0';
  char terminal[kTamTerminal + 1];
  std::memcpy(terminal, Dados(ctx, kBitTerminal), kTamTerminal);
  terminal[kTamTerminal] = '\0';
  int indice = -1;
  if (!ProcuraPendenteResposta(ctx, tipo, nsu, terminal, &indice)) return;  // dropped silently
  const RegPendente* pendente = Pendente(ctx, indice);
  if (pendente == nullptr) return;
  const RegPendente entrada = *pendente;

  EstadoRespostaHost& e = Estado(ctx);
  e.pendente = entrada;
  std::memcpy(e.dataPendente, entrada.dataLog, sizeof e.dataPendente);
  e.dataPendente[sizeof e.dataPendente - 1] = '\0';
  if (!LeRegistroPendente(ctx, tipo, entrada, terminal)) {
    explicit_bzero(&ctx.registro, sizeof ctx.registro);
    return;
  }
  e.desfazer = entrada.desfazer;
  RemovePendente(ctx, indice);
  TornaEmpresaDoRegistroAtual(ctx);

  TrataBitsPresentes(ctx);
  kDefResposta[definicao].trata(ctx);
  explicit_bzero(&ctx.registro, sizeof ctx.registro);
}
