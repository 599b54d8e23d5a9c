// RKAP's listing service: the folders under the base, the log mode, the list of days and of
// companies, the reading of one day's file (or every company's) into grid rows with their
// totals, and the texts the main window shows. Qt-free; message boxes go through the forms
// message service with the title "Relatório KAP".
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "report-tool/core/decodificacao.h"

namespace rkap {

inline constexpr char kTituloPrograma[] = "Relatório KAP";
inline constexpr char kTodosPdv[] = "TODOS";
inline constexpr char kTodasEmpresas[] = "TODAS";

// ---- Folders ----------------------------------------------------------------------------
// Every path below is a system path (platform/paths.h): names resolve case-blind under the
// drive root, so "log/Empresas" finds the module's "empresas" and "log_0305.kap" its
// "LOG_0305.kap".
struct PastasRkap {
  std::string base;         // the parent of the current folder, ending in '/'
  std::string config;       // base + "config"
  std::string comunic;      // base + "config/comunic.cnf" (store code)
  std::string log;          // base + "log" (single log)
  std::string logEmpresas;  // base + "log/Empresas" (one subfolder per company)
  std::string parametros;   // base + "aplic.win/ParamRel.cfg" (communication settings)
  std::string lst;          // base + "lst" (text exports)
};

// The base of the running process: the parent of the current folder, as a system path when
// the current folder lies under the drive root, else relative ("../").
std::string BaseDoProcesso();
PastasRkap MontaPastas(std::string base);
// The file a system path names on this machine, for messages an operator acts on.
std::string CaminhoReal(const std::string& caminhoSistema);

// ---- Store and log mode -------------------------------------------------------------------
// The store code: text of the last record of type 5 in config/comunic.cnf (2-byte header,
// then 130-byte records: u16 LE type + 128 data bytes), at most 5 characters. Only whole
// records count. False when the file cannot be read (the code is then empty).
bool LeCodigoLoja(const std::string& arquivoComunic, std::string& loja);

// The log mode as the module resolves it from config/ConfLog.ini ([LogRede_208] TipoLog,
// else [Log] TipoLog, else Geral.001's [Log] TipoLog when that is 1 or 2); -1 when none.
int LeTipoLog(const std::string& pastaConfig);
// Modes 3 and 4 keep one log per company.
bool LogPorEmpresa(int tipoLog);

// ---- Days and companies -------------------------------------------------------------------
// A day and month as any year may have them (29/02 always).
bool DiaMesValido(int dia, int mes);
// The day of a log file name: characters 7-8 (day) and 5-6 (month) as "DD/MM"; false when
// they are no valid date.
bool DataDoArquivo(std::string_view nomeArquivo, std::string& ddmm);

struct ListaDatas {
  std::vector<std::string> datas;  // "DD/MM", by month then day
  std::string maisRecente;         // "" when no file was found
};
// Single log: "Log*.kap" in the log folder; per company: "log*.kap" in the company-log folder
// and all its subfolders. Each file whose name holds no valid date is reported once through
// arquivoInvalido (with its path) and skipped.
ListaDatas MontaListaDatas(const PastasRkap& pastas, bool porEmpresa,
                           const std::function<void(const std::string& caminho)>& arquivoInvalido);

// Checks the date combo's text: it must be a day and month ("D/M", "DD/MM", optionally with
// "/YYYY") and an entry of the list must begin with it. Ok fills ddmm as "DD/MM".
enum class ConferenciaData { Ok, Invalida, Inexistente };
ConferenciaData ConfereData(std::string_view texto, const std::vector<std::string>& datas, std::string& ddmm);

// "log_MMDD.kap" of a day "DD/MM".
std::string NomeArquivoDia(std::string_view ddmm);
// The company subfolders that hold the day's file, in the order the folder search returns.
std::vector<std::string> MontaListaEmpresas(const PastasRkap& pastas, std::string_view ddmm);
// The day's file: single log, or the company's file in per-company mode.
std::string CaminhoArquivoLog(const PastasRkap& pastas, bool porEmpresa, std::string_view empresa,
                              std::string_view ddmm);

// ---- Filters and rows ---------------------------------------------------------------------
struct FiltroListagem {
  int tipoRelatorio = kRelatorioTodas;
  std::string pdv = kTodosPdv;         // "TODOS" or the prefix a PDV id must begin with
  std::string empresa = kTodasEmpresas;  // "TODAS" or the prefix a company code must begin with
};

// Listed: a PDV id, a type 1-4, the report kind, and the PDV and company prefixes.
bool AvaliaRegistroLog(const RegistroLog& registro, const FiltroListagem& filtro);

enum ColunaGrade : int {
  kColIdentPdv = 0,
  kColNsu,
  kColEstado,
  kColCodTransacao,
  kColCodResposta,
  kColCodEmpresa,
  kColHora,
  kColValor,
  kColEstabelecimento,
  kColTitulo,
  kColIndice,  // hidden: the record's index in its file
  kColunasGrade,
};

struct LinhaGrade {
  std::array<std::string, kColunasGrade> celulas;
  int arquivo = 0;  // which of the listing's files the record came from
};

// The row of a decoded record (its fields are moved into the cells).
LinhaGrade MontaLinhaGrade(CamposRegistro&& campos, long indice);

// Texts in first-seen order, each once (exact comparison).
class ListaSemRepeticao {
 public:
  bool Adiciona(const std::string& texto);
  const std::vector<std::string>& itens() const { return itens_; }

 private:
  std::vector<std::string> itens_;
  std::unordered_set<std::string> vistos_;
};

// What one listing produced.
struct ResultadoListagem {
  std::vector<LinhaGrade> linhas;
  std::vector<std::string> arquivos;  // system paths of the files read, by LinhaGrade::arquivo
  ListaSemRepeticao pdvs;             // PDV ids seen, for the PDV combo
  ListaSemRepeticao empresas;         // company codes seen reading one file, for the company combo
  Totais totais;
};

enum class ResultadoLeitura { Lido, NaoAbriu };

// Reads one file from record 1 on, 406 bytes at a time, and appends the listed records (rows,
// totals, combo entries) to the result. A file that cannot be opened, or is not a regular
// file, shows "Problemas ao acessar o arquivo [path]." and adds nothing. progresso receives
// 0-100 as the file is read.
ResultadoLeitura LeArquivoLog(const std::string& caminho, const FiltroListagem& filtro, bool coletaEmpresas,
                              ResultadoListagem& resultado, const std::function<void(int)>& progresso);

// One listing of a day: the single log, one company's file, or the file of every company
// given (in that order, company filter off, company codes not collected). The totals start
// from zero once, before the first file.
struct PedidoListagem {
  std::string ddmm;
  FiltroListagem filtro;
  bool porEmpresa = false;
  bool todasEmpresas = false;         // per-company mode: every company of `empresas`
  std::string empresa;                // per-company mode, one company
  std::vector<std::string> empresas;  // the company combo's entries
};
ResultadoListagem ListaDia(const PastasRkap& pastas, const PedidoListagem& pedido,
                           const std::function<void(int)>& progresso);

// ---- Texts of the window ------------------------------------------------------------------
// The totals list of a report kind, line by line.
std::vector<std::string> TextoTotais(const Totais& totais, int tipoRelatorio);
// Today as "DD/MM/yyyy" and the time as "HH:MM:SS" on the system clock.
std::string DataHoje();
std::string HoraAgora();
// "Loja [store] - Data da Impressão today - <kind>".
std::string TituloRelatorio(std::string_view loja, std::string_view hoje, int tipoRelatorio);
// The title at creation (no store part) and after "Limpar" (no kind part).
std::string TituloInicial(std::string_view hoje);
std::string TituloLimpo(std::string_view loja, std::string_view hoje);

}  // namespace rkap
