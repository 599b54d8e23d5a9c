// Company table and establishment settings: each company (store) is loaded once, on the
// first message that names it, from its ".cnf" record and its section of kap.ini.
#pragma once
#include <cstddef>
#include <cstdint>

struct ContextoModulo;

// ---- CnfEmpresa: "/zorev/config/" + code + ".cnf", the first 688 bytes --------------------
//   0  u16  format value; below 272 the record is refused
//  16  u16  time-out in seconds of the company's host requests
//  28  72   copied whole into the 'C' block
//  48  8    validity date YYYYMMDD (inside the 72 bytes; rewritten in memory)
//  88  4    validity rule: byte 91 == 0 -> bytes 88..90 days as decimal text; else MMDD
// 512  u16, 514 u16, 516..518 bytes: sent in the 'C' block
namespace cnf {
constexpr size_t kTamanho = 688;
constexpr size_t kFormato = 0;
constexpr uint16_t kFormatoMinimo = 272;
constexpr size_t kTimeout = 16;
constexpr size_t kBlocoC = 28;
constexpr size_t kTamBlocoC = 72;
constexpr size_t kValidade = 48;
constexpr size_t kTamValidade = 8;
constexpr size_t kRegraValidade = 88;
constexpr size_t kMarcaRegra = 91;
constexpr size_t kValor512 = 512;
constexpr size_t kValor514 = 514;
constexpr size_t kBytes516 = 516;
}  // namespace cnf

// ---- 'C' block of the terminal-open answer: length byte 82, 'C', 81 data bytes ----------
//   0..71  CnfEmpresa bytes 28..99 (validity date already rewritten)
//  72..73  CnfEmpresa u16 at 16;  74..75 u16 at 512;  76..77 u16 at 514
//  78..80  CnfEmpresa bytes 516, 517, 518
constexpr size_t kDadosBlocoC = 81;
constexpr size_t kTamBlocoC = kDadosBlocoC + 2;

constexpr size_t kTamCodigoEmpresa = 8;
constexpr size_t kTamEstabelecimento = 16;
constexpr size_t kTamTerminalLogico = 8;

// One entry of TabEmpresasAbertas.
struct RegEmpresa {
  char codigo[kTamCodigoEmpresa + 1];                // the key, compared over 8 bytes
  char estabelecimento[kTamEstabelecimento + 1];     // right-aligned, '0'-filled
  char terminalLogico[kTamTerminalLogico + 1];       // exactly 8 characters
  uint8_t aberta;                                    // 1 once AbrePdv opened it
  uint16_t rota;                                     // header offset 0 of the latest request
  int32_t coletaLocalAtendimento;
  int32_t coletaTelefone;
  uint8_t* cnf;                                      // its CnfEmpresa (kTamanho bytes), owned
};

constexpr int32_t kCapacidadeInicialEmpresas = 2000;
constexpr int32_t kCrescimentoEmpresas = 1000;
// Keeps the table's allocation well inside the heap's 32-bit sizes.
constexpr int32_t kCapacidadeMaximaEmpresas = 1000000;

// The unit's share of the module context. Invariants: 0 <= quantidade <= capacidade;
// entries [0, quantidade) are in use and each owns its cnf; the rest are zero. The
// current company is an index (entries move when the table grows or is compacted).
struct EstadoEmpresas {
  RegEmpresa* tabela = nullptr;  // TabEmpresasAbertas
  int32_t quantidade = 0;
  int32_t capacidade = 0;
  int32_t capacidadeMaxima = kCapacidadeMaximaEmpresas;  // growth beyond it is refused
  int32_t indiceAtual = -1;      // current company, -1 none
  uint8_t* cnfAtual = nullptr;   // its parameter record
  // The last load failed because no file could be opened at all (no descriptor left): the
  // company may well be configured.
  bool cargaSemDescritores = false;

  EstadoEmpresas() = default;
  EstadoEmpresas(const EstadoEmpresas&) = delete;
  EstadoEmpresas& operator=(const EstadoEmpresas&) = delete;
  ~EstadoEmpresas();
};

// Creates the table with room for 2000 zero entries, count 0; 0 when the memory cannot be
// had (the caller posts "Erro memoria TabEmpresasAbertas" and ends the process).
int CriaTabEmpresasAbertas(ContextoModulo& ctx);
// Releases the table and every parameter record (wiped).
void LiberaTabEmpresasAbertas(EstadoEmpresas& e);
// 1 when there is room for one more entry (growing by 1000 when full), else 0.
int AumentaTabEmpresasAbertas(EstadoEmpresas& e);
// Drops the entries that no pending transaction refers to, keeping the order of the rest.
void CompactaTabelaEmpresas(ContextoModulo& ctx);

// 0 not in the table; 1 found and open; 2 found but not open. *indice set when found.
int ProcuraEmpresa(ContextoModulo& ctx, const char* codigo, int* indice);
// Loads the company of a code (8 bytes) into a new entry; 1 and its index, else 0. A code
// other than 8 ASCII letters or digits is refused (it becomes part of file paths). The
// entry is not open: only AbrePdv opens a company.
int CarregaEmpresa(ContextoModulo& ctx, const char* codigo, int* indice);
// The same for the company of the request copy (header offset 20).
int CarregaEmpresa(ContextoModulo& ctx, int* indice);
// Makes sure the company of the current request is in the table and open: one loaded but
// not open (by a host reply) or not there at all is opened, made current and announced with
// its control message; 1 or 0.
int AbrePdv(ContextoModulo& ctx, int* indice);

void TornaEmpresaAtual(ContextoModulo& ctx, int indice);
void LimpaEmpresaAtual(ContextoModulo& ctx);
// The company of the working record (ctx.registro) becomes the current one, loaded by its
// code when it is not in the table (it is not opened for that); none when it cannot be loaded.
void TornaEmpresaDoRegistroAtual(ContextoModulo& ctx);
// The current company's entry, or null.
RegEmpresa* EmpresaAtual(ContextoModulo& ctx);

// Rewrites the validity date of the record and builds the 'C' block (kTamBlocoC bytes with
// its length byte and type) into bloco; *tamanho = kTamBlocoC.
void MontaBlocoConfiguracao(uint8_t* cnfEmpresa, uint8_t* bloco, uint16_t* tamanho);

// Builds the "Terminal Aberto" answer with the 'C' block of the company at indice in the
// answer area; 1 and *tamanho, or 0 for an index not in use.
int MontaRespostaTerminalAberto(ContextoModulo& ctx, int indice, uint16_t* tamanho);
// Builds and sends it.
void RespondeTerminalAberto(ContextoModulo& ctx, int indice);
