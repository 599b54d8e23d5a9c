// Text that came from outside (a record, a file, a peer, an argument) as a terminal may be
// given it: no byte of it can move the cursor, clear the screen or start an escape sequence.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// How the terminal reads bytes: as UTF-8, or one byte a character (Latin-1 and the like),
// where every byte from 0x80 to 0x9F is a C1 control, even one that ends a UTF-8 letter.
enum class Conjunto { Utf8, UmByte };

// The set of the environment's locale (LC_ALL, LC_CTYPE, LANG) as setlocale would take it:
// UTF-8 when its codeset is, else one byte (a locale that is not installed leaves C).
Conjunto ConjuntoDoAmbiente();

// The text with every control byte as '?': C0 (NUL included), DEL and C1, whether C1 comes
// as a raw byte or encoded in UTF-8 (C2 80 to C2 9F). Everything else stays as it is, so
// UTF-8 letters in a UTF-8 terminal and Latin-1 letters in a one-byte one stay readable, and
// the length in bytes never changes. Without a set, the environment's, learnt once.
std::string TextoLegivel(std::string_view texto, Conjunto conjunto);
std::string TextoLegivel(std::string_view texto);

// A quotation of the text in a message: at most max bytes of it, legible, "..." after a cut.
std::string Citacao(std::string_view texto, size_t max);
