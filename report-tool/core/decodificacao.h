// RKAP's reading of one transaction-log record: the display fields it takes, the status,
// type and title vocabulary, the amount format, the report kinds with their record filters
// and the running totals shown under the grid and repeated by the export.
//
// The record layout is the log library's (txlog/registro.h). Every routine reads the record
// it is given and keeps nothing between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "txlog/registro.h"

namespace rkap {

// Report kinds (TipoRelatorio).
enum TipoRelatorio : int {
  kRelatorioTodas = 1,
  kRelatorioCadConsumidor = 2,
  kRelatorioAcumPtos = 3,
  kRelatorioEstornoPtos = 4,
  kRelatorioResgatePtos = 5,
  kRelatorioPendencias = 9,
};

// The display fields of one record. Texts taken from the record are made printable (bytes
// outside ASCII read as Latin-1, control bytes as '?') so a damaged file cannot break the
// grid, the print or the export.
struct CamposRegistro {
  std::string IdentPdv;
  std::string IdentPdvAjustado;  // IdentPdv padded with blanks to at least 8 characters
  std::string Nsu;
  std::string TextoEstado;
  std::string Estabelecimento;
  std::string CodTransacao;
  std::string CodResposta;       // empty when the host answered exactly "00"
  std::string Hora;              // HH:MM:SS
  std::string CodEmpresa;
  std::string Valor;             // amount format
  std::string TituloTransacao;
};

// The leading region as stored on disk back to its plain bytes (the log library's own rule:
// a scrambled region is unscrambled, a plain one is left alone). Every record read from a
// file goes through this before it is decoded, filtered or sent anywhere.
void DesembaralhaRegistroLido(RegistroLog& registro);

// A text field: bytes up to a NUL or width - 1 of them, whichever comes first, made
// printable. Offsets and widths are those RKAP reads (below).
std::string CopiaCampoTexto(const RegistroLog& registro, size_t offset, size_t largura);
// Bytes up to a NUL or max of them as printable UTF-8: ASCII as it is, control bytes as '?',
// anything else read as Latin-1.
std::string TextoImprimivel(const uint8_t* bytes, size_t max);

// Field by field. The main window's filters call ExtraiIdentPdv and ExtraiCodEmpresa on their
// own, before the whole record is decoded.
std::string ExtraiIdentPdv(const RegistroLog& registro);         // at most 9 characters
std::string ExtraiNsu(const RegistroLog& registro);              // at most 7
std::string ExtraiCodEmpresa(const RegistroLog& registro);       // at most 9
std::string ExtraiEstabelecimento(const RegistroLog& registro);  // at most 17
std::string ExtraiCodResposta(const RegistroLog& registro);      // at most 3, "" for "00"
std::string ExtraiValor(const RegistroLog& registro);            // formatted amount
std::string FormataHora(const RegistroLog& registro);
std::string MontaEstadoTransacao(const RegistroLog& registro);
std::string MontaCodTransacao(const RegistroLog& registro);
std::string MontaTituloTransacao(const RegistroLog& registro);

// The response text as stored (at most 3 characters) and the amount digits as stored (at
// most 13 characters), as the approval tests and the totals read them.
std::string TextoResposta(const RegistroLog& registro);
std::string DigitosValor(const RegistroLog& registro);

// Every display field, in one pass.
CamposRegistro DecodificaRegistroLog(const RegistroLog& registro);

// Amount in cents (decimal digits) as shown: 5 -> "0,05", 123456 -> "1.234,56"; empty for an
// empty or all-zero amount. '.' and ',' in the text are ignored.
std::string FormataValor(std::string_view digitos);

// Approved: the type byte is the one asked, the state is 4, 132 or 135 and the host answered
// exactly "00".
bool Efetuado(const RegistroLog& registro, uint8_t tipo);
bool EfetuadoCadConsumidor(const RegistroLog& registro);
bool EfetuadoAcumPtos(const RegistroLog& registro);
bool EfetuadoEstornoPtos(const RegistroLog& registro);
bool EfetuadoResgatePtos(const RegistroLog& registro);

// True when the record belongs to the report kind: kind 1 every record, kinds 2-5 the
// approved records of types 1-4, kind 9 the records waiting for the PDV's confirmation.
bool FiltraTipoRelatorio(const RegistroLog& registro, int tipoRelatorio);

// One accumulator: an amount as a decimal digit string and a count.
struct Acumulador {
  std::string valor = "0";
  int32_t quantidade = 0;
};

struct Totais {
  Acumulador TotalGeral;
  Acumulador TotalPendente;
  Acumulador TotalCadConsumidor;
  Acumulador TotalAcumPtos;
  Acumulador TotalEstornoPtos;
  Acumulador TotalResgatePtos;
};

void ZeraTotais(Totais& totais);
// Adds a record added to the grid to the accumulators of the report kind.
void AcumulaTotais(Totais& totais, const RegistroLog& registro, int tipoRelatorio);
// Exact decimal sum of two digit strings. An amount with any character that is not a digit
// leaves the total as it was; an empty amount counts as 0.
std::string SomaValor(const std::string& total, std::string_view valor);

// The sort key of a date entry "DD/MM" (or "DD/MM/YYYY"): year part, month, day.
std::string MontaChaveData(std::string_view data);

// Adds the path of every regular file matching the mask (a folder and a file pattern, '*'
// and '?' case-blind) to the list; with recursivo, searches every subfolder to any depth
// with the same pattern. Folders reached through a symbolic link are not entered, so a link
// that points back up cannot make the search endless.
void ProcuraArquivos(const std::string& mascara, bool recursivo, std::vector<std::string>& lista);

}  // namespace rkap
