// The text records of an audit file, deciphered, for the process tests to read what the
// module wrote there. Header only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "basico/audit.h"

namespace zorev::testing {

// The deciphered text records of an audit file (simple cipher: no key configured);
// a torn record ends the list as "<torn record>".
inline std::vector<std::string> TextosAudit(const std::string& bytes) {
  std::vector<std::string> textos;
  for (size_t pos = 0; pos + kAuditTamCabecalho <= bytes.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
    const size_t l = p[0] | (p[1] << 8);
    if (l < 9 || pos + 2 + l > bytes.size()) {
      textos.push_back("<torn record>");
      break;
    }
    std::string dados(bytes.data() + pos + kAuditTamCabecalho, l - 9);
    DecifraRegistroAudit(reinterpret_cast<uint8_t*>(dados.data()), dados.size(), bytes.data() + pos + 2, nullptr);
    if (p[10] == kCodAuditTexto) textos.push_back(dados);
    pos += 2 + l;
  }
  return textos;
}

}  // namespace zorev::testing
