// A NUL-separated list as the profile readers give it (ending at an empty name), split into
// its names: shared by the INI fuzz targets.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::string> ListaNul(const std::string& s) {
  std::vector<std::string> nomes;
  for (size_t i = 0; i < s.size();) {
    const size_t fim = s.find('\0', i);
    const size_t n = (fim == std::string::npos ? s.size() : fim) - i;
    if (n == 0) break;
    nomes.push_back(s.substr(i, n));
    i += n + 1;
  }
  return nomes;
}

}  // namespace fuzz
