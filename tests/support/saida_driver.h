// Reading the driver stand-in's printed frames in process-level tests.
#pragma once
#include <sstream>
#include <string>
#include <vector>

namespace zorev::testing {

// The NSUs (bit 11, six digits) of the host messages of one type ("0420") the driver printed,
// in the order they came.
inline std::vector<std::string> NsusDasMensagens(const std::string& saida, const std::string& tipo) {
  std::vector<std::string> nsus;
  std::istringstream in(saida);
  std::string linha;
  bool doTipo = false;
  while (std::getline(in, linha)) {
    if (linha.rfind("  message ", 0) == 0) doTipo = linha.rfind("  message " + tipo + " ", 0) == 0;
    const std::string bit11 = "    bit 011 [3] ";
    if (doTipo && linha.rfind(bit11, 0) == 0 && linha.size() >= bit11.size() + 6) {
      nsus.push_back(linha.substr(bit11.size(), 6));
      doTipo = false;
    }
  }
  return nsus;
}

}  // namespace zorev::testing
