#include "config-package/util/dialogos.h"

namespace Lib {
forms::Botao BotaoDlg(int /*n*/) { return {}; }
int NumeroBotaoDlg(forms::Botao /*b*/) { return {}; }
int CaixaDlgMensagemEx(const std::string& /*Titulo*/, const std::string& /*Mensagem*/, const std::vector<std::string>& /*Botoes*/, int /*Padrao*/) { return {}; }
int CaixaDlgMensagemExCheck(const std::string& /*Titulo*/, const std::string& /*Mensagem*/, const std::string& /*TextoCheck*/, const std::vector<std::string>& /*Botoes*/, int /*Padrao*/, bool& /*Marcado*/) { return {}; }
int CaixaDlgMensagemExTamVar(const std::string& /*Titulo*/, const std::string& /*Mensagem*/, const std::vector<std::string>& /*Botoes*/, int /*Padrao*/, int /*Largura*/) { return {}; }
void RemoveCloseForm(QWidget* /*Janela*/) {}
void QuickSortStringGrid(QTableWidget* /*Grid*/, int /*Coluna*/, int /*Inicio*/, int /*Fim*/) {}
void Dump(const std::string& /*Titulo*/, const void* /*Buf*/, int /*Tamanho*/, QPlainTextEdit* /*Memo*/) {}
bool VerPrivilegioEx(QApplication* /*Application*/, int /*Opcao*/, int /*Nivel*/) { return {}; }
}  // namespace Lib
