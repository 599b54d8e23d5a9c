// Transaction requests and validation.
#include "module/transacao.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "basico/audit.h"
#include "basico/files.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "module/chaves.h"
#include "module/contexto.h"
#include "module/kap.h"
#include "module/montagem.h"
#include "module/pdvmsg.h"
#include "module/pendentes.h"
#include "module/recibo.h"
#include "txlog/log.h"

namespace {

// Every field refusal built by Recusa carries this code, so the PDV gets the same code for any bad
// field and tells the cases apart only by the display text.
constexpr char kRecusaCampo[] = "S4";
// It is copied with its NUL (sizeof gives 7), which exactly fills
// DadosTransacao::codProcessamento.
constexpr char kProcessamento[] = "600000";

// Says in the audit trail why a request was refused when no file could be opened at all.
void AuditaSemDescritores(ContextoModulo& ctx) {
  // snprintf cuts the message to the size of ctx.textoErro, so the strlen below never goes past
  // the buffer.
  std::snprintf(ctx.textoErro, sizeof ctx.textoErro, "Limite de arquivos abertos esgotado");
  GravaAudit(0, static_cast<uint16_t>(std::strlen(ctx.textoErro)), ctx.textoErro);
}

// ---- Field rules ------------------------------------------------------------------------------
bool SoDigitos(const char* s, size_t n) {
  // Empty text is refused here, so a rule that admits an empty field (Telefone, Local) has to test
  // n == 0 before calling this.
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Decimal digits whose value is not zero ("000" is refused like the empty text). Only digits
// are admitted: these fields go packed to the host, where a sign or a letter would be garbage.
bool NumericoNaoZero(const char* s, size_t n) {
  // For example, "000" passes SoDigitos but any_of finds no non-'0' character, so it is refused.
  // "010" is accepted.
  return SoDigitos(s, n) && std::any_of(s, s + n, [](char c) { return c != '0'; });
}

// Right-aligns n characters into largura characters filled with '0', then a NUL.
void AlinhaDireita(char* destino, size_t largura, const char* s, size_t n) {
  // The caller must ensure n <= largura and that destino holds largura + 1 bytes; every rule
  // checks the length first. For example, "7" in width 4 gives "0007".
  std::memset(destino, '0', largura);
  std::memcpy(destino + (largura - n), s, n);
  destino[largura] = '\0';
}

// Pairs the text shown to the PDV on refusal with the check that, on success, stores the formatted
// field in DadosTransacao.
struct RegraCampo {
  const char* recusa;  // display text of a refusal
  // Each shown rule returns false before writing anything, so a refused field leaves its own slot
  // in d unchanged.
  bool (*aceita)(const char* s, size_t n, DadosTransacao& d);
};

bool Funcionario(const char* s, size_t n, DadosTransacao& d) {
  // Takes one to three digits into a four-character field, so "12" becomes "0012". Zero is
  // admitted here, unlike Valor.
  if (n > 3 || !SoDigitos(s, n)) return false;
  AlinhaDireita(d.codFuncionario, 4, s, n);
  return true;
}

bool Cpf(const char* s, size_t n, DadosTransacao& d) {
  // Takes one to eleven digits, zero included: "0" becomes "00000000000".
  if (n > 11 || !SoDigitos(s, n)) return false;
  AlinhaDireita(d.cpf, 11, s, n);
  return true;
}

// Empty: "00000000000"; 10 characters: the area code, '9', the other 8; 11: as received.
bool Telefone(const char* s, size_t n, DadosTransacao& d) {
  if (n == 0) {
    std::memset(d.telefone, '0', 11);
  } else if (n == 10) {
    // For example, "1187654321" becomes "11" + '9' + "87654321" = "11987654321".
    std::memcpy(d.telefone, s, 2);
    d.telefone[2] = '9';
    std::memcpy(d.telefone + 3, s + 2, 8);
  } else if (n == 11) {
    std::memcpy(d.telefone, s, 11);
  } else {
    return false;
  }
  // The terminator goes at index 11, the last byte of the 12-byte field, for all three accepted
  // lengths.
  d.telefone[11] = '\0';
  return true;
}

bool Valor(const char* s, size_t n, DadosTransacao& d) {
  // Takes one to twelve digits, not all zero. "150" is stored as "000000000150".
  if (n > 12 || !NumericoNaoZero(s, n)) return false;
  AlinhaDireita(d.valor, 12, s, n);
  return true;
}

// Empty stays '0'; otherwise one of '0'..'3' (it is packed as a digit for the host).
bool Local(const char* s, size_t n, DadosTransacao& d) {
  if (n == 0) {
    d.local = '0';
    return true;
  }
  // Exactly one character is required, so "01" or "4" is refused.
  if (n != 1 || s[0] < '0' || s[0] > '3') return false;
  d.local = s[0];
  return true;
}

bool Programa(const char* s, size_t n, DadosTransacao& d) {
  // Same format as Valor: one to twelve digits, right-aligned, and zero refused.
  if (n > 12 || !NumericoNaoZero(s, n)) return false;
  AlinhaDireita(d.codPrograma, 12, s, n);
  return true;
}

bool Senha(const char* s, size_t n, DadosTransacao& d) {
  // The password has a fixed length of 18 and is copied byte for byte. Its content is not checked.
  if (n != 18) return false;
  std::memcpy(d.senha, s, 18);
  d.senha[18] = '\0';
  return true;
}

bool QtdItens(const char* s, size_t n, DadosTransacao& d) {
  // "5" becomes "05", which ValidaResgate then decodes back to the count 5. Zero is refused, so
  // the count is always 1..99.
  if (n > 2 || !NumericoNaoZero(s, n)) return false;
  AlinhaDireita(d.qtdItens, 2, s, n);
  return true;
}

// The validators list these rules in the order the fields must appear in the data area.
constexpr RegraCampo kFuncionario{"Cod func invalido", Funcionario};
constexpr RegraCampo kCpf{"CPF invalido", Cpf};
constexpr RegraCampo kTelefone{"Telefone invalido", Telefone};
constexpr RegraCampo kValor{"Valor invalido", Valor};
constexpr RegraCampo kLocal{"Local invalido", Local};
constexpr RegraCampo kPrograma{"Cod Galvora invalido", Programa};
constexpr RegraCampo kSenha{"Senha invalida", Senha};
constexpr RegraCampo kQtdItens{"Qtd itens invalida", QtdItens};

// Always returns 0, so callers can write `return Recusa(...)` as their refusal result.
int Recusa(const char* texto, const char** saidaTexto, const char** saidaCodigo) {
  *saidaTexto = texto;
  *saidaCodigo = kRecusaCampo;
  return 0;
}

// Reads one string per rule, in order; the first bad field refuses. A field missing at the
// end of the data reads as empty (the rule decides); one without its NUL is refused.
int ValidaCampos(CamposPdv& campos, DadosTransacao& d, std::initializer_list<const RegraCampo*> regras,
                 const char** texto, const char** codigo) {
  for (const RegraCampo* r : regras) {
    const char* s = nullptr;
    size_t n = 0;
    ProximoCampo(campos, &s, &n);
    // Fields accepted before the refused one stay written in d. The work area is wiped at the
    // start of each message.
    if (s == nullptr || !r->aceita(s, n, d)) return Recusa(r->recusa, texto, codigo);
  }
  // Fields left in the data area after the last rule are not read or checked.
  return 1;
}

// One item of a redemption: quantity (1-2 digits) and item code (1-4 digits), neither zero.
int LeItem(CamposPdv& campos, char* entrada, const char** texto, const char** codigo) {
  const char* s = nullptr;
  size_t n = 0;
  ProximoCampo(campos, &s, &n);
  // A missing quantity (end of data, so s = "" and n = 0) fails NumericoNaoZero and is refused.
  if (s == nullptr || n > 2 || !NumericoNaoZero(s, n)) return Recusa("Qtd do item invalida", texto, codigo);
  char quantidade[3];
  AlinhaDireita(quantidade, 2, s, n);
  ProximoCampo(campos, &s, &n);
  if (s == nullptr || n > 4 || !NumericoNaoZero(s, n)) return Recusa("Codigo item invalido", texto, codigo);
  char item[5];
  AlinhaDireita(item, 4, s, n);
  // The entry is six bytes with no NUL: quantity "3" and item "45" give "030045". Nothing is
  // written unless both fields are valid.
  std::memcpy(entrada, quantidade, 2);
  std::memcpy(entrada + 2, item, 4);
  return 1;
}

// ---- Answers ----------------------------------------------------------------------------------
// The password leaves the work area whatever way the request ends.
struct ApagaSenha {
  DadosTransacao& d;
  // The destructor runs on every return from TrataTransacao, early refusals included, because the
  // object is built on its first line.
  ~ApagaSenha() { explicit_bzero(d.senha, sizeof d.senha); }
};

}  // namespace

// ---- Data area --------------------------------------------------------------------------------
int ProximoCampo(CamposPdv& c, const char** s, size_t* n) {
  *n = 0;
  // An exhausted run is not an error: it gives an empty string so the rule can decide.
  if (c.p >= c.fim) {
    *s = "";
    return 0;
  }
  // The search is bounded by fim, so a string without a terminator is never read past the data
  // area.
  const void* nul = std::memchr(c.p, '\0', static_cast<size_t>(c.fim - c.p));
  if (nul == nullptr) {
    *s = nullptr;
    return 0;
  }
  *s = c.p;
  *n = static_cast<size_t>(static_cast<const char*>(nul) - c.p);
  // Steps past the NUL, so the next call starts at the following string. c.p can reach fim but
  // never passes it.
  c.p = static_cast<const char*>(nul) + 1;
  return 1;
}

void AnalisaDadosAdm(const char* texto, char* saida1, char* saida2, char* saida3, char* saida5,
                     char* saida6) {
  // A null pointer, a text shorter than 11 characters, or one not starting with "Adm:" leaves
  // every output untouched.
  if (texto == nullptr) return;
  const size_t total = std::strlen(texto);
  if (total < 11 || std::strncmp(texto, "Adm:", 4) != 0) return;

  // Field i (1-based): exact length (0 = any up to maximo), largest length, output.
  struct Regra {
    size_t exato;
    size_t maximo;
    char* saida;
  };
  // Field 4 has no output and no length limit, so it is only skipped. A null saida6 makes field 6
  // checked but not stored.
  const Regra regras[6] = {{8, 8, saida1}, {6, 6, saida2},  {0, 12, saida3},
                           {0, SIZE_MAX, nullptr}, {0, 20, saida5}, {0, 20, saida6}};
  const char* p = texto + 4;
  const char* fim = texto + total;
  for (int i = 0; i < 6; ++i) {
    // Outputs already copied stay filled when a later field makes the parse stop, so the result
    // can be partial.
    if (p >= fim) return;  // the text ends after a ';'
    const char* sep = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(fim - p)));
    if (sep == nullptr) {
      // Only field 6 may run to the end of the text without a ';'.
      if (i < 5) return;  // fields 1 to 5 must be closed by ';'
      sep = fim;
    }
    const size_t n = static_cast<size_t>(sep - p);
    const Regra& r = regras[i];
    // For example, a first field "12345678" (n = 8) passes, while "1234567" stops the parse at
    // field 1.
    if ((r.exato != 0 && n != r.exato) || n > r.maximo) return;
    // An empty field passes the checks but writes nothing, leaving the output's previous content.
    if (r.saida != nullptr && n > 0) {
      std::memcpy(r.saida, p, n);
      r.saida[n] = '\0';
    }
    p = sep + 1;
  }
}

// ---- Validators -------------------------------------------------------------------------------
int ValidaCadastro(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo) {
  // Registration reads employee code, CPF and phone, in that order.
  return ValidaCampos(campos, d, {&kFuncionario, &kCpf, &kTelefone}, texto, codigo);
}

int ValidaAcumulo(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo) {
  // Accumulation adds value and location after the registration fields.
  return ValidaCampos(campos, d, {&kFuncionario, &kCpf, &kTelefone, &kValor, &kLocal}, texto, codigo);
}

int ValidaEstorno(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo) {
  // Reversal has no phone. The password is the fifth field.
  return ValidaCampos(campos, d, {&kFuncionario, &kCpf, &kValor, &kPrograma, &kSenha}, texto, codigo);
}

int ValidaResgate(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo) {
  if (!ValidaCampos(campos, d, {&kFuncionario, &kCpf, &kSenha, &kQtdItens}, texto, codigo)) return 0;
  // NumericoNaoZero on a two-character field guarantees digits and a value of at least 1. For
  // example, "12" gives 1*10 + 2 = 12.
  const int quantidade = (d.qtdItens[0] - '0') * 10 + (d.qtdItens[1] - '0');  // 1..99
  int lidos = 0;
  // Each item consumes two strings. The loop stops early when the data area is used up, and that
  // is refused below.
  while (lidos < quantidade && campos.Restante() > 0) {
    if (!LeItem(campos, d.listaItensResgate + lidos * kTamItemResgate, texto, codigo)) return 0;
    ++lidos;
  }
  // With at most 99 entries the NUL lands at index 594 at most, the last byte of
  // listaItensResgate.
  d.listaItensResgate[lidos * kTamItemResgate] = '\0';
  // Fewer items than declared are refused. Data after the declared number of items is not read.
  if (lidos < quantidade) return Recusa("Lista itens invalida", texto, codigo);
  return 1;
}

// Maps a request-builder result to display text and a code. An unlisted value (0 included) gives
// "ERRO" and "FF"; for example, 14 gives "Aprovado        " and "00".
void TextoErroInterno(int codigo, const char** texto, const char** codigo2) {
  struct Erro {
    int codigo;
    const char* texto;
    const char* codigo2;
  };
  static constexpr Erro kErros[] = {
      {2, "Trn. Indefinida", "S2"},   {3, "Campo Indefinido", "V1"},  {5, "Dados Inconsist.", "S7"},
      {6, "Tamanho Invalido", "S6"},  {9, "DOC inexistente", "S3"},   {10, "Dados Invalidos", "S4"},
      {11, "Senha  Invalida", "S8"},  {12, "Estabel. Indefin", "V2"}, {13, "CPF/CGC invalido", "V3"},
      {14, "Aprovado        ", "00"}, {16, "Cartao vencido  ", "V6"}, {17, "EXCEDE PARCELAS ", "E1"},
  };
  *texto = "ERRO";
  *codigo2 = "FF";
  for (const Erro& e : kErros) {
    if (e.codigo == codigo) {
      *texto = e.texto;
      *codigo2 = e.codigo2;
      return;
    }
  }
}

void PreparaRegistroLog(ContextoModulo& ctx) {
  RegistroLog& r = ctx.registro;
  const uint8_t* req = ctx.requisicao;
  // The record is zeroed first, so every field not copied from the header starts as zero bytes.
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.identPdv, req + pdvmsg::kPdv, pdvmsg::kTamanhoPdv);
  std::memcpy(r.rotaResposta, req + pdvmsg::kDigitosRota, sizeof r.rotaResposta);
  r.estado = kEstadoAguardaHost;
  // Only the low byte of kNumeroRede is kept.
  r.rede = static_cast<uint8_t>(kNumeroRede & 0xFF);
  r.sequenciaPdv = req[pdvmsg::kByte15];
  std::memcpy(r.empresa, req + pdvmsg::kEmpresa, pdvmsg::kTamanhoEmpresa);
  std::memcpy(r.palavraCabecalho, req + pdvmsg::kRota, sizeof r.palavraCabecalho);
}

// ---- Type 21 ----------------------------------------------------------------------------------
uint16_t MontaRespostaConfigColeta(ContextoModulo& ctx, const char* empresa, const char* pdv) {
  // Without a current company, both collection settings default to 1.
  const RegEmpresa* e = EmpresaAtual(ctx);
  char texto[64];
  // Even two extreme int values need far fewer than 64 characters, so n is the full text length.
  const int n = std::snprintf(texto, sizeof texto, "LOCAL:%d;TEL:%d;", e ? e->coletaLocalAtendimento : 1,
                              e ? e->coletaTelefone : 1);
  char chave[kTamCampoChavePdv];
  // The '0' fill means any position that MontaCampoChavePdv leaves unwritten reads '0'.
  std::memset(chave, '0', sizeof chave);
  MontaCampoChavePdv(empresa, pdv, chave);

  uint8_t* r = ctx.resposta;
  // The answer reuses the request header; only the type byte and the data length are rewritten.
  std::memcpy(r, ctx.requisicao, pdvmsg::kTamanhoCabecalho);
  r[pdvmsg::kTipo] = kRespOk;
  uint8_t* p = r + pdvmsg::kTamanhoCabecalho;
  const size_t capacidade = sizeof ctx.resposta - pdvmsg::kTamanhoCabecalho;
  size_t total = MontaCampoPdv(p, capacidade, '5', texto, static_cast<size_t>(n));
  // Each field is placed after the previous one, and its capacity shrinks by what was already
  // written.
  total += MontaCampoPdv(p + total, capacidade - total, '3', chave, sizeof chave);
  explicit_bzero(chave, sizeof chave);
  pdvmsg::GravaU16(r + pdvmsg::kTamanhoDados, static_cast<uint16_t>(total));
  // The full message length is the header plus the data bytes recorded at kTamanhoDados.
  return static_cast<uint16_t>(pdvmsg::kTamanhoCabecalho + total);
}

void RespondeConfigColeta(ContextoModulo& ctx, const char* empresa, const char* pdv) {
  const uint16_t tamanho = MontaRespostaConfigColeta(ctx, empresa, pdv);
  EnviaMsgPdv(ctx.resposta, tamanho);
}

// ---- The request ------------------------------------------------------------------------------
void LimpaDadosTransacao(ContextoModulo& ctx) {
  explicit_bzero(&ctx.transacao.dados, sizeof ctx.transacao.dados);
  // Resetting the offsets to -1 means the log append patches no host-message position until the
  // builder sets them again.
  ctx.transacao.posicoes = PosicoesLog{};
}

namespace {

// Steps 1 to 9: company, record image, data area, validation. 1 when the request goes on to
// the host; 0 when it was answered (refused, or type 21).
int ValidaRequisicao(ContextoModulo& ctx) {
  const uint8_t* req = ctx.requisicao;
  // A request shorter than the header gets no answer at all.
  if (ctx.tamanhoRequisicao < pdvmsg::kTamanhoCabecalho) return 0;
  // The data area ends at its declared length, never past the bytes received.
  const size_t recebido = ctx.tamanhoRequisicao - pdvmsg::kTamanhoCabecalho;
  // For example, a declared length of 500 with 120 data bytes received gives 120.
  const size_t tamanho = std::min<size_t>(pdvmsg::LeU16(req + pdvmsg::kTamanhoDados), recebido);

  // Zero-initialising the buffer leaves a NUL after the copied code.
  char empresa[pdvmsg::kTamanhoEmpresa + 1] = {};
  std::memcpy(empresa, req + pdvmsg::kEmpresa, pdvmsg::kTamanhoEmpresa);
  int indice = -1;
  // The flag is cleared before the lookup, so the test below sees only this attempt's outcome.
  ctx.empresas.cargaSemDescritores = false;
  // When the company is not found, AbrePdv is tried. The request is refused only if both fail.
  if (ProcuraEmpresa(ctx, empresa, &indice) != 1 && !AbrePdv(ctx, &indice)) {
    if (ctx.empresas.cargaSemDescritores) {
      // Refused as on a failed log write: nothing is wrong with the store's configuration.
      AuditaSemDescritores(ctx);
      RespondePdv(ctx, kRespServicoIndisp, "Servico indisp.", "S0");
    } else {
      RespondePdv(ctx, kRespRecusada, "Nao existe conf.", "S5");
    }
    return 0;
  }
  TornaEmpresaAtual(ctx, indice);
  RegEmpresa* e = EmpresaAtual(ctx);
  if (e == nullptr) {
    RespondePdv(ctx, kRespRecusada, "Nao existe conf.", "S5");
    return 0;
  }
  e->rota = pdvmsg::LeU16(req + pdvmsg::kRota);

  char pdv[pdvmsg::kTamanhoPdv + 1] = {};
  std::memcpy(pdv, req + pdvmsg::kPdv, pdvmsg::kTamanhoPdv);
  // This must come before AnalisaDadosAdm, because it zeroes the record whose dadosOperador is
  // filled next.
  PreparaRegistroLog(ctx);

  const char* dados = reinterpret_cast<const char*>(req + pdvmsg::kTamanhoCabecalho);
  CamposPdv campos{dados, dados + tamanho};
  const char* s = nullptr;
  size_t n = 0;
  // The first string is not used, but it must be whole and more data must follow.
  if (!ProximoCampo(campos, &s, &n) || campos.Restante() <= 0) {
    RespondePdv(ctx, kRespRecusada, "(R)Dados invalidos", "FF");
    return 0;
  }
  if (!ProximoCampo(campos, &s, &n)) {
    RespondePdv(ctx, kRespRecusada, "(A)Dados invalidos", "FF");
    return 0;
  }
  RegistroLog& r = ctx.registro;
  // Operator fields 1, 2, 3 and 5 go to the four dadosOperador slots; field 6 is dropped.
  AnalisaDadosAdm(s, r.dadosOperador[0], r.dadosOperador[1], r.dadosOperador[2], r.dadosOperador[3], nullptr);
  if (campos.Restante() <= 0) {
    RespondePdv(ctx, kRespRecusada, "(A)Dados invalidos", "FF");
    return 0;
  }
  ProximoCampo(campos, &s, &n);
  // A type string without a terminator gives 0.
  const int32_t tipo = s != nullptr ? KS_AToIN(s, n) : 0;

  DadosTransacao& d = ctx.transacao.dados;
  const char* texto = nullptr;
  const char* codigo = nullptr;
  int valido = 0;
  switch (tipo) {
    case kTipoCadastroConsumidor: valido = ValidaCadastro(campos, d, &texto, &codigo); break;
    case kTipoAcumuloPontos: valido = ValidaAcumulo(campos, d, &texto, &codigo); break;
    case kTipoEstornoPontos: valido = ValidaEstorno(campos, d, &texto, &codigo); break;
    case kTipoResgatePontos: valido = ValidaResgate(campos, d, &texto, &codigo); break;
    // Type 21 is answered here and returns 0, so nothing goes to the host.
    case kTipoConfigColeta:
      RespondeConfigColeta(ctx, empresa, pdv);
      return 0;
    default:
      RespondePdv(ctx, kRespRecusada, "(D)Transacao invalida", "FF");
      return 0;
  }
  if (!valido) {
    RespondePdv(ctx, kRespRecusada, texto, codigo);
    return 0;
  }
  std::memcpy(d.codProcessamento, kProcessamento, sizeof kProcessamento);
  // Only the low byte of the type is kept, in both the work area and the log record.
  d.tipo = static_cast<uint8_t>(tipo);
  r.tipo = d.tipo;
  return 1;
}

uint8_t* Posicao(ContextoModulo& ctx, int offset) {
  // A negative offset means no placeholder, and GravaLog gets a null position for it.
  return offset >= 0 ? ctx.montagem.mensagem + offset : nullptr;
}

}  // namespace

int AnexaRegistroLog(ContextoModulo& ctx) {
  RegistroLog& r = ctx.registro;
  const PosicoesLog& pos = ctx.transacao.posicoes;
  // The argument list is flag/pointer pairs closed by 0. The BCD flags point into the host
  // message, and the Z flags point to the record's own text fields.
  const int rc = GravaLog(r.empresa, &r, nullptr, nullptr, kGravaNsuBcd, Posicao(ctx, pos.nsu), kGravaNsuZ, r.nsu,
                          kGravaHoraBcd, Posicao(ctx, pos.hora), kGravaMmddBcd, Posicao(ctx, pos.data), kGravaMmddZ,
                          r.mmdd, kGravaAnoZ, r.ano, kGravaHoraZ, r.hora, 0);
  if (rc == 0) {
    char dia[9];
    // Year then mmdd gives an eight-character text that compares in date order, so diaGravado only
    // moves forward.
    std::snprintf(dia, sizeof dia, "%.4s%.4s", r.ano, r.mmdd);
    if (std::strcmp(dia, ctx.diaGravado) > 0) std::memcpy(ctx.diaGravado, dia, sizeof dia);
  }
  return rc;
}

void TrataTransacao(ContextoModulo& ctx) {
  ApagaSenha apaga{ctx.transacao.dados};
  if (!ValidaRequisicao(ctx)) return;

  DadosTransacao& d = ctx.transacao.dados;
  // A non-zero result is a builder code, turned into the PDV answer by TextoErroInterno.
  const int construido = MontaMsgHost(ctx, 0, &d.tipo, ctx.montagem.mensagem);
  if (construido != 0) {
    const char* texto = nullptr;
    const char* codigo = nullptr;
    TextoErroInterno(construido, &texto, &codigo);
    RespondePdv(ctx, kRespRecusada, texto, codigo);
    return;
  }

  // A full pending table refuses before the append: no record is left in state 1 that
  // would never be sent, and no NSU is spent.
  if (ctx.pendentes.quantidade >= kLimitePendentes) {
    RespondePdv(ctx, kRespServicoIndisp, "Servico indisp.", "S0");
    return;
  }

  RegistroLog& r = ctx.registro;
  const int e = AnexaRegistroLog(ctx);
  if (e != 0) {
    std::snprintf(ctx.textoErro, sizeof ctx.textoErro, "Erro na gravacao da Log [1] - Erro: %d", e);
    GravaAudit(0, static_cast<uint16_t>(std::strlen(ctx.textoErro)), ctx.textoErro);
    GravaMsgMonitorPorMinuto(ctx.textoErro);
    // After the general audit line, a second entry is added when the failure was running out of
    // file descriptors.
    if (KS_OutOfDescriptors()) AuditaSemDescritores(ctx);
    RespondePdv(ctx, kRespServicoIndisp, "Servico indisp.", "S0");
    return;
  }

  // Without a loaded configuration, the pending entry gets a time-out of 0.
  const uint16_t timeout = ctx.empresas.cnfAtual ? pdvmsg::LeU16(ctx.empresas.cnfAtual + cnf::kTimeout) : 0;
  if (!IncluiPendente(ctx, r.identPdv, r.nsu, timeout, r.empresa, d.tipo, r.estabelecimento, r.terminalLogico,
                      r.mmdd, r.sequenciaPdv, &r)) {
    RespondePdv(ctx, kRespServicoIndisp, "Servico indisp.", "S0");
    return;
  }

  char id[9];  // "00" and the NSU
  // "00" plus the six NSU characters fills the eight places before the NUL.
  std::snprintf(id, sizeof id, "00%.6s", r.nsu);
  // Should the records ahead of the frame not reach the disk, the request ends as one whose
  // append failed: this answer, and nothing for the host.
  char nsu[7] = {};
  char terminal[9] = {};
  // The NSU and logical terminal are copied into NUL-terminated buffers, because the record fields
  // have no terminator of their own.
  std::memcpy(nsu, r.nsu, 6);
  std::memcpy(terminal, r.terminalLogico, 8);
  uint8_t indisponivel[kTamRespostaFalhaPdv];
  // The refusal is built in advance and passed to envia_host inside falha, to be used if the send
  // path fails.
  const uint16_t n = MontaRespostaCabecalho(indisponivel, ctx.requisicao, kRespServicoIndisp, "Servico indisp.", "S0");
  const FalhaPedidoHost falha{nsu, terminal, indisponivel, n};
  envia_host(ctx, 0, id, ctx.montagem.mensagem, ctx.montagem.tamanho, &falha);
  // The prebuilt answer is wiped once envia_host returns.
  explicit_bzero(indisponivel, sizeof indisponivel);
  if (ctx.trace) {
    std::fputs("apos o envia_host\n", stdout);
    std::fflush(stdout);
  }
}
