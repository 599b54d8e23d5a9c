// Small text rules the package's screens and bulk interface share: blanks trimmed as the
// configuration files keep them, and codes compared without regard to ASCII case.
#pragma once
#include <string>
#include <string_view>

namespace kap {

inline std::string Trim(std::string_view s) {
  size_t i = 0, f = s.size();
  while (i < f && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (f > i && static_cast<unsigned char>(s[f - 1]) <= ' ') --f;
  return std::string(s.substr(i, f - i));
}

inline char MinusculaAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = MinusculaAscii(c);
  return r;
}

inline bool IgualSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (MinusculaAscii(a[i]) != MinusculaAscii(b[i])) return false;
  }
  return true;
}

}  // namespace kap
