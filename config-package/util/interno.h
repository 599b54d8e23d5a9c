// Helpers shared by the unit's sources (not exported): ASCII text, file tests that never
// open a FIFO or a device, whole lists from the profile functions, and the hex-dump lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kskap_util {

std::string Trim(std::string_view s);  // drops bytes up to blank (control characters too) at both ends
std::string Maiusculas(std::string_view s);  // ASCII upper case
std::string Minusculas(std::string_view s);  // ASCII lower case
bool IgualSemCaixa(std::string_view a, std::string_view b);
bool Digito(char c);
bool LetraAscii(char c);

// The captions of one window's buttons, each with a mnemonic ('&' before an ASCII letter or
// digit) that no other caption of the list holds: a caption's own mnemonic is kept, the others
// take their first letter still free ("&&" stays a literal '&'; a caption with no free letter
// stays as it is).
std::vector<std::string> ComMnemonicos(const std::vector<std::string>& legendas);
// The number (from 1) of the caption "Cancelar" (case and '&' aside), 0 when the list has none:
// the button Escape presses.
int NumeroCancelar(const std::vector<std::string>& legendas);

// A regular file exists at the path (folders, FIFOs and devices do not count).
bool ArquivoExiste(const std::string& caminho);
// Nothing is there, or a regular file is: a path that is safe to open without blocking.
bool AusenteOuRegular(const std::string& caminho);
bool PastaExiste(const std::string& caminho);
// Creates every missing folder of the path; true when the whole path is a folder afterwards.
bool CriaPastas(const std::string& caminho);

// Profile reads that never block on a file that is not regular (they give the default) and
// never cut a long value or list.
std::string LePerfil(const std::string& secao, const std::string& chave, const std::string& padrao,
                     const std::string& arquivo);
// Section names (secao empty) or key names of a section; false when the file could not be read.
bool ListaPerfil(const std::string& secao, const std::string& arquivo, std::vector<std::string>& nomes);

// The lines of a hex dump: the title (when not empty), then 16 bytes a line, each as a blank
// and two hex digits, padded to 60 columns, then the bytes 32..125 as themselves, others as '.'.
std::vector<std::string> LinhasDump(const std::string& titulo, const uint8_t* buf, size_t tamanho);

}  // namespace kskap_util
