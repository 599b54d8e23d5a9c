// Test support for windows: the offscreen application and screenshots.
#pragma once
#include <string>

class QWidget;

namespace forms::testing {

// Saves the widget as it would be drawn to $ZOREV_BUILD_DIR/screenshots/<nome>.png (the
// current folder when the variable is unset) and returns the file's path ("" on failure).
std::string SalvaTela(QWidget* janela, const std::string& nome);

// The folder screenshots and other test pictures go to (created on first use).
std::string PastaTelas();

}  // namespace forms::testing
