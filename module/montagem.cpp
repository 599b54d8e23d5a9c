// Host request building.
#include "module/montagem.h"

#include <cstdio>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "basico/monitor.h"
#include "module/chaves.h"
#include "module/contexto.h"
#include "module/hostfields.h"

namespace {

// ---- Values -----------------------------------------------------------------------------------
bool SoDigitos(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The text (at most maxLeitura characters) right-aligned in `largura` digits filled with '0'
// (saida holds largura + 1 bytes); false when it is longer or holds anything but digits.
bool AlinhaDigitos(char* saida, size_t largura, const char* texto, size_t maxLeitura) {
  const size_t n = strnlen(texto, maxLeitura);
  if (n > largura || !SoDigitos(texto, n)) return false;
  std::memset(saida, '0', largura);
  std::memcpy(saida + (largura - n), texto, n);
  saida[largura] = '\0';
  return true;
}

int Recusa(const char* texto, int resultado, const void* valor, size_t n) {
  MostraErroConsistencia(texto, static_cast<int>(n), valor);
  return resultado;
}

int Inconsistente(const char* valor, size_t n) {
  return Recusa("DADOS INCONSISTENTES", kCampoDadosInconsistentes, valor, n);
}

// A record text field: at most N - 1 characters and a NUL, the rest zero.
template <size_t N>
void Grava(char (&campo)[N], const char* texto) {
  const size_t n = strnlen(texto, N - 1);
  std::memset(campo, 0, N);
  std::memcpy(campo, texto, n);
}

// The run of sub-fields of bits 48, 61 and 63, built before it is written as one field.
// The largest (a redemption with 99 items) takes 4 + 10 + 3 * 99 bytes.
class Subcampos {
 public:
  void Byte(uint8_t b) { Bruto(&b, 1); }
  void Bruto(const void* p, size_t n) {
    if (n > sizeof b_ - n_) {
      falhou_ = true;
      return;
    }
    std::memcpy(b_ + n_, p, n);
    n_ += n;
  }
  // An even count of decimal digits, packed two per byte.
  void Bcd(const char* digitos, size_t n) {
    if (n % 2 != 0 || !SoDigitos(digitos, n) || n / 2 > sizeof b_ - n_) {
      falhou_ = true;
      return;
    }
    AsciiParaBcd(b_ + n_, digitos, static_cast<int>(n));
    n_ += n / 2;
  }
  // A text right-aligned in `largura` digits, then packed.
  void BcdAlinhado(const char* texto, size_t maxLeitura, size_t largura) {
    char alinhado[32];
    if (largura >= sizeof alinhado || !AlinhaDigitos(alinhado, largura, texto, maxLeitura)) {
      falhou_ = true;
      return;
    }
    Bcd(alinhado, largura);
  }
  // Sub-field head: 4-digit tag and 4-digit data length, each packed in 2 bytes.
  void Cabecalho(int tag, size_t tamanho) {
    uint8_t cab[SubCampoHost::kTamCabecalho];
    IntParaBcd(cab, tag, 4);
    IntParaBcd(cab + SubCampoHost::kTamTag, static_cast<int>(tamanho), 4);
    Bruto(cab, sizeof cab);
  }
  void Falha() { falhou_ = true; }
  bool falhou() const { return falhou_; }
  const char* dados() const { return reinterpret_cast<const char*>(b_); }
  int tamanho() const { return static_cast<int>(n_); }

 private:
  uint8_t b_[512];
  size_t n_ = 0;
  bool falhou_ = false;
};

// ---- Field writers ----------------------------------------------------------------------------
void DesligaBit(ContextoModulo& ctx, int indice) {
  DesligaBitHost(ctx.montagem.bitmap, kTamBitmap, kDefCamposHost[static_cast<size_t>(indice)].bit);
}

// A fixed packed field (kind 13): exactly the definition's digits, nothing else.
int CampoBcd(ContextoModulo& ctx, int indice, const char* texto, size_t maxLeitura) {
  const size_t digitos = kDefCamposHost[static_cast<size_t>(indice)].maximo;
  const size_t n = strnlen(texto, maxLeitura);
  if (n != digitos) return Recusa("TAMANHO ERRADO", kCampoTamanhoErrado, texto, n);
  if (!SoDigitos(texto, n)) return Inconsistente(texto, n);
  return FormataCampoIso(ctx.montagem, texto, static_cast<int>(n), indice);
}

int CampoSubcampos(ContextoModulo& ctx, int indice, const Subcampos& s) {
  if (s.falhou()) return Inconsistente(s.dados(), static_cast<size_t>(s.tamanho()));
  return FormataCampoIso(ctx.montagem, s.dados(), s.tamanho(), indice);
}

// A placeholder that the log append overwrites; its offset is kept for it.
int Marcador(ContextoModulo& ctx, int indice, const char* marcador, int* posicao) {
  *posicao = ctx.montagem.cursor;
  return CampoBcd(ctx, indice, marcador, std::strlen(marcador));
}

// Bits 41 and 42 come from the current company; an undo sent without one (the sweep, a
// time-out) takes the values the record was sent with.
const char* TerminalLogico(ContextoModulo& ctx) {
  const RegEmpresa* e = EmpresaAtual(ctx);
  return e ? e->terminalLogico : ctx.registro.terminalLogico;
}

const char* Estabelecimento(ContextoModulo& ctx) {
  const RegEmpresa* e = EmpresaAtual(ctx);
  return e ? e->estabelecimento : ctx.registro.estabelecimento;
}

// ---- Builders shared by every request ----------------------------------------------------------
int Bit7(ContextoModulo& ctx, int indice) {
  char agora[10];
  FormataDataHoraHost(agora, 7);
  return CampoBcd(ctx, indice, agora, sizeof agora);
}

int Bit41(ContextoModulo& ctx, int indice) {
  const char* t = TerminalLogico(ctx);
  return FormataCampoIso(ctx.montagem, t, static_cast<int>(strnlen(t, kTamTerminalLogico)), indice);
}

int Bit42(ContextoModulo& ctx, int indice) { return CampoBcd(ctx, indice, Estabelecimento(ctx), kTamEstabelecimento); }

int Bit49(ContextoModulo& ctx, int indice) { return CampoBcd(ctx, indice, "0986", 4); }

// ---- 0200 and 0400: values from the request ----------------------------------------------------
int Bit3(ContextoModulo& ctx, int indice) {
  const char* v = ctx.transacao.dados.codProcessamento;
  const int r = CampoBcd(ctx, indice, v, sizeof ctx.transacao.dados.codProcessamento);
  if (r == 0) Grava(ctx.registro.codProcessamento, v);
  return r;
}

int Bit4(ContextoModulo& ctx, int indice) {
  const DadosTransacao& d = ctx.transacao.dados;
  char valor[13];
  if (!AlinhaDigitos(valor, 12, d.valor, sizeof d.valor)) return Inconsistente(d.valor, strnlen(d.valor, 12));
  const int r = CampoBcd(ctx, indice, valor, 12);
  if (r == 0) Grava(ctx.registro.valor, d.valor);
  return r;
}

int Bit11(ContextoModulo& ctx, int indice) { return Marcador(ctx, indice, "111111", &ctx.transacao.posicoes.nsu); }
int Bit12(ContextoModulo& ctx, int indice) { return Marcador(ctx, indice, "222222", &ctx.transacao.posicoes.hora); }
int Bit13(ContextoModulo& ctx, int indice) { return Marcador(ctx, indice, "3333", &ctx.transacao.posicoes.data); }

int Bit41Grava(ContextoModulo& ctx, int indice) {
  const int r = Bit41(ctx, indice);
  if (r == 0) Grava(ctx.registro.terminalLogico, TerminalLogico(ctx));
  return r;
}

int Bit42Grava(ContextoModulo& ctx, int indice) {
  const int r = Bit42(ctx, indice);
  if (r == 0) Grava(ctx.registro.estabelecimento, Estabelecimento(ctx));
  return r;
}

// Tag 0003: now as YYYYMMDDhhmmss (7 bytes); tag 0005: the employee code (2 bytes).
int Bit48(ContextoModulo& ctx, int indice) {
  const DadosTransacao& d = ctx.transacao.dados;
  char agora[14];
  FormataDataHoraHost(agora, 0);
  Subcampos s;
  s.Cabecalho(3, 7);
  s.Bcd(agora, sizeof agora);
  s.Cabecalho(5, 2);
  s.BcdAlinhado(d.codFuncionario, sizeof d.codFuncionario, 4);
  const int r = CampoSubcampos(ctx, indice, s);
  if (r == 0) Grava(ctx.registro.codFuncionario, d.codFuncionario);
  return r;
}

int Bit49Grava(ContextoModulo& ctx, int indice) {
  const int r = Bit49(ctx, indice);
  if (r == 0) Grava(ctx.registro.codigoFixo, "0986");
  return r;
}

// The PIN field: left out without a password; the audit copy hides its 8 bytes.
int Bit52(ContextoModulo& ctx, int indice) {
  const DadosTransacao& d = ctx.transacao.dados;
  if (d.senha[0] == '\0') {
    DesligaBit(ctx, indice);
    return 0;
  }
  uint8_t campo[kTamCampoPinHost];
  MontaCampoPinHost(d.cpf, d.senha, campo);
  MontagemHost& m = ctx.montagem;
  IncluiMascaraHost(ctx, m.mensagem, m.mensagem + m.cursor, kTamCampoPinHost);
  const int r = FormataCampoIso(m, reinterpret_cast<const char*>(campo), kTamCampoPinHost, indice);
  explicit_bzero(campo, sizeof campo);
  return r;
}

// The values of bit 61, from the request (0200/0400) or from the stored record (0420).
struct Valores61 {
  uint8_t tipo;
  const char* funcionario;
  size_t maxFuncionario;
  const char* cpf;
  size_t maxCpf;
  const char* telefone;  // 11 raw characters
  char local;
  const char* programa;
  size_t maxPrograma;
};

// Type-specific head of the sub-field: tag, type letter, employee code.
void Inicio61(Subcampos& s, int tag, size_t tamanho, char letra, const Valores61& v) {
  s.Cabecalho(tag, tamanho);
  s.Byte(static_cast<uint8_t>(letra));
  s.BcdAlinhado(v.funcionario, v.maxFuncionario, 4);
}

void Cpf61(Subcampos& s, const Valores61& v) { s.BcdAlinhado(v.cpf, v.maxCpf, 12); }

void Local61(Subcampos& s, const Valores61& v) {
  char local[7] = "00000";
  local[5] = v.local != '\0' ? v.local : '0';
  s.Bcd(local, 6);
}

// Sub-field of registration (0020), accumulation (0021), reversal (0022) and redemption
// (0023). The undo carries a short reversal (6 programme digits) and a bare redemption.
// false for any other type.
bool Monta61(Subcampos& s, const Valores61& v, bool desfazimento, const DadosTransacao* d) {
  switch (v.tipo) {
    case kTipoCadastroConsumidor:
      Inicio61(s, 20, 20, 'C', v);
      Cpf61(s, v);
      s.Bruto(v.telefone, 11);
      return true;
    case kTipoAcumuloPontos:
      Inicio61(s, 21, 23, 'A', v);
      Local61(s, v);
      Cpf61(s, v);
      s.Bruto(v.telefone, 11);
      return true;
    case kTipoEstornoPontos: {
      char programa[13];
      const bool ok = AlinhaDigitos(programa, 12, v.programa, v.maxPrograma);
      Inicio61(s, 22, desfazimento ? 12 : 15, 'E', v);
      if (ok) s.Bcd(programa, desfazimento ? 6 : 12);
      else s.Falha();
      Cpf61(s, v);
      return true;
    }
    case kTipoResgatePontos: {
      if (desfazimento || d == nullptr) {
        Inicio61(s, 23, 9, 'R', v);
        Cpf61(s, v);
        return true;
      }
      const size_t itens = strnlen(d->listaItensResgate, sizeof d->listaItensResgate) / kTamItemResgate;
      Inicio61(s, 23, 10 + 3 * itens, 'R', v);
      Cpf61(s, v);
      s.BcdAlinhado(d->qtdItens, sizeof d->qtdItens, 2);
      for (size_t i = 0; i < itens; ++i) s.Bcd(d->listaItensResgate + i * kTamItemResgate, kTamItemResgate);
      return true;
    }
    default:
      return false;
  }
}

int Bit61(ContextoModulo& ctx, int indice) {
  const DadosTransacao& d = ctx.transacao.dados;
  RegistroLog& reg = ctx.registro;
  const Valores61 v{reg.tipo,   d.codFuncionario, sizeof d.codFuncionario, d.cpf, sizeof d.cpf,
                    d.telefone, d.local,          d.codPrograma,           sizeof d.codPrograma};
  Subcampos s;
  if (!Monta61(s, v, false, &d)) {
    DesligaBit(ctx, indice);
    return 0;
  }
  const int r = CampoSubcampos(ctx, indice, s);
  if (r != 0) return r;
  Grava(reg.codFuncionario, d.codFuncionario);
  Grava(reg.cpf, d.cpf);
  Grava(reg.telefone, d.telefone);
  if (reg.tipo == kTipoAcumuloPontos) reg.local = d.local;
  if (reg.tipo == kTipoEstornoPontos) Grava(reg.codPrograma, d.codPrograma);
  return 0;
}

// Tag 0040: the programme code in 6 bytes; left out without one.
int Bit63(ContextoModulo& ctx, int indice) {
  const DadosTransacao& d = ctx.transacao.dados;
  if (d.codPrograma[0] == '\0') {
    DesligaBit(ctx, indice);
    return 0;
  }
  Subcampos s;
  s.Cabecalho(40, 6);
  s.BcdAlinhado(d.codPrograma, sizeof d.codPrograma, 12);
  return CampoSubcampos(ctx, indice, s);
}

// ---- 0420: values from the stored record (ctx.registro), which is not written ------------------
int Bit3Desfaz(ContextoModulo& ctx, int indice) {
  const RegistroLog& r = ctx.registro;
  return CampoBcd(ctx, indice, r.codProcessamento, sizeof r.codProcessamento);
}

int Bit4Desfaz(ContextoModulo& ctx, int indice) {
  const RegistroLog& r = ctx.registro;
  if (r.valor[0] == '\0') {
    DesligaBit(ctx, indice);
    return 0;
  }
  char valor[13];
  if (!AlinhaDigitos(valor, 12, r.valor, sizeof r.valor)) return Inconsistente(r.valor, strnlen(r.valor, 12));
  return CampoBcd(ctx, indice, valor, 12);
}

int Bit11Desfaz(ContextoModulo& ctx, int indice) { return CampoBcd(ctx, indice, ctx.registro.nsu, sizeof ctx.registro.nsu); }
int Bit12Desfaz(ContextoModulo& ctx, int indice) { return CampoBcd(ctx, indice, ctx.registro.hora, sizeof ctx.registro.hora); }
int Bit13Desfaz(ContextoModulo& ctx, int indice) { return CampoBcd(ctx, indice, ctx.registro.mmdd, sizeof ctx.registro.mmdd); }

// One-byte tags here (03, 05), as the host expects in an undo: 15 bytes in all.
int Bit48Desfaz(ContextoModulo& ctx, int indice) {
  const RegistroLog& r = ctx.registro;
  char agora[14];
  FormataDataHoraHost(agora, 0);
  Subcampos s;
  s.Byte(0x03);
  s.Bcd("0007", 4);
  s.Bcd(agora, sizeof agora);
  s.Byte(0x05);
  s.Bcd("0002", 4);
  s.BcdAlinhado(r.codFuncionario, sizeof r.codFuncionario, 4);
  return CampoSubcampos(ctx, indice, s);
}

// The CPF goes right-aligned in 12 digits, as in the request it undoes.
int Bit61Desfaz(ContextoModulo& ctx, int indice) {
  const RegistroLog& r = ctx.registro;
  const Valores61 v{r.tipo,       r.codFuncionario, sizeof r.codFuncionario, r.cpf, sizeof r.cpf,
                    r.telefone,   r.local,          r.codPrograma,           sizeof r.codPrograma};
  Subcampos s;
  if (!Monta61(s, v, true, nullptr)) {
    DesligaBit(ctx, indice);
    return 0;
  }
  return CampoSubcampos(ctx, indice, s);
}

// Sent only when the host gave the transaction a programme number (+83).
int Bit63Desfaz(ContextoModulo& ctx, int indice) {
  const RegistroLog& r = ctx.registro;
  if (r.campo63[0] == '\0') {
    DesligaBit(ctx, indice);
    return 0;
  }
  Subcampos s;
  s.Cabecalho(40, 6);
  s.BcdAlinhado(r.codPrograma, sizeof r.codPrograma, 12);
  return CampoSubcampos(ctx, indice, s);
}

// ---- Request definitions ------------------------------------------------------------------------
using Construtor = int (*)(ContextoModulo& ctx, int indice);

struct BitMsgHost {
  uint8_t bit;
  uint8_t flag;  // 1: the builder finds its own value (every entry)
  Construtor monta;
};

constexpr size_t kMaxBitsDef = 13;

struct DefMsgHost {
  uint32_t id;  // compared on its low byte
  char tipo[5];
  char codProcessamento[7];
  uint8_t quantidade;
  BitMsgHost bits[kMaxBitsDef];
};

constexpr BitMsgHost B3{3, 1, Bit3}, B4{4, 1, Bit4}, B7{7, 1, Bit7}, B11{11, 1, Bit11}, B12{12, 1, Bit12},
    B13{13, 1, Bit13}, B41{41, 1, Bit41Grava}, B42{42, 1, Bit42Grava}, B48{48, 1, Bit48}, B49{49, 1, Bit49Grava},
    B52{52, 1, Bit52}, B61{61, 1, Bit61}, B63{63, 1, Bit63};
constexpr BitMsgHost D3{3, 1, Bit3Desfaz}, D4{4, 1, Bit4Desfaz}, D11{11, 1, Bit11Desfaz}, D12{12, 1, Bit12Desfaz},
    D13{13, 1, Bit13Desfaz}, D41{41, 1, Bit41}, D42{42, 1, Bit42}, D48{48, 1, Bit48Desfaz}, D49{49, 1, Bit49},
    D61{61, 1, Bit61Desfaz}, D63{63, 1, Bit63Desfaz};

// Searched first to last.
constexpr DefMsgHost kDefMsgHost[] = {
    {kTipoCadastroConsumidor, "0200", "600000", 10, {B3, B7, B11, B12, B13, B41, B42, B48, B49, B61}},
    {kTipoAcumuloPontos, "0200", "600000", 11, {B3, B4, B7, B11, B12, B13, B41, B42, B48, B49, B61}},
    {kTipoResgatePontos, "0200", "600000", 11, {B3, B7, B11, B12, B13, B41, B42, B48, B49, B52, B61}},
    {kTipoEstornoPontos, "0400", "600000", 13, {B3, B4, B7, B11, B12, B13, B41, B42, B48, B49, B52, B61, B63}},
    {8, "0420", "600000", 12, {D3, D4, B7, D11, D12, D13, D41, D42, D48, D49, D61, D63}},
};

const DefMsgHost* ProcuraDefMsg(int modo, const void* chave) {
  if (chave == nullptr) return nullptr;
  for (const DefMsgHost& d : kDefMsgHost) {
    const bool igual = modo == 0 ? (d.id & 0xFF) == *static_cast<const uint8_t*>(chave)
                                 : std::memcmp(d.tipo, chave, 4) == 0;
    if (igual) return &d;
  }
  return nullptr;
}

void GravaBitmap(MontagemHost& m) { std::memcpy(m.mensagem + kOffBitmap, m.bitmap, kTamBitmap); }

int Monta(ContextoModulo& ctx, int modo, const void* chave) {
  MontagemHost& m = ctx.montagem;
  const DefMsgHost* def = ProcuraDefMsg(modo, chave);
  if (def == nullptr) {
    return Recusa("TRN INDEFINIDA", kMontaTrnIndefinida, chave, chave == nullptr ? 0 : modo == 0 ? 1 : 4);
  }
  std::memcpy(m.mensagem + kOffTpdu, kTpduHost, kTamTpdu);
  m.mensagem[kOffByteFixo] = kByteFixoHost;
  AsciiParaBcd(m.mensagem + kOffTipoMsg, def->tipo, 4);
  m.cursor = m.tamanho = static_cast<uint16_t>(kOffCampos);
  std::memcpy(ctx.transacao.dados.codProcessamento, def->codProcessamento, sizeof def->codProcessamento);

  for (size_t i = 0; i < def->quantidade; ++i) {
    const BitMsgHost& b = def->bits[i];
    int indice = -1;
    if (!ProcuraDefCampo(b.bit, &indice)) return Recusa("CAMPO INDEFINIDO", kMontaCampoIndefinido, &b.bit, 1);
    LigaBitHost(m.bitmap, kTamBitmap, b.bit);
    const int r = b.monta(ctx, indice);
    if (r != 0) return r;
  }
  GravaBitmap(m);
  if (ctx.trace) {
    std::fputs("saiu do montamsg\n", stdout);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int MontaMsgHost(ContextoModulo& ctx, int modo, const void* chave, uint8_t* saida) {
  MontagemHost& m = ctx.montagem;
  ctx.transacao.posicoes = PosicoesLog{};
  std::memset(m.bitmap, 0, sizeof m.bitmap);
  LimpaMascaraHost(ctx);
  std::memset(m.mensagem, 0, sizeof m.mensagem);
  m.cursor = m.tamanho = 0;

  const int r = Monta(ctx, modo, chave);
  // The builder writes into the module's message area; another output gets a copy (the
  // bytes written so far stay there on a failure too) and the area is wiped.
  if (saida != nullptr && saida != m.mensagem) {
    std::memcpy(saida, m.mensagem, sizeof m.mensagem);
    explicit_bzero(m.mensagem, sizeof m.mensagem);
  }
  return r;
}

void envia_host(ContextoModulo& ctx, uint8_t tipoQuadro, const char* idQuadro, uint8_t* msg, uint16_t tamanho,
                const FalhaPedidoHost* falha) {
  if (msg == nullptr) return;
  EnviaQuadroHost(ctx, tipoQuadro, idQuadro, msg, tamanho, falha);
  explicit_bzero(msg, tamanho);
}
