// Qt's own texts (standard buttons, the print preview, page set-up) in the store's language.
#pragma once

namespace forms {

// Installs Qt's Brazilian Portuguese catalogue (with the few texts it lacks) and makes
// Brazilian Portuguese the default locale (paper in millimetres, decimal comma), and sets up
// Qt's own file dialog to match (forms/dialogo_arquivo.h). Call once, right after the
// application object is made; later calls do nothing. False when the catalogue could not be
// loaded: the program goes on with Qt's English texts.
bool CarregaTraducoesQt();

}  // namespace forms
