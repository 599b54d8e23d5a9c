/*
 * Keeps the table of companies loaded from their .cnf files. Each entry holds the code, a heap
 * record it owns, the kap.ini establishment and logical terminal, and an open flag. CarregaEmpresa
 * reads and checks a record into the next slot, growing the table by fixed steps up to a maximum;
 * when growth fails, it compacts out companies with no pending entry. AbrePdv opens a company and
 * announces it with a control message. indiceAtual and cnfAtual mark the current entry, so freeing
 * or moving entries must remap or clear both. MontaRespostaTerminalAberto builds the open answer
 * with a 'C' block taken from the record.
 */
#include "module/empresas.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "basico/files.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/queues.h"
#include "module/contexto.h"
#include "module/hostfields.h"
#include "module/kap.h"
#include "module/pdvmsg.h"
#include "module/pendentes.h"

namespace {

constexpr char kDirConfig[] = "/zorev/config/";
constexpr char kTextoTerminalAberto[] = "Terminal Aberto";

// Pending-table lookup by company code alone (key 2 unused), every kind matching.
constexpr int kPendentePorEmpresa = 4;

// Letters and digits only: the code becomes part of file and section names.
bool CodigoEmpresaValido(const char* codigo) {
  // Checks all 8 positions, so a NUL-padded shorter code fails.
  for (size_t i = 0; i < kTamCodigoEmpresa; ++i) {
    const char c = codigo[i];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

// Exactly 8 decimal digits.
bool TerminalLogicoValido(const char* terminal) {
  // For example, "1234567" or "123456789" fails the length test before the digit check.
  if (std::strlen(terminal) != kTamTerminalLogico) return false;
  for (size_t i = 0; i < kTamTerminalLogico; ++i) {
    if (terminal[i] < '0' || terminal[i] > '9') return false;
  }
  return true;
}

// Frees the record, then zeroes the entry, so its code, pointer and open flag read empty.
void LiberaEntrada(RegEmpresa& r) {
  KS_Free(r.cnf);  // wipes the record
  std::memset(&r, 0, sizeof r);
}

uint32_t BytesTabela(int32_t entradas) {
  return static_cast<uint32_t>(entradas) * static_cast<uint32_t>(sizeof(RegEmpresa));
}

// Reads up to cnf::kTamanho bytes of the file into registro (already zero-filled).
void LeCnf(KS_File** arquivo, uint8_t* registro) {
  // Loops because one read may return fewer bytes. Stops on an error or a zero-byte read. A short
  // file leaves the tail zero, and bytes past cnf::kTamanho are never read.
  uint32_t lidos = 0;
  while (lidos < cnf::kTamanho) {
    uint32_t n = 0;
    if (KS_FileRead(arquivo, &n, registro + lidos, static_cast<uint32_t>(cnf::kTamanho - lidos)) != KS_OK ||
        n == 0) {
      break;
    }
    lidos += n;
  }
}

// The establishment settings of kap.ini; false when the company cannot be served.
bool LeEstabelecimento(RegEmpresa& r) {
  // The section is the company code in /zorev/config/kap.ini.
  char ini[sizeof kDirConfig + 16];
  std::snprintf(ini, sizeof ini, "%skap.ini", kDirConfig);

  char estab[kTamEstabelecimento + 1] = {};  // a longer value is cut to 16
  LeIniString(r.codigo, "CodigoEstabelecimento", "", estab, sizeof estab, ini);
  const size_t n = std::strlen(estab);
  if (n == 0) return false;
  // Right-aligned with leading '0'. For example, "12345" becomes eleven '0' followed by "12345".
  std::memset(r.estabelecimento, '0', kTamEstabelecimento);
  std::memcpy(r.estabelecimento + (kTamEstabelecimento - n), estab, n);
  r.estabelecimento[kTamEstabelecimento] = '\0';

  char terminal[kTamTerminalLogico + 1] = {};  // a longer value is cut to 8
  LeIniString(r.codigo, "TerminalLogico", "", terminal, sizeof terminal, ini);
  // The host's reply is matched by its bit 41, which carries 8 decimal digits: a terminal of
  // any other shape could send requests whose approvals are never taken.
  if (!TerminalLogicoValido(terminal)) return false;
  std::memcpy(r.terminalLogico, terminal, sizeof terminal);

  // Both settings default to 1 when missing.
  r.coletaLocalAtendimento = LeIniInt(r.codigo, "ColetaLocalAtendimento", 1, ini);
  r.coletaTelefone = LeIniInt(r.codigo, "ColetaTelefone", 1, ini);
  return true;
}

// Little-endian: low byte first.
uint16_t LeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// YYYYMMDD (9 bytes with the NUL) of local today plus dias, by the calendar.
void DataMaisDias(int dias, char* saida) {
  std::tm hoje{};
  ObtemDataHora(&hoje, 0);
  using namespace std::chrono;
  // Calendar arithmetic, so month and year carry over. For example, December 30 plus 5 days gives
  // January 4 of the next year.
  const year_month_day ymd{sys_days{year{hoje.tm_year + 1900} / month{unsigned(hoje.tm_mon + 1)} /
                                    day{unsigned(hoje.tm_mday)}} +
                           days{dias}};
  char texto[32];
  // The modulos keep each field to its width, so texto holds 8 digits and the 9-byte copy takes
  // the NUL.
  std::snprintf(texto, sizeof texto, "%04d%02u%02u", static_cast<int>(ymd.year()) % 10000,
                static_cast<unsigned>(ymd.month()) % 100u, static_cast<unsigned>(ymd.day()) % 100u);
  std::memcpy(saida, texto, 9);
}

}  // namespace

// ---- Table ----------------------------------------------------------------------------------
EstadoEmpresas::~EstadoEmpresas() { LiberaTabEmpresasAbertas(*this); }

int CriaTabEmpresasAbertas(ContextoModulo& ctx) {
  EstadoEmpresas& e = ctx.empresas;
  // Any existing table is freed first, dropping every entry and the current company.
  LiberaTabEmpresasAbertas(e);
  auto* tabela = static_cast<RegEmpresa*>(KS_Malloc(BytesTabela(kCapacidadeInicialEmpresas)));
  // On failure the table stays null with capacity 0.
  if (tabela == nullptr) return 0;
  e.tabela = tabela;  // KS_Malloc blocks are zero-filled
  e.quantidade = 0;
  e.capacidade = kCapacidadeInicialEmpresas;
  return 1;
}

void LiberaTabEmpresasAbertas(EstadoEmpresas& e) {
  for (int32_t i = 0; i < e.quantidade; ++i) LiberaEntrada(e.tabela[i]);
  KS_Free(e.tabela);
  e.tabela = nullptr;
  e.quantidade = 0;
  e.capacidade = 0;
  e.indiceAtual = -1;
  e.cnfAtual = nullptr;
}

int AumentaTabEmpresasAbertas(EstadoEmpresas& e) {
  // Grows only when there is no free slot.
  if (e.tabela != nullptr && e.quantidade < e.capacidade) return 1;
  const int32_t nova = e.capacidade + kCrescimentoEmpresas;
  // Growth past capacidadeMaxima is refused without calling KS_Realloc.
  void* maior = nova <= e.capacidadeMaxima ? KS_Realloc(e.tabela, BytesTabela(nova)) : nullptr;
  if (maior == nullptr) {
    GravaMsgMonitor("Falta memoria TabEmpresasAbertas");
    return 0;  // the table is unchanged
  }
  e.tabela = static_cast<RegEmpresa*>(maior);
  // Only the new slots are zeroed so they read as free entries. The existing entries keep their
  // contents.
  std::memset(e.tabela + e.capacidade, 0, BytesTabela(kCrescimentoEmpresas));
  e.capacidade = nova;
  char texto[64];
  std::snprintf(texto, sizeof texto, "TabEmpresasAbertas: %d", static_cast<int>(nova));
  GravaMsgMonitor(texto);
  return 1;
}

// Drops every company with no pending entry, freeing its record, and slides the kept entries down
// in order. For example, with A, B, C, only C pending and current index 2, the table becomes [C]
// with index 0. cnfAtual stays right because the record pointer moves with its entry.
void CompactaTabelaEmpresas(ContextoModulo& ctx) {
  EstadoEmpresas& e = ctx.empresas;
  int32_t destino = 0;
  int32_t novoAtual = -1;
  for (int32_t i = 0; i < e.quantidade; ++i) {
    int pendente = -1;
    if (!ProcuraPendente(ctx, kPendentePorEmpresa, e.tabela[i].codigo, "", &pendente)) {
      LiberaEntrada(e.tabela[i]);
      continue;
    }
    if (i == e.indiceAtual) novoAtual = destino;
    if (destino != i) {
      e.tabela[destino] = e.tabela[i];
      // Zeroing the old slot leaves the record with one owner, so it is not freed twice.
      std::memset(&e.tabela[i], 0, sizeof e.tabela[i]);
    }
    ++destino;
  }
  e.quantidade = destino;
  e.indiceAtual = novoAtual;
  if (novoAtual < 0) e.cnfAtual = nullptr;
}

// Linear search on 8 bytes. Returns 1 when the entry is open, 2 when it is loaded but not opened,
// and 0 when absent. indice is written only on a find.
int ProcuraEmpresa(ContextoModulo& ctx, const char* codigo, int* indice) {
  const EstadoEmpresas& e = ctx.empresas;
  for (int32_t i = 0; i < e.quantidade; ++i) {
    if (std::memcmp(e.tabela[i].codigo, codigo, kTamCodigoEmpresa) == 0) {
      if (indice) *indice = i;
      return e.tabela[i].aberta == 1 ? 1 : 2;
    }
  }
  return 0;
}

// ---- Load -----------------------------------------------------------------------------------
int CarregaEmpresa(ContextoModulo& ctx, const char* chave, int* indice) {
  EstadoEmpresas& e = ctx.empresas;
  // Reset on every call and set only when the open failed for lack of descriptors, so a caller can
  // tell that case apart.
  e.cargaSemDescritores = false;
  if (chave == nullptr || indice == nullptr) return 0;
  char codigo[kTamCodigoEmpresa + 1] = {};
  std::memcpy(codigo, chave, KS_StrNLen(chave, kTamCodigoEmpresa));  // a shorter code is refused below
  if (!CodigoEmpresaValido(codigo)) return 0;

  char caminho[sizeof kDirConfig + kTamCodigoEmpresa + 8];
  std::snprintf(caminho, sizeof caminho, "%s%s.cnf", kDirConfig, codigo);
  KS_File* arquivo = nullptr;
  if (KS_FileOpen(&arquivo, caminho, KS_FOPEN_READ | KS_FOPEN_OPEN_EXISTING, nullptr) != KS_OK) {
    e.cargaSemDescritores = KS_OutOfDescriptors();
    return 0;
  }

  // A full table that cannot grow is compacted. If that frees nothing, the check below refuses the
  // load.
  if (!AumentaTabEmpresasAbertas(e)) {
    GravaMsgMonitor("Compactando tabela empresas...");
    CompactaTabelaEmpresas(ctx);
  }
  if (e.tabela == nullptr || e.quantidade >= e.capacidade) {
    KS_FileClose(&arquivo);
    GravaMsgMonitor("Limite de empresas excedido");
    return 0;
  }
  // The record is allocated only once a slot is sure. The file is closed on every path.
  auto* registro = static_cast<uint8_t*>(KS_Malloc(cnf::kTamanho));  // zero-filled
  if (registro == nullptr) {
    KS_FileClose(&arquivo);
    return 0;
  }
  LeCnf(&arquivo, registro);
  KS_FileClose(&arquivo);

  RegEmpresa& r = e.tabela[e.quantidade];
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.codigo, codigo, sizeof r.codigo);
  r.cnf = registro;
  // A format below the minimum or missing kap.ini settings undo the entry and free its record.
  if (LeU16(registro + cnf::kFormato) < cnf::kFormatoMinimo || !LeEstabelecimento(r)) {
    LiberaEntrada(r);  // the entry is undone; the count never moved
    return 0;
  }
  *indice = e.quantidade++;
  return 1;
}

int CarregaEmpresa(ContextoModulo& ctx, int* indice) {
  // Takes the code from the request's company field.
  return CarregaEmpresa(ctx, reinterpret_cast<const char*>(ctx.requisicao + pdvmsg::kEmpresa), indice);
}

int AbrePdv(ContextoModulo& ctx, int* indice) {
  const char* codigo = reinterpret_cast<const char*>(ctx.requisicao + pdvmsg::kEmpresa);
  const int achada = ProcuraEmpresa(ctx, codigo, indice);
  // An open company is returned without becoming current. The caller does that.
  if (achada == 1) return 1;
  if (achada == 2) {
    // Loaded for a host reply, never opened: opened and announced now, like a fresh load.
    RegEmpresa& r = ctx.empresas.tabela[*indice];
    r.aberta = 1;
    EnviaControleEmpresa(r.codigo);
    TornaEmpresaAtual(ctx, *indice);
    return 1;
  }
  int novo = -1;
  if (!CarregaEmpresa(ctx, &novo)) return 0;
  TornaEmpresaAtual(ctx, novo);
  RegEmpresa& r = ctx.empresas.tabela[novo];
  r.aberta = 1;
  *indice = novo;
  EnviaControleEmpresa(r.codigo);
  return 1;
}

// ---- Current company --------------------------------------------------------------------------
void TornaEmpresaAtual(ContextoModulo& ctx, int indice) {
  EstadoEmpresas& e = ctx.empresas;
  // An out-of-range index clears the current company instead.
  if (indice < 0 || indice >= e.quantidade) {
    LimpaEmpresaAtual(ctx);
    return;
  }
  e.indiceAtual = indice;
  e.cnfAtual = e.tabela[indice].cnf;
}

void LimpaEmpresaAtual(ContextoModulo& ctx) {
  ctx.empresas.indiceAtual = -1;
  ctx.empresas.cnfAtual = nullptr;
}

RegEmpresa* EmpresaAtual(ContextoModulo& ctx) {
  EstadoEmpresas& e = ctx.empresas;
  return e.indiceAtual >= 0 && e.indiceAtual < e.quantidade ? &e.tabela[e.indiceAtual] : nullptr;
}

// ---- 'C' block and the terminal-open answer ---------------------------------------------------
void MontaBlocoConfiguracao(uint8_t* c, uint8_t* bloco, uint16_t* tamanho) {
  char data[9] = {};
  // Marker 0 means the rule holds a number of days. Otherwise it holds MMDD, which AnoData turns
  // into a full date.
  if (c[cnf::kMarcaRegra] == 0) {
    // A number of days: the full date by the calendar, so a rule past the year end keeps
    // its year.
    const char* regra = reinterpret_cast<const char*>(c + cnf::kRegraValidade);
    // For example, "030" read on December 15 gives January 14 of the next year.
    DataMaisDias(KS_AToIN(regra, 3), data);
  } else {
    char mmdd[5] = {};
    std::memcpy(mmdd, c + cnf::kRegraValidade, 4);
    AnoData(mmdd, data);  // empty when not four digits: the stored date stays
  }
  // Written into the record in place, so later answers and the 'C' block below carry the new date.
  if (std::strlen(data) == cnf::kTamValidade) std::memcpy(c + cnf::kValidade, data, cnf::kTamValidade);

  bloco[0] = kDadosBlocoC + 1;
  bloco[1] = 'C';
  uint8_t* d = bloco + 2;
  std::memcpy(d, c + cnf::kBlocoC, cnf::kTamBlocoC);
  // Timeout, two values and three bytes are placed at data offsets 72, 74, 76 and 78 after the
  // record's 'C' data.
  std::memcpy(d + 72, c + cnf::kTimeout, 2);
  std::memcpy(d + 74, c + cnf::kValor512, 2);
  std::memcpy(d + 76, c + cnf::kValor514, 2);
  std::memcpy(d + 78, c + cnf::kBytes516, 3);
  *tamanho = kTamBlocoC;
}

int MontaRespostaTerminalAberto(ContextoModulo& ctx, int indice, uint16_t* tamanho) {
  EstadoEmpresas& e = ctx.empresas;
  // Returns 0 for an invalid index or an entry without a record, and leaves the answer area
  // untouched.
  if (indice < 0 || indice >= e.quantidade || e.tabela[indice].cnf == nullptr) return 0;
  uint8_t* r = ctx.resposta;
  std::memcpy(r, ctx.requisicao, pdvmsg::kTamanhoCabecalho);
  r[pdvmsg::kTipo] = kRespOk;
  constexpr size_t n = sizeof kTextoTerminalAberto - 1;
  uint8_t* p = r + pdvmsg::kTamanhoCabecalho;
  p[0] = static_cast<uint8_t>(n + 1);
  p[1] = 'D';
  std::memcpy(p + 2, kTextoTerminalAberto, n);
  uint16_t bloco = 0;
  MontaBlocoConfiguracao(e.tabela[indice].cnf, p + 2 + n, &bloco);
  // "Terminal Aberto" is 15 characters, so data = 17 + the 'C' block size reported by
  // MontaBlocoConfiguracao.
  const uint16_t dados = static_cast<uint16_t>(n + 2 + bloco);
  pdvmsg::GravaU16(r + pdvmsg::kTamanhoDados, dados);
  *tamanho = static_cast<uint16_t>(dados + pdvmsg::kTamanhoCabecalho);
  return 1;
}

void RespondeTerminalAberto(ContextoModulo& ctx, int indice) {
  uint16_t tamanho = 0;
  // Nothing is sent when the answer cannot be built.
  if (MontaRespostaTerminalAberto(ctx, indice, &tamanho)) EnviaMsgPdv(ctx.resposta, tamanho);
}

void TornaEmpresaDoRegistroAtual(ContextoModulo& ctx) {
  char empresa[kTamCodigoEmpresa + 1] = {};
  std::memcpy(empresa, ctx.registro.empresa, kTamCodigoEmpresa);
  int indice = -1;
  // An existing entry, open or not, becomes current.
  if (ProcuraEmpresa(ctx, empresa, &indice) != 0) {
    TornaEmpresaAtual(ctx, indice);
  } else if (CarregaEmpresa(ctx, empresa, &indice)) {
    // A fresh entry has seen no request: this record's header word is the latest one.
    ctx.empresas.tabela[indice].rota = pdvmsg::LeU16(ctx.registro.palavraCabecalho);
    TornaEmpresaAtual(ctx, indice);
  } else {
    LimpaEmpresaAtual(ctx);
  }
}
