// Text that came from outside (a record, a file, a peer, an argument) as a terminal may be
// given it: no byte of it can move the cursor, clear the screen or start an escape sequence.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The text with every control byte as '?': C0 (NUL included), DEL and C1, whether C1 comes
// as a raw byte (Latin-1 text) or encoded in UTF-8. Everything else stays as it is, so
// valid UTF-8 and Latin-1 letters stay readable, and the length in bytes never changes.
std::string TextoLegivel(std::string_view texto);

// A quotation of the text in a message: at most max bytes of it, legible, "..." after a cut.
std::string Citacao(std::string_view texto, size_t max);
