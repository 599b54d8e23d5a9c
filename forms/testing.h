// Test support for windows: the offscreen or real-server application, screenshots, and keys
// and clicks sent the way the platform delivers an operator's.
#pragma once
#include <QPoint>
#include <QString>
#include <Qt>
#include <string>

class QWidget;

namespace forms::testing {

// Saves the widget as it would be drawn to $ZOREV_BUILD_DIR/screenshots/<nome>.png (the
// current folder when the variable is unset) and returns the file's path ("" on failure).
std::string SalvaTela(QWidget* janela, const std::string& nome);

// The whole screen as it shows (pop-ups and the window manager's frames included), in the
// same folder.
std::string SalvaTelaInteira(const std::string& nome);

// The folder screenshots and other test pictures go to (created on first use); on a real X
// server its "xcb" subfolder, so the two runs never write the same file.
std::string PastaTelas();

// Whether the tests run on a real X server (the xcb platform) rather than offscreen.
bool ServidorXReal();

// Makes the widget's window the active one, waiting (bounded) until it is; true when it is.
bool AtivaJanela(QWidget* janela);

// A key as an operator types it into the window of `janela`. On a real X server it goes
// through the server to whatever holds the keyboard there (the open pop-up, the focus
// widget); offscreen, to the open pop-up or the focus widget. Returns once the key's release
// was delivered (or after a bounded wait when nothing of the program takes it).
void Tecla(QWidget* janela, Qt::Key tecla, Qt::KeyboardModifiers modificadores = Qt::NoModifier);
// Letters and digits typed one key at a time (capitals with Shift).
void Digita(QWidget* janela, const QString& texto);

// A click of the left button at `pos` of the widget (its centre when pos is null); on a real
// X server the pointer moves there and the button goes through the server.
void Clica(QWidget* alvo, QPoint pos = QPoint(), bool duplo = false);

}  // namespace forms::testing
