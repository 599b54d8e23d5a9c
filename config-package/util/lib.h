// Unit Lib of ksKAP: the package's toolbox (text, numbers, key filters, files, processes,
// machine and user, event-log lines, backups, scramblers) and the rules by which every screen
// finds the configuration root, the registered companies and the fields of a company record.
// Everything here is exported under its Lib:: name for the host and other modules.
//
// Texts are byte strings in the platform's code page (UTF-8); routines that look at single
// characters treat bytes above 127 as "not a letter/digit". Paths are the system's own form
// ("\Zorev\config\x.ini") and go through the drive root and case-blind resolution.
// Windows dialogs of this unit (CaixaDlgMensagemEx & co.) are in dialogos.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/clock.h"

namespace Lib {

// ---- Strings and numbers ---------------------------------------------------------------------

// Packs Tamanho hex digits of Texto (pairs, high nibble first) into Tamanho / 2 bytes written from
// the last of them backwards: the first pair lands in Saida[Tamanho/2 - 1]. 0-9 and A-F count as
// hex; any other character counts by its low 4 bits; digits missing from Texto count as 0. Bytes
// that would fall outside Saida (size TamSaida) are not written.
void ConvZonado2Binario(const std::string& Texto, int Tamanho, uint8_t* Saida, size_t TamSaida);

// "12345" -> "123,45"; "5" -> "0,05" (see the routine for the exact steps).
std::string Dollar(const std::string& Valor);
// "1234567" -> "12.345,67"; formatting characters removed, leading zeros dropped.
std::string EditaValor(const std::string& Valor);

std::string LPad(const std::string& Texto, int N);  // right-aligned in N characters
std::string RPad(const std::string& Texto, int N);  // N - length blanks, then Texto
std::string Replicate(char C, int N);
std::string Space(int N);
std::string StrZero(int Valor, int N);  // width N, blanks replaced by '0'
std::string CompletaZero(const std::string& Texto);  // '0' in front up to 15 characters
int StrToIntZero(const std::string& Texto);          // 0 when not a number
bool IsNumeric(const std::string& Texto);            // all digits (true for "")
int HexToInt(const std::string& Texto);              // other characters add 0
std::string ConvBin2Hex(uint8_t B);                  // two upper-case hex digits

std::string LeftString(const std::string& Texto, int N);
std::string RightString(const std::string& Texto, int N);
std::string MidString(const std::string& Texto, int P, int N);  // P from 1

// The first N bytes of a buffer (the caller's buffer holds at least N).
std::string CopyStrFixo(const char* Buf, int N);
// The bytes of Buf up to C, a NUL or Max bytes.
std::string CopyStrChar(const char* Buf, char C, int Max);
// The text after Prefixo up to the next ';' (at most Max characters); "" without Prefixo.
std::string CopyPrefixo(const std::string& Texto, const std::string& Prefixo, int Max);
// Takes the trimmed text before the first ';' of the NUL-terminated Buf and leaves what follows
// the ';' in Buf; without ';' returns the whole (trimmed) text and empties Buf.
std::string ParsePV(char* Buf);
std::string VerificaStr(const std::string& Texto);  // cut before the first NUL
// NUL-terminates S in place (dropping its last character when it has Max characters) and
// returns its characters.
char* StringAsPChar(std::string& S, int Max);
bool IsTextPChar(const char* Buf, int N);  // the first N bytes are ASCII letters or digits

std::string RemoveFormato(const std::string& Texto);  // trimmed, without , - . / : and '\'
// Accented letters to plain ones ("Ação" -> "Acao"), as UTF-8 or as single Latin-1 bytes.
std::string RemoveAcento(const std::string& Texto);
bool Like(const std::string& Texto, const std::string& Mascara);

using Variante = std::variant<std::monostate, bool, long long, double, std::string>;
Variante IIF(bool Cond, const Variante& A, const Variante& B);
int Min(int A, int B);
int Max(int A, int B);

bool IPvalido(const std::string& Texto);
std::string FormataCNPJ(const std::string& Texto);  // NN.NNN.NNN/NNNN-NN
int CalculaDigitoCNPJ(const std::string& Texto, int N);
bool VerificaCNPJ(const std::string& Texto);
bool VerificaRangeBins(const std::string& Texto);  // "low[-high]" card-prefix range

// ---- Key filters of edit controls: a refused key becomes NUL ---------------------------------
// Backspace, Tab, line feed, Enter and Escape always pass; bytes above 127 never do.

void SomenteNumeros(char& Key);
void SomenteNumerosEx(char& Key, const std::string& Extra);
void SomenteLetras(char& Key);               // ASCII letters and blank
void SomenteAZ09(char& Key);                 // ASCII letters, digits and blank
void SomenteLetrasNumeros(char& Key);        // ASCII letters and digits
void SomenteLetrasNumerosEspaco(char& Key);  // ASCII letters, digits and blank
void SomenteHexadecimalEx(char& Key, const std::string& Extra);

// ---- Files and processes ---------------------------------------------------------------------

bool ExcluirArquivo(const std::string& Arquivo);  // true when the file no longer exists
int64_t TamanhoArquivo(const std::string& Arquivo);  // 0 when missing
// The file's creation time in local time (all zero when the file cannot be looked at).
plat::SystemTime DataDeCriacao(const std::string& Arquivo);
bool CopyFile(const std::string& Origem, const std::string& Destino);
// Adds the path of every file matching the mask ("\dir\*.cnf"), in listing order; when
// Recursivo, then the same name mask in every subfolder (links to folders are not followed).
void ListaArquivos(const std::string& Mascara, bool Recursivo, std::vector<std::string>& Lista);
// -1 when every file exists (or the list is empty), else the index of the first missing one.
int VerificaArquivos(const std::vector<std::string>& Arquivos);
// Deletes every key whose value is empty or equals Valor; false when the file could not be read
// or a deletion failed.
bool CompactaINI(const std::string& Arquivo, const std::string& Valor);
bool FileExec(const std::string& Comando, bool Oculto, bool Esperar, bool AguardarFim);
bool FileKill(const std::string& Exe);
bool DllKill(const std::string& Modulo);
void Delay(int Ms);

// Backup of <Raiz>\config\comunic.cnf into <Raiz>\Backup\ (once per process).
extern bool FlagCnf;         // true: the next BackUp is skipped once
extern int PrimeiraVezCNF;   // 1 once this process made its backup
void BackUp(const std::string& Raiz);

// ---- Machine and user ------------------------------------------------------------------------

std::string MinhaMaquina();
std::string MeuIP();
std::string MeuUsuario();
std::string RetornaUsuarioLogado();
std::string strBuildInfo();
std::string MacAddress();
std::string ObtemDriveLetras();
bool VerificaGrupoTrabalho(const std::string& Grupo);

// ---- User rights -----------------------------------------------------------------------------

bool VerPrivilegio(int Opcao, int Nivel);  // VerPrivilegioEx (with its message) is in dialogos.h

// ---- Logging ---------------------------------------------------------------------------------

enum class TTipoRegistro : int { Informacao = 0, Aviso = 1, Erro = 2 };
void GravaRegistroEW(const std::string& Fonte, const std::string& Mensagem, TTipoRegistro Tipo);
bool LogMsg(const std::string& Arquivo, const std::string& Mensagem, bool ComData);
bool Debug(const std::string& Mensagem);  // a line of ".\debug.log"

// ---- Scramblers ------------------------------------------------------------------------------

void CodificaZorev(uint8_t* Buf, int N);  // in place over Buf[1] .. Buf[N]
void Encripta(const std::string& Entrada, std::string& Saida);
void Desencripta(const std::string& Entrada, std::string& Saida);

// ---- Configuration root and company registry -------------------------------------------------

std::string LerRaizPathZorev(const std::string& ExeName);
bool ZorevMultiEmpresa(const std::string& Raiz);
bool PermiteDuplicidadeEstabelecimento(const std::string& Raiz);
bool ExisteEmpresa(const std::string& Raiz, const std::string& Empresa);
// Fills Lista with the registered companies (upper case) and returns their number.
int LerEmpresas(const std::string& Raiz, std::vector<std::string>& Lista);
// Field Campo (from 1) of record Registro (from 1) of a company record buffer: NUL-terminated
// records of ';'-separated fields. The walk never leaves Buffer.
std::string PegaCampoDadosConfig(std::string_view Buffer, int NumRegs, int Registro, int Campo);

}  // namespace Lib
