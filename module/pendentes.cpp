// Pending table, time-outs, confirmation, undo and local maintenance.
#include "module/pendentes.h"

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
#include "module/kap.h"
#include "module/montagem.h"
#include "module/pdvmsg.h"
#include "module/recibo.h"
#include "platform/clock.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr uint8_t kAuditTexto = 0;
constexpr uint8_t kAuditLeituraSweep = 49;
constexpr uint8_t kAuditProcura = 76;
constexpr uint16_t kRotaPadrao = 0x0205;  // time-out answer of a record without a route
constexpr size_t kDadosConfirmacao = 10;  // MMDD + NSU at the start of the data area
constexpr char kTextoServicoIndisp[] = "Servico indisp.";

// Copies at most n characters of a (possibly unterminated) text and terminates it; destino
// holds n + 1 bytes.
void CopiaTexto(char* destino, const char* origem, size_t n) {
  const size_t k = origem ? KS_StrNLen(origem, n) : 0;
  if (k > 0) std::memcpy(destino, origem, k);
  std::memset(destino + k, 0, n + 1 - k);
}

bool Digitos(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool MmddValido(const char* mmdd) {
  if (!Digitos(mmdd, 4)) return false;
  static constexpr int kDias[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int mes = (mmdd[0] - '0') * 10 + (mmdd[1] - '0');
  const int dia = (mmdd[2] - '0') * 10 + (mmdd[3] - '0');
  return mes >= 1 && mes <= 12 && dia >= 1 && dia <= kDias[mes - 1];
}

// A failure text composed in the module's text buffer and written to the audit file; false
// when it could not be composed.
[[gnu::format(printf, 3, 0)]] bool AuditaV(ContextoModulo& ctx, uint8_t codigo, const char* formato, va_list ap) {
  if (std::vsnprintf(ctx.textoErro, sizeof ctx.textoErro, formato, ap) < 0) return false;
  GravaAudit(codigo, static_cast<uint16_t>(KS_StrNLen(ctx.textoErro, sizeof ctx.textoErro)), ctx.textoErro);
  return true;
}

[[gnu::format(printf, 3, 4)]] void Audita(ContextoModulo& ctx, uint8_t codigo, const char* formato, ...) {
  va_list ap;
  va_start(ap, formato);
  AuditaV(ctx, codigo, formato, ap);
  va_end(ap);
}

// A record that could not be written back: the audit text, and the monitor once a minute
// for each text (a failing disk fails every request alike).
[[gnu::format(printf, 2, 3)]] void AuditaFalhaRegravacao(ContextoModulo& ctx, const char* formato, ...) {
  va_list ap;
  va_start(ap, formato);
  const bool composto = AuditaV(ctx, kAuditTexto, formato, ap);
  va_end(ap);
  if (composto) GravaMsgMonitorPorMinuto(ctx.textoErro);
}

void Trace(const ContextoModulo& ctx, const char* linha) {
  if (ctx.trace) std::printf("%s\n", linha);
}

bool Casa(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n) == 0; }

// Makes the company of a code current (cleared when it is not in the table).
void EmpresaDoCodigo(ContextoModulo& ctx, const char* codigo) {
  int indice = -1;
  if (ProcuraEmpresa(ctx, codigo, &indice) != 0) {
    TornaEmpresaAtual(ctx, indice);
  } else {
    LimpaEmpresaAtual(ctx);
  }
}

// Deadlines are counted on the monotonic clock; the wall clock only names days and files.
int64_t SegundosMonotonicos() { return plat::MonotonicMs() / 1000; }

// Time-out of the current company's host requests (0 without one).
uint16_t TimeoutEmpresaAtual(const ContextoModulo& ctx) {
  const uint8_t* c = ctx.empresas.cnfAtual;
  return c ? pdvmsg::LeU16(c + cnf::kTimeout) : 0;
}

}  // namespace

// ---- Time-out answer ----------------------------------------------------------------------
// Header rebuilt (the request is gone), 'D' "Servico indisp.", 'H' with the "TM" text and the
// NSU, 'Z' with date, NSU and network: data length 118, total 148.
void RespondeServicoIndisp(ContextoModulo& ctx, const RegPendente& e, const RegistroLog* reg) {
  uint8_t* a = ctx.resposta;
  std::memset(a, 0, pdvmsg::kTamanhoCabecalho);
  uint16_t rota = e.rota;
  const char* digitos = e.digitosRota;
  if (reg) {
    rota = pdvmsg::LeU16(reg->palavraCabecalho);
    digitos = reg->rotaResposta;  // kept in the record for exactly this answer
  }
  pdvmsg::GravaU16(a + pdvmsg::kRota, rota != 0 ? rota : kRotaPadrao);
  a[pdvmsg::kTipo] = kRespServicoIndisp;
  a[pdvmsg::kFuncao] = e.tipo;
  std::memcpy(a + pdvmsg::kPdv, e.pdv, pdvmsg::kTamanhoPdv);
  std::memcpy(a + pdvmsg::kDigitosRota, digitos, 3);
  a[pdvmsg::kByte15] = e.bytePdv;
  std::memcpy(a + pdvmsg::kEmpresa, e.empresa, pdvmsg::kTamanhoEmpresa);

  uint8_t* p = a + pdvmsg::kTamanhoCabecalho;
  const size_t n = sizeof kTextoServicoIndisp - 1;
  p[0] = static_cast<uint8_t>(n + 1);
  p[1] = 'D';
  std::memcpy(p + 2, kTextoServicoIndisp, n);
  p += n + 2;
  p += MontaBlocoServicoGenerico(p, "TM", e.nsu);
  p += MontaBlocoRedeEm(p, e.dataLog, e.nsu);
  const auto dados = static_cast<uint16_t>(p - (a + pdvmsg::kTamanhoCabecalho));
  pdvmsg::GravaU16(a + pdvmsg::kTamanhoDados, dados);
  EnviaMsgPdv(a, static_cast<uint16_t>(dados + pdvmsg::kTamanhoCabecalho));
}

namespace {

// The give-up of an unreadable record: the fixed text, then its NSU and date in a record of
// their own (composed outside the module's text buffer, which keeps the first).
void AuditaLeituraPerdida(ContextoModulo& ctx, const RegPendente& e) {
  Audita(ctx, kAuditLeituraSweep, "Erro na leitura da LOG * 3 *");
  char texto[48];
  const int n = std::snprintf(texto, sizeof texto, "NsuZorev=%s Data=%s", e.nsu, e.dataLog);
  if (n > 0) GravaAudit(kAuditLeituraSweep, static_cast<uint16_t>(KS_StrNLen(texto, sizeof texto)), texto);
}

// What a time-out leaves in the record besides its new state.
void FechaComoTempo(RegistroLog& r, uint8_t novoEstado) {
  r.estado = novoEstado;
  std::memset(r.campo127, 0, sizeof r.campo127);  // record bytes 19..31
}

void AuditaRegravacaoTempo(ContextoModulo& ctx, int rc, const RegPendente& e) {
  Audita(ctx, kAuditTexto, "Erro regravacao cancela_trn, Erro=%d, NsuZorev=%s Data=%s", rc, e.nsu, e.dataLog);
}

// Undoes the expired request at indice. true when the entry left the table. A terminal that
// asked for its own undo meanwhile was answered then and gets nothing more.
bool cancela_trn(ContextoModulo& ctx, int indice, uint8_t novoEstado) {
  RegPendente& atual = ctx.pendentes.tabela[indice];
  RegistroLog& r = ctx.registro;
  const bool lido = LeLog(atual.empresa, &r, nullptr, atual.nsu, atual.dataLog) == 0;
  if (!lido) {
    // Retried on later sweeps (never twice in one), then given up with its audit texts: the
    // host is still undone from the record as it was appended, and the terminal answered.
    if (++atual.falhasLeitura < kFalhasLeituraPendente) return false;
    if (!atual.temCopia) {
      const RegPendente e = atual;
      RemovePendente(ctx, indice);
      AuditaLeituraPerdida(ctx, e);
      if (!e.desfazer) RespondeServicoIndisp(ctx, e, nullptr);
      return true;
    }
    r = ctx.pendentes.copias[indice];
  }
  const RegPendente e = atual;
  RemovePendente(ctx, indice);

  FechaComoTempo(r, novoEstado);
  char empresa[9];
  CopiaTexto(empresa, r.empresa, 8);
  EmpresaDoCodigo(ctx, empresa);

  if (!EnviaDesfazimento(ctx, e.dataLog)) {
    Audita(ctx, kAuditTexto, "Erro envio desfazimento, NsuZorev=%s Data=%s", e.nsu, e.dataLog);
  }
  if (lido) {
    const int rc = ctx.regravaLog(e.empresa, &r, nullptr, e.nsu, e.dataLog);
    if (rc != 0) AuditaRegravacaoTempo(ctx, rc, e);
  } else {
    AuditaLeituraPerdida(ctx, e);  // the record stays as it is; the start-up sweep closes it
  }
  if (!e.desfazer) RespondeServicoIndisp(ctx, e, &r);
  return true;
}

// ---- Opening of the confirmation-type handlers ---------------------------------------------
enum class Abertura { kSemEmpresa, kNaoEncontrado, kLido };

struct ChaveConfirmacao {
  char empresa[9];
  char data[5];
  char nsu[7];
};

// Company of the request (opened when needed and made current), then its record by date and
// NSU into ctx.registro. A request without 10 data bytes, a bad MMDD or NSU, or a record of
// another company or network is "not found".
Abertura AbreConfirmacao(ContextoModulo& ctx, ChaveConfirmacao& k) {
  const uint8_t* q = ctx.requisicao;
  CopiaTexto(k.empresa, reinterpret_cast<const char*>(q + pdvmsg::kEmpresa), pdvmsg::kTamanhoEmpresa);
  const uint8_t* dados = q + pdvmsg::kTamanhoCabecalho;
  const bool completos = ctx.tamanhoRequisicao >= pdvmsg::kTamanhoCabecalho + kDadosConfirmacao &&
                         pdvmsg::LeU16(q + pdvmsg::kTamanhoDados) >= kDadosConfirmacao;
  // Copied for the audit texts even when short (the request copy is zero beyond its bytes).
  CopiaTexto(k.data, reinterpret_cast<const char*>(dados), 4);
  CopiaTexto(k.nsu, reinterpret_cast<const char*>(dados + 4), 6);

  int indice = -1;
  if (ProcuraEmpresa(ctx, k.empresa, &indice) != 1 && !AbrePdv(ctx, &indice)) return Abertura::kSemEmpresa;
  TornaEmpresaAtual(ctx, indice);

  if (!completos || !MmddValido(k.data) || !Digitos(k.nsu, 6)) return Abertura::kNaoEncontrado;
  RegistroLog& r = ctx.registro;
  if (LeLog(k.empresa, &r, nullptr, k.nsu, k.data) != 0) return Abertura::kNaoEncontrado;
  if (!Casa(r.empresa, k.empresa, 8) || r.rede != static_cast<uint8_t>(kNumeroRede)) {
    return Abertura::kNaoEncontrado;
  }
  return Abertura::kLido;
}

void RespondeSemDados(ContextoModulo& ctx, uint8_t codigo) {
  std::memcpy(ctx.resposta, ctx.requisicao, pdvmsg::kTamanhoCabecalho);
  ctx.resposta[pdvmsg::kTipo] = codigo;
  pdvmsg::GravaU16(ctx.resposta + pdvmsg::kTamanhoDados, 0);
  EnviaMsgPdv(ctx.resposta, static_cast<uint16_t>(pdvmsg::kTamanhoCabecalho));
}

// ---- A PDV's last transaction ---------------------------------------------------------------
// The first record, newest first, of network 208 with this PDV and company whose type is
// neither a consumer registration nor 8; into ctx.registro. With a day ("YYYYMMDD"), its file
// is searched and only records made that day count: the file of the same MMDD a year
// earlier has the same name.
bool ProcuraRegistroLog(ContextoModulo& ctx, const char* pdv, const char* empresa, const char* data,
                        const char* dia = nullptr) {
  ProcuraLog* procura = nullptr;
  const int inicio = dia ? IniciaProcuraRegistroLogDia(&procura, empresa, dia, 1)
                         : IniciaProcuraRegistroLog(&procura, empresa, data, 1);
  if (inicio != 0) {
    Audita(ctx, kAuditProcura, "Falhou IniciaProcuraRegistroLog: %s/%s", empresa, data);
    return false;
  }
  RegistroLog& r = ctx.registro;
  int rc;
  while ((rc = LeProcuraRegistroLog(procura, &r, nullptr)) == kProcuraLido) {
    if (r.rede == static_cast<uint8_t>(kNumeroRede) && Casa(r.identPdv, pdv, 8) && Casa(r.empresa, empresa, 8) &&
        r.tipo != kTipoCadastroConsumidor && r.tipo != 8 &&
        (!dia || (Casa(r.ano, dia, 4) && Casa(r.mmdd, dia + 4, 4)))) {
      FimProcuraRegistroLog(&procura);
      return true;
    }
  }
  FimProcuraRegistroLog(&procura);
  Audita(ctx, kAuditProcura, "Falhou LeProcuraRegistroLog (%d): %s/%s", rc, empresa, data);
  const uint32_t handle = 0;  // the search's reference, cleared by its end
  GravaAudit(kAuditProcura, sizeof handle, &handle);
  GravaAudit(kAuditProcura, static_cast<uint16_t>(sizeof r), &r);
  return false;
}

// Today's record of the PDV, else yesterday's; data receives the MMDD of the day found.
// When the clock stepped back behind the last day this run wrote to, that day's record
// comes first.
bool LeUltRegPdv(ContextoModulo& ctx, const char* pdv, const char* empresa, char* data) {
  const char* d = ctx.dataModulo;  // "MM/DD/YY"
  if (!Digitos(d, 2) || !Digitos(d + 3, 2) || !Digitos(d + 6, 2)) return false;
  int mes = KS_AToIN(d, 2), dia = KS_AToIN(d + 3, 2), ano = KS_AToIN(d + 6, 2);
  char hoje[9];
  std::snprintf(hoje, sizeof hoje, "20%.2s%.2s%.2s", d + 6, d, d + 3);
  if (std::strcmp(ctx.diaGravado, hoje) > 0) {
    std::snprintf(data, 5, "%.4s", ctx.diaGravado + 4);
    if (ProcuraRegistroLog(ctx, pdv, empresa, data, ctx.diaGravado)) return true;
    Audita(ctx, kAuditProcura, "LeUltRegPdv nao achou em %s", data);
  }
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    std::snprintf(data, 5, "%02u%02u", static_cast<unsigned>(mes) % 100u, static_cast<unsigned>(dia) % 100u);
    if (ProcuraRegistroLog(ctx, pdv, empresa, data)) return true;
    Audita(ctx, kAuditProcura, "LeUltRegPdv nao achou em %s", data);
    DiaAnterior(dia, mes, ano);
  }
  return false;
}

// ---- Entry comparison ----------------------------------------------------------------------
bool ChaveCasa(const RegPendente& e, int modo, const char* chave1, const char* chave2) {
  switch (modo) {
    case 1:
      return e.tipo != kPendenteDesfazimento && Casa(e.pdv, chave1, 8) && Casa(e.empresa, chave2, 8);
    case 2:
    case 3:
      return Casa(e.nsu, chave1, 6) && Casa(e.terminalLogico, chave2, 8);
    case 4:
      return Casa(e.empresa, chave1, 8);
    default:
      return false;
  }
}

}  // namespace

// ---- Undo advice ------------------------------------------------------------------------------
bool MontaDesfazimento(ContextoModulo& ctx) {
  if (MontaMsgHost(ctx, 1, "0420", ctx.montagem.mensagem) == 0) return true;
  DescartaDesfazimento(ctx);
  return false;
}

void DescartaDesfazimento(ContextoModulo& ctx) {
  explicit_bzero(ctx.montagem.mensagem, sizeof ctx.montagem.mensagem);
  ctx.montagem.tamanho = 0;
}

namespace {

// Adds the undo entry of the record in ctx.registro with the current company's time-out,
// keeping a copy of the record when one is given; 1, or 0 when the table is full.
int IncluiDesfazimento(ContextoModulo& ctx, const char* dataLog, const RegistroLog* copia) {
  const RegistroLog& r = ctx.registro;
  char pdv[9], nsu[7], empresa[9], estab[16], terminal[9], data[5];
  CopiaTexto(pdv, r.identPdv, 8);
  CopiaTexto(nsu, r.nsu, 6);
  CopiaTexto(empresa, r.empresa, 8);
  CopiaTexto(estab, r.estabelecimento, 15);
  CopiaTexto(terminal, r.terminalLogico, 8);
  CopiaTexto(data, dataLog, 4);
  return IncluiPendente(ctx, pdv, nsu, TimeoutEmpresaAtual(ctx), empresa, kPendenteDesfazimento, estab, terminal,
                        data, r.sequenciaPdv, copia);
}

// Sends the 0420 built in the module's message area and wipes it.
void EnviaQuadroDesfazimento(ContextoModulo& ctx) {
  MontagemHost& m = ctx.montagem;
  const uint16_t tamanho = m.tamanho <= sizeof m.mensagem ? m.tamanho : 0;
  envia_host(ctx, 0, ctx.registro.identPdv, m.mensagem, tamanho);  // frame id: the record's first 8 bytes
  DescartaDesfazimento(ctx);
}

// One send of a scheduled undo entry: its 0420 built from the kept record (the entry's
// company made current by the caller), the next deadline one time-out away. false when it
// cannot be built: it never will be, so the caller drops the entry.
bool EnviaDesfazimentoAgendado(ContextoModulo& ctx, int indice) {
  RegPendente& e = ctx.pendentes.tabela[indice];
  ctx.registro = ctx.pendentes.copias[indice];
  if (!e.temCopia || !MontaDesfazimento(ctx)) {
    Audita(ctx, kAuditTexto, "Erro envio desfazimento, NsuZorev=%s Data=%s", e.nsu, e.dataLog);
    return false;
  }
  --e.envios;
  e.prazo = SegundosMonotonicos() + e.timeout;
  EnviaQuadroDesfazimento(ctx);
  return true;
}

}  // namespace

void EnviaDesfazimentoMontado(ContextoModulo& ctx, const char* dataLog) {
  IncluiDesfazimento(ctx, dataLog, nullptr);  // with a full table the undo still goes, untracked
  EnviaQuadroDesfazimento(ctx);
}

int AgendaDesfazimento(ContextoModulo& ctx, const char* dataLog, uint8_t envios) {
  if (envios == 0 || !IncluiDesfazimento(ctx, dataLog, &ctx.registro)) return 0;
  RegPendente& e = ctx.pendentes.tabela[ctx.pendentes.quantidade - 1];
  e.prazo = 0;  // due at the next pass
  e.envios = envios;
  return 1;
}

bool EnviaDesfazimento(ContextoModulo& ctx, const char* dataLog) {
  if (!MontaDesfazimento(ctx)) return false;
  EnviaDesfazimentoMontado(ctx, dataLog);
  return true;
}

namespace {

// Rewrites the working record and only then sends the 0420 already built (when there is
// one): the host is told of an undo only once the record says undone, since a record left
// in state 2 may still be confirmed. A failed rewrite discards the 0420; its code is returned.
int GravaEnviaDesfazimento(ContextoModulo& ctx, const char* empresa, const char* nsu, const char* data,
                           bool montado) {
  const int rc = ctx.regravaLog(empresa, &ctx.registro, nullptr, nsu, data);
  if (rc != 0) {
    if (montado) DescartaDesfazimento(ctx);
    return rc;
  }
  if (montado) EnviaDesfazimentoMontado(ctx, data);
  return 0;
}

}  // namespace

// ---- Table -----------------------------------------------------------------------------------
void LimpaPendentes(ContextoModulo& ctx) {
  std::memset(ctx.pendentes.tabela, 0, sizeof ctx.pendentes.tabela);
  explicit_bzero(ctx.pendentes.copias, sizeof ctx.pendentes.copias);
  ctx.pendentes.quantidade = 0;
}

int IncluiPendente(ContextoModulo& ctx, const char* pdv, const char* nsu, uint16_t timeoutSegundos,
                   const char* empresa, uint8_t tipoRequisicao, const char* estabelecimento,
                   const char* terminalLogico, const char* dataLog, uint8_t bytePdv,
                   const RegistroLog* registro) {
  EstadoPendentes& p = ctx.pendentes;
  if (p.quantidade >= kLimitePendentes) return 0;
  RegPendente& e = p.tabela[p.quantidade];
  e = RegPendente{};
  e.prazo = SegundosMonotonicos() + timeoutSegundos;
  CopiaTexto(e.empresa, empresa, 8);
  e.timeout = timeoutSegundos;
  CopiaTexto(e.estabelecimento, estabelecimento, 15);
  CopiaTexto(e.terminalLogico, terminalLogico, 8);
  CopiaTexto(e.pdv, pdv, 8);
  CopiaTexto(e.nsu, nsu, 6);
  CopiaTexto(e.dataLog, dataLog, 4);
  e.tipo = tipoRequisicao;
  e.bytePdv = bytePdv;
  const uint8_t* q = ctx.requisicao;
  if (tipoRequisicao != kPendenteDesfazimento && Casa(reinterpret_cast<const char*>(q + pdvmsg::kPdv), e.pdv, 8) &&
      Casa(reinterpret_cast<const char*>(q + pdvmsg::kEmpresa), e.empresa, 8)) {
    e.rota = pdvmsg::LeU16(q + pdvmsg::kRota);
    std::memcpy(e.digitosRota, q + pdvmsg::kDigitosRota, 3);
  }
  if (registro != nullptr) {
    p.copias[p.quantidade] = *registro;
    e.temCopia = 1;
  }
  ++p.quantidade;
  return 1;
}

void RemovePendente(ContextoModulo& ctx, int indice) {
  EstadoPendentes& p = ctx.pendentes;
  if (indice < 0 || indice >= p.quantidade) return;
  const size_t depois = static_cast<size_t>(p.quantidade - indice - 1);
  std::memmove(&p.tabela[indice], &p.tabela[indice + 1], depois * sizeof(RegPendente));
  std::memmove(&p.copias[indice], &p.copias[indice + 1], depois * sizeof(RegistroLog));
  --p.quantidade;
  p.tabela[p.quantidade] = RegPendente{};
  explicit_bzero(&p.copias[p.quantidade], sizeof p.copias[p.quantidade]);
}

int ProcuraPendente(ContextoModulo& ctx, int modo, const char* chave1, const char* chave2, int* indice) {
  if (!chave1 || !chave2) return 0;
  const EstadoPendentes& p = ctx.pendentes;
  for (int i = 0; i < p.quantidade; ++i) {
    if (ChaveCasa(p.tabela[i], modo, chave1, chave2)) {
      if (indice) *indice = i;
      return 1;
    }
  }
  return 0;
}

int ProcuraPendenteResposta(ContextoModulo& ctx, const char* tipoMsg, const char* nsu,
                            const char* terminalLogico, int* indice) {
  if (!tipoMsg || !nsu || !terminalLogico) return 0;
  bool desfazimento;
  if (Casa(tipoMsg, "0430", 4)) {
    desfazimento = true;
  } else if (Casa(tipoMsg, "0210", 4) || Casa(tipoMsg, "0410", 4)) {
    desfazimento = false;
  } else {
    return 0;
  }
  const EstadoPendentes& p = ctx.pendentes;
  for (int i = 0; i < p.quantidade; ++i) {
    const RegPendente& e = p.tabela[i];
    if ((e.tipo == kPendenteDesfazimento) == desfazimento && ChaveCasa(e, 2, nsu, terminalLogico)) {
      if (indice) *indice = i;
      return 1;
    }
  }
  return 0;
}

RegPendente* Pendente(ContextoModulo& ctx, int indice) {
  return indice >= 0 && indice < ctx.pendentes.quantidade ? &ctx.pendentes.tabela[indice] : nullptr;
}

uint8_t TipoRequisicaoPendente(const ContextoModulo& ctx, int indice) {
  return indice >= 0 && indice < ctx.pendentes.quantidade ? ctx.pendentes.tabela[indice].tipo : 0;
}

void FechaRegistroSemHost(ContextoModulo& ctx, const RegPendente& e) {
  RegistroLog r{};
  int rc = LeLog(e.empresa, &r, nullptr, e.nsu, e.dataLog);
  // Only a record still waiting for the host: one settled meanwhile keeps what it says.
  if (rc == 0 && r.estado == kEstadoAguardaHost) {
    FechaComoTempo(r, kEstadoDesfeitoTempo);
    rc = ctx.regravaLog(e.empresa, &r, nullptr, e.nsu, e.dataLog);
  }
  if (rc != 0) AuditaRegravacaoTempo(ctx, rc, e);
  explicit_bzero(&r, sizeof r);
}

// ---- Sweep -----------------------------------------------------------------------------------
void TrataPendentes(ContextoModulo& ctx) {
  const int64_t agora = SegundosMonotonicos();
  EstadoPendentes& p = ctx.pendentes;
  for (int i = 0; i < p.quantidade;) {
    const RegPendente& e = p.tabela[i];
    if (agora <= e.prazo) {
      ++i;
      continue;
    }
    EmpresaDoCodigo(ctx, e.empresa);
    if (e.tipo == kPendenteDesfazimento) {
      if (e.envios > 0 && EnviaDesfazimentoAgendado(ctx, i)) {
        ++i;
        continue;
      }
      RemovePendente(ctx, i);  // its 0430 never came: nothing more to do
      continue;
    }
    // After a removal the same index holds the next entry.
    if (!cancela_trn(ctx, i, kEstadoDesfeitoTempo)) ++i;
  }
}

// ---- Handlers --------------------------------------------------------------------------------
void TrataConfirmacao(ContextoModulo& ctx) {
  ChaveConfirmacao k{};
  switch (AbreConfirmacao(ctx, k)) {
    case Abertura::kSemEmpresa:
      return;
    case Abertura::kNaoEncontrado:
      Audita(ctx, kAuditTexto, "Confirmacao nao encontrada no log - nsu = %s, Data = %s", k.nsu, k.data);
      return;
    case Abertura::kLido:
      break;
  }
  RegistroLog& r = ctx.registro;
  if (r.estado != kEstadoAguardaConfirmacao) {
    Audita(ctx, kAuditTexto, "Confirmacao estado invalido - E=%s N=%s D=%s H=%.6s", k.empresa, k.nsu, k.data,
           r.hora);
    return;
  }
  r.estado = kEstadoFinal;
  const int rc = ctx.regravaLog(k.empresa, &r, nullptr, k.nsu, k.data);
  if (rc != 0) AuditaFalhaRegravacao(ctx, "Erro regrava confirmacao-Erro:%d", rc);
}

void TrataNaoConfirmacao(ContextoModulo& ctx) {
  ChaveConfirmacao k{};
  switch (AbreConfirmacao(ctx, k)) {
    case Abertura::kSemEmpresa:
      Audita(ctx, kAuditTexto, "Nao-Confirmacao com erro AbrePdv");
      return;
    case Abertura::kNaoEncontrado:
      Audita(ctx, kAuditTexto, "Nao-Confirmacao nao encontrada no log - E=%s N=%s D=%s", k.empresa, k.nsu, k.data);
      return;
    case Abertura::kLido:
      break;
  }
  RegistroLog& r = ctx.registro;
  if (r.estado != kEstadoAguardaConfirmacao) {
    Audita(ctx, kAuditTexto, "Nao-Confirmacao estado invalido - E=%s N=%s D=%s H=%.6s", k.empresa, k.nsu,
           k.data, r.hora);
    return;
  }
  r.estado = kEstadoDesfeitoPdv;
  if (!MontaDesfazimento(ctx)) {
    Trace(ctx, "erro no envia_host desfazimento");
    Audita(ctx, kAuditTexto, "Nao-Confirmacao erro MontaMsgHost - nsu = %s, Data = %s", k.nsu, k.data);
    RespondePdv(ctx, kRespRecusada, "Erro desfazimento", "FF");
    return;
  }
  const int rc = GravaEnviaDesfazimento(ctx, k.empresa, k.nsu, k.data, true);
  if (rc != 0) {
    AuditaFalhaRegravacao(ctx, "Erro regrava nao-confirmacao2-Erro:%d", rc);
    return;
  }
  Trace(ctx, "apos o envia_host desfazimento");
}

namespace {

// Steps 1 to 3 of the local maintenance handlers; true when the record may be settled.
bool AbreManutencaoLocal(ContextoModulo& ctx, ChaveConfirmacao& k) {
  switch (AbreConfirmacao(ctx, k)) {
    case Abertura::kSemEmpresa:
      RespondePdv(ctx, kRespRecusada, "Nao existe conf.", "S5");
      return false;
    case Abertura::kNaoEncontrado:
      RespondePdv(ctx, kRespRecusada, "Nsu inexistente", "FF");
      return false;
    case Abertura::kLido:
      break;
  }
  if (ctx.registro.estado != kEstadoAguardaConfirmacao) {
    RespondePdv(ctx, kRespRecusada, "Status trn invalido para manutencao", "FF");
    return false;
  }
  return true;
}

}  // namespace

void ConfirmaPendenteLocal(ContextoModulo& ctx) {
  ChaveConfirmacao k{};
  if (!AbreManutencaoLocal(ctx, k)) return;
  RegistroLog& r = ctx.registro;
  r.estado = kEstadoConfirmadoLocal;
  const int rc = ctx.regravaLog(k.empresa, &r, nullptr, k.nsu, k.data);
  if (rc != 0) {
    AuditaFalhaRegravacao(ctx, "Erro regrava confirmacao-Erro:%d", rc);
    RespondePdv(ctx, kRespRecusada, "Erro confirmacao", "FF");
    return;
  }
  RespondePdv(ctx, kRespOk, "Transacao confirmada local", "00");
}

void CancelaPendenteLocal(ContextoModulo& ctx) {
  ChaveConfirmacao k{};
  if (!AbreManutencaoLocal(ctx, k)) return;
  RegistroLog& r = ctx.registro;
  r.estado = kEstadoCanceladoLocal;
  if (!MontaDesfazimento(ctx)) {
    Trace(ctx, "erro no envia_host desfazimento");
    Audita(ctx, kAuditTexto, "Nao-Confirmacao erro MontaMsgHost - nsu = %s, Data = %s", k.nsu, k.data);
    RespondePdv(ctx, kRespRecusada, "Erro desfazimento", "FF");
    return;
  }
  const int rc = GravaEnviaDesfazimento(ctx, k.empresa, k.nsu, k.data, true);
  if (rc != 0) {
    Audita(ctx, kAuditTexto, "Erro nao confirmacao pend-Erro:%d", rc);
    RespondePdv(ctx, kRespRecusada, "Erro desfazimento", "FF");
    return;
  }
  Trace(ctx, "apos o envia_host desfazimento");
  RespondePdv(ctx, kRespOk, "Transacao cancelada local", "00");
}

void TrataTrnDesfazimento(ContextoModulo& ctx) {
  const uint8_t* q = ctx.requisicao;
  char pdv[9], empresa[9];
  CopiaTexto(pdv, reinterpret_cast<const char*>(q + pdvmsg::kPdv), pdvmsg::kTamanhoPdv);
  CopiaTexto(empresa, reinterpret_cast<const char*>(q + pdvmsg::kEmpresa), pdvmsg::kTamanhoEmpresa);

  int indice = -1;
  if (ProcuraEmpresa(ctx, empresa, &indice) != 1 && !AbrePdv(ctx, &indice)) {
    Audita(ctx, kAuditTexto, "TrataTrnDesfazimento com erro AbrePdv");
    RespondePdv(ctx, kRespRecusada, "Erro desfazimento", "FF");
    return;
  }
  TornaEmpresaAtual(ctx, indice);

  char data[5] = {};
  if (!LeUltRegPdv(ctx, pdv, empresa, data)) {
    RespondePdv(ctx, kRespRecusada, "Trn nao existe", "FF");
    return;
  }
  RegistroLog& r = ctx.registro;
  if (r.estado == kEstadoFinal || r.estado == kEstadoDesfeitoTempo) {
    RespondePdv(ctx, kRespRecusada, "Transacao ja efetuada", "FF");
    return;
  }
  // An undone record may be undone again: it counts as waiting for confirmation, and the
  // 0420 goes once more (the host takes a repeated advice; a lost first one must not stay lost).
  const int estado = r.estado == kEstadoDesfeitoPdv ? int{kEstadoAguardaConfirmacao} : int{r.estado};
  const int byte15 = q[pdvmsg::kByte15];
  const int esperado = int{r.sequenciaPdv} + 1;  // as integers: a record byte of 255 never matches
  if (byte15 == esperado && r.rede == static_cast<uint8_t>(kNumeroRede) && estado == kEstadoAguardaConfirmacao) {
    const bool comHost = r.tipo == kTipoAcumuloPontos || r.tipo == kTipoEstornoPontos || r.tipo == kTipoResgatePontos;
    if (comHost && !MontaDesfazimento(ctx)) {
      // The host was not told: the record stays as it is.
      Audita(ctx, kAuditTexto, "TrataTrnDesfazimento erro MontaMsgHost - nsu = %.6s, Data = %s", r.nsu, data);
      RespondePdv(ctx, kRespRecusada, "Erro desfazimento", "FF");
      return;
    }
    r.estado = kEstadoDesfeitoPdv;
    char nsu[7];
    CopiaTexto(nsu, r.nsu, 6);
    if (GravaEnviaDesfazimento(ctx, empresa, nsu, data, comHost) != 0) {
      Audita(ctx, kAuditTexto, "TrataTrnDesfazimento: erro regrava log");
      RespondePdv(ctx, kRespRecusada, "Erro desfazimento", "FF");
      return;
    }
    RespondeSemDados(ctx, kRespOk);
    return;
  }
  char nsu[7], terminal[9];
  CopiaTexto(nsu, r.nsu, 6);
  CopiaTexto(terminal, r.terminalLogico, 8);
  int pendente = -1;
  if (r.estado == kEstadoAguardaHost && ProcuraPendenteResposta(ctx, "0210", nsu, terminal, &pendente)) {
    ctx.pendentes.tabela[pendente].desfazer = 1;
    RespondeSemDados(ctx, kRespOk);
    return;
  }
  char texto[64];
  std::snprintf(texto, sizeof texto, "Trn Dados Inv.: %d/%d, %d/%d, %d/%d", estado, 2, byte15, esperado,
                int{r.rede}, static_cast<int>(kNumeroRede));
  RespondePdv(ctx, kRespRecusada, texto, "S4");
}
