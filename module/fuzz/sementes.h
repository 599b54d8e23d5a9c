// Support shared by the fuzz targets whose seeds are files in the repository and whose inputs
// hold several logical files: the input cut into those files, a temporary drive root of the
// harness's own, and the main of a replay executable (seeds read as replay.h reads them).
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "module/fuzz/mutacao.h"
#include "module/fuzz/pasta_fuzz.h"
#include "module/fuzz/replay.h"

namespace fuzz {

// Between the logical files of one input. A text line of its own, so seeds made of INI
// texts stay readable.
inline constexpr std::string_view kSeparador = "\n--8<--\n";

// The input cut at each separator into exactly n parts: the last part takes the rest
// (separators included), missing parts are empty.
inline std::vector<std::string> Partes(const uint8_t* data, size_t size, size_t n) {
  std::vector<std::string> partes(n);
  std::string_view resto(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t corte = resto.find(kSeparador);
    if (corte == std::string_view::npos) {
      partes[i] = std::string(resto);
      return partes;
    }
    partes[i] = std::string(resto.substr(0, corte));
    resto.remove_prefix(corte + kSeparador.size());
  }
  partes[n - 1] = std::string(resto);
  return partes;
}

// Traps on a text shown to someone (a grid cell, a printed line, a message box, a key field)
// that holds a control byte.
inline void ConfereImprimivel(std::string_view texto) {
  for (char c : texto) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
}

// Byte i of a text, 0 past its end.
inline uint8_t Byte(std::string_view s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }

// A fresh folder made the drive root of the process (ZOREV_DRIVE, so libraries with a
// platform copy of their own see it too), removed when the process ends normally; in memory
// unless TMPDIR says otherwise (pasta_fuzz.h).
class RaizTemporaria {
 public:
  RaizTemporaria() : raiz_(CriaPastaTemporaria()) {
    if (setenv("ZOREV_DRIVE", raiz_.c_str(), 1) != 0) std::abort();
  }
  ~RaizTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(raiz_, ec);
  }
  RaizTemporaria(const RaizTemporaria&) = delete;
  RaizTemporaria& operator=(const RaizTemporaria&) = delete;

  const std::string& raiz() const { return raiz_; }
  // The real path of a system path ("/a/b" -> "<root>/a/b").
  std::string Real(std::string_view sistema) const { return raiz_ + std::string(sistema); }
  // Writes a whole file at a system path, making its folders; aborts when it cannot.
  void Grava(std::string_view sistema, std::string_view conteudo) const {
    const std::filesystem::path p = Real(sistema);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    if (!f.flush()) std::abort();
  }

 private:
  std::string raiz_;
};

// The generic mutations, else a separator put in or a NUL.
inline void MutaComPartes(Bytes& b, Aleatorio& a, size_t grandeCrescimento) {
  if (MutaGenerica(b, a, grandeCrescimento) || b.empty()) return;
  const size_t pos = a.Ate(b.size() + 1);
  if (a.Ate(2) == 0) {
    b.insert(b.begin() + static_cast<long>(pos), kSeparador.begin(), kSeparador.end());
  } else {
    b[a.Ate(b.size())] = 0;
  }
}

// main of a replay executable (ExecutaReplay) whose mutations also cut an input into parts.
template <typename Alvo>
int MainReplay(int argc, char** argv, long mutacoesPadrao, size_t limite, Alvo alvo) {
  return ExecutaReplay(argc, argv, mutacoesPadrao, limite, alvo,
                       [limite](Bytes& b, Aleatorio& a) { MutaComPartes(b, a, limite / 2); });
}

}  // namespace fuzz
