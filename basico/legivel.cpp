#include "basico/legivel.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace {

// Length of the valid UTF-8 sequence at the start of s (2 to 4 bytes), or 0 when there is
// none (a lone byte, an overlong form, a surrogate, a value past U+10FFFF).
size_t SequenciaUtf8(std::string_view s, char32_t* valor) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n = 0;
  char32_t v = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    v = v << 6 | (b(i) & 0x3F);
  }
  static constexpr char32_t kMenor[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMenor[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  *valor = v;
  return n;
}

bool Controle(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Conjunto ConjuntoDoAmbiente() {
  // A locale object of its own: the program's (setlocale) stays as it is.
  const locale_t local = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (local == static_cast<locale_t>(nullptr)) return Conjunto::UmByte;
  const char* codigo = nl_langinfo_l(CODESET, local);
  const bool utf8 = codigo && (strcasecmp(codigo, "UTF-8") == 0 || strcasecmp(codigo, "UTF8") == 0);
  freelocale(local);
  return utf8 ? Conjunto::Utf8 : Conjunto::UmByte;
}

std::string TextoLegivel(std::string_view texto) {
  static const Conjunto conjunto = ConjuntoDoAmbiente();
  return TextoLegivel(texto, conjunto);
}

std::string TextoLegivel(std::string_view texto, Conjunto conjunto) {
  std::string saida(texto);
  if (conjunto == Conjunto::UmByte) {
    for (char& c : saida) {
      if (Controle(static_cast<unsigned char>(c))) c = '?';
    }
    return saida;
  }
  for (size_t i = 0; i < saida.size();) {
    char32_t valor = 0;
    const size_t n = SequenciaUtf8(std::string_view(saida).substr(i), &valor);
    if (n == 0) {
      // A lone byte: ASCII, or a Latin-1 letter (0xA0 and up) that no terminal takes as a control.
      if (Controle(static_cast<unsigned char>(saida[i]))) saida[i] = '?';
      ++i;
      continue;
    }
    if (Controle(valor)) saida.replace(i, n, n, '?');
    i += n;
  }
  return saida;
}

std::string Citacao(std::string_view texto, size_t max) {
  if (texto.size() <= max) return TextoLegivel(texto);
  return TextoLegivel(texto.substr(0, max)) + "...";
}
