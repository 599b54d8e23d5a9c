#include "config-package/util/lib.h"

namespace Lib {
bool FlagCnf = false;
int PrimeiraVezCNF = 0;
void ConvZonado2Binario(const std::string& /*Texto*/, int /*Tamanho*/, uint8_t* /*Saida*/, size_t /*TamSaida*/) {}
std::string Dollar(const std::string& /*Valor*/) { return {}; }
std::string EditaValor(const std::string& /*Valor*/) { return {}; }
std::string LPad(const std::string& /*Texto*/, int /*N*/) { return {}; }
std::string RPad(const std::string& /*Texto*/, int /*N*/) { return {}; }
std::string Replicate(char /*C*/, int /*N*/) { return {}; }
std::string Space(int /*N*/) { return {}; }
std::string StrZero(int /*Valor*/, int /*N*/) { return {}; }
std::string CompletaZero(const std::string& /*Texto*/) { return {}; }
int StrToIntZero(const std::string& /*Texto*/) { return {}; }
bool IsNumeric(const std::string& /*Texto*/) { return {}; }
int HexToInt(const std::string& /*Texto*/) { return {}; }
std::string ConvBin2Hex(uint8_t /*B*/) { return {}; }
std::string LeftString(const std::string& /*Texto*/, int /*N*/) { return {}; }
std::string RightString(const std::string& /*Texto*/, int /*N*/) { return {}; }
std::string MidString(const std::string& /*Texto*/, int /*P*/, int /*N*/) { return {}; }
std::string CopyStrFixo(const char* /*Buf*/, int /*N*/) { return {}; }
std::string CopyStrChar(const char* /*Buf*/, char /*C*/, int /*Max*/) { return {}; }
std::string CopyPrefixo(const std::string& /*Texto*/, const std::string& /*Prefixo*/, int /*Max*/) { return {}; }
std::string ParsePV(char* /*Buf*/) { return {}; }
std::string VerificaStr(const std::string& /*Texto*/) { return {}; }
char* StringAsPChar(std::string& /*S*/, int /*Max*/) { return nullptr; }
bool IsTextPChar(const char* /*Buf*/, int /*N*/) { return {}; }
std::string RemoveFormato(const std::string& /*Texto*/) { return {}; }
std::string RemoveAcento(const std::string& /*Texto*/) { return {}; }
bool Like(const std::string& /*Texto*/, const std::string& /*Mascara*/) { return {}; }
Variante IIF(bool /*Cond*/, const Variante& /*A*/, const Variante& /*B*/) { return {}; }
int Min(int /*A*/, int /*B*/) { return {}; }
int Max(int /*A*/, int /*B*/) { return {}; }
bool IPvalido(const std::string& /*Texto*/) { return {}; }
std::string FormataCNPJ(const std::string& /*Texto*/) { return {}; }
int CalculaDigitoCNPJ(const std::string& /*Texto*/, int /*N*/) { return {}; }
bool VerificaCNPJ(const std::string& /*Texto*/) { return {}; }
bool VerificaRangeBins(const std::string& /*Texto*/) { return {}; }
void SomenteNumeros(char& /*Key*/) {}
void SomenteNumerosEx(char& /*Key*/, const std::string& /*Extra*/) {}
void SomenteLetras(char& /*Key*/) {}
void SomenteAZ09(char& /*Key*/) {}
void SomenteLetrasNumeros(char& /*Key*/) {}
void SomenteLetrasNumerosEspaco(char& /*Key*/) {}
void SomenteHexadecimalEx(char& /*Key*/, const std::string& /*Extra*/) {}
bool ExcluirArquivo(const std::string& /*Arquivo*/) { return {}; }
int64_t TamanhoArquivo(const std::string& /*Arquivo*/) { return {}; }
plat::SystemTime DataDeCriacao(const std::string& /*Arquivo*/) { return {}; }
bool CopyFile(const std::string& /*Origem*/, const std::string& /*Destino*/) { return {}; }
void ListaArquivos(const std::string& /*Mascara*/, bool /*Recursivo*/, std::vector<std::string>& /*Lista*/) {}
int VerificaArquivos(const std::vector<std::string>& /*Arquivos*/) { return {}; }
bool CompactaINI(const std::string& /*Arquivo*/, const std::string& /*Valor*/) { return {}; }
bool FileExec(const std::string& /*Comando*/, bool /*Oculto*/, bool /*Esperar*/, bool /*AguardarFim*/) { return {}; }
bool FileKill(const std::string& /*Exe*/) { return {}; }
bool DllKill(const std::string& /*Modulo*/) { return {}; }
void Delay(int /*Ms*/) {}
void BackUp(const std::string& /*Raiz*/) {}
std::string MinhaMaquina() { return {}; }
std::string MeuIP() { return {}; }
std::string MeuUsuario() { return {}; }
std::string RetornaUsuarioLogado() { return {}; }
std::string strBuildInfo() { return {}; }
std::string MacAddress() { return {}; }
std::string ObtemDriveLetras() { return {}; }
bool VerificaGrupoTrabalho(const std::string& /*Grupo*/) { return {}; }
bool VerPrivilegio(int /*Opcao*/, int /*Nivel*/) { return {}; }
void GravaRegistroEW(const std::string& /*Fonte*/, const std::string& /*Mensagem*/, TTipoRegistro /*Tipo*/) {}
bool LogMsg(const std::string& /*Arquivo*/, const std::string& /*Mensagem*/, bool /*ComData*/) { return {}; }
bool Debug(const std::string& /*Mensagem*/) { return {}; }
void CodificaZorev(uint8_t* /*Buf*/, int /*N*/) {}
void Encripta(const std::string& /*Entrada*/, std::string& /*Saida*/) {}
void Desencripta(const std::string& /*Entrada*/, std::string& /*Saida*/) {}
std::string LerRaizPathZorev(const std::string& /*ExeName*/) { return {}; }
bool ZorevMultiEmpresa(const std::string& /*Raiz*/) { return {}; }
bool PermiteDuplicidadeEstabelecimento(const std::string& /*Raiz*/) { return {}; }
bool ExisteEmpresa(const std::string& /*Raiz*/, const std::string& /*Empresa*/) { return {}; }
int LerEmpresas(const std::string& /*Raiz*/, std::vector<std::string>& /*Lista*/) { return {}; }
std::string PegaCampoDadosConfig(std::string_view /*Buffer*/, int /*NumRegs*/, int /*Registro*/, int /*Campo*/) { return {}; }
}  // namespace Lib
