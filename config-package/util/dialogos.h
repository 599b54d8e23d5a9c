// The dialogs and window helpers of unit Lib (Qt 6 Widgets). Texts are UTF-8.
//
// The message dialogs follow the process's message service (forms/mensagens.h): with the Qt
// service installed (a desktop program) they show a real window; with any other service (the
// stand-in of a program without windows, or a test's MensagensRoteiro) the service answers a
// box with the same title and text whose buttons are BotaoDlg(1), BotaoDlg(2), BotaoDlg(3) and
// whose default is BotaoDlg(Padrao), so nothing ever blocks without a window.
//
// Object names, for tests: the dialog "CaixaDlgMensagemEx", the label "LabelMensagem", the
// buttons "Botao1" .. "Botao3", the check box "CheckBoxMensagem".
#pragma once
#include <string>
#include <vector>

#include "forms/mensagens.h"

class QApplication;
class QPlainTextEdit;
class QTableWidget;
class QWidget;

namespace Lib {

// The message service's button that stands for button number n (from 1) of a message dialog,
// and back (0 for a button that stands for none).
forms::Botao BotaoDlg(int n);
int NumeroBotaoDlg(forms::Botao b);

// Modal dialog 400 x 150, centred, no close command; one button (75 wide) per caption, at most
// three (none given: a single "OK"); button Padrao (from 1) first in the tab order. Returns the
// number (from 1) of the button pressed.
int CaixaDlgMensagemEx(const std::string& Titulo, const std::string& Mensagem,
                       const std::vector<std::string>& Botoes, int Padrao);
// The same at 400 x 175 with a check box (caption TextoCheck, starting as Marcado) under the
// message; Marcado receives whether it was ticked.
int CaixaDlgMensagemExCheck(const std::string& Titulo, const std::string& Mensagem,
                            const std::string& TextoCheck, const std::vector<std::string>& Botoes,
                            int Padrao, bool& Marcado);
// The same with the width given by the caller (height 150).
int CaixaDlgMensagemExTamVar(const std::string& Titulo, const std::string& Mensagem,
                             const std::vector<std::string>& Botoes, int Padrao, int Largura);

// Removes the close command from the window's title bar.
void RemoveCloseForm(QWidget* Janela);

// Sorts rows Inicio..Fim of the grid by the trimmed text of column Coluna (ordinal, ascending),
// moving whole rows.
void QuickSortStringGrid(QTableWidget* Grid, int Coluna, int Inicio, int Fim);

// Hex dump of Tamanho bytes into the memo (lines added); without a buffer the memo is cleared.
void Dump(const std::string& Titulo, const void* Buf, int Tamanho, QPlainTextEdit* Memo);

// VerPrivilegio; when refused, shows "Usuário não autorizado para essa opção." under
// "SEGURANÇA" with the stop icon.
bool VerPrivilegioEx(QApplication* Application, int Opcao, int Nivel);

}  // namespace Lib
