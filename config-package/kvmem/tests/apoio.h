// For the tests of kvmem and of its loader: the library opened with dlopen as ksKAP opens
// it, and the scrambler written out once more from its formula, so that the tests check the
// library against the formula rather than against itself.
#pragma once
#include <string>
#include <string_view>

#include "config-package/kvmem/kvmem.h"

namespace kvmem::teste {

// Path of the libkvmem.so built in this tree.
const char* CaminhoBiblioteca();

// libkvmem.so loaded for one test (a fresh copy, so its state and its view of the drive root
// start anew) and closed again at the end.
class Biblioteca {
 public:
  Biblioteca();
  ~Biblioteca();
  Biblioteca(const Biblioteca&) = delete;
  Biblioteca& operator=(const Biblioteca&) = delete;

  bool carregada() const { return modulo_ != nullptr; }
  // Closes it; false when the copy stays in the process after its last close.
  bool Fecha();

  TAbrirArquivo AbrirArquivo = nullptr;
  TFecharArquivo FecharArquivo = nullptr;
  TLerArquivoVar LerArquivoVar = nullptr;
  TLerArquivoSecs LerArquivoSecs = nullptr;
  TEscreverArquivoVar EscreverArquivoVar = nullptr;
  TKvMem KvMem = nullptr;
  TOpMem OpMem = nullptr;

 private:
  void* modulo_ = nullptr;
};

// c = ((p XOR 0x53) XOR key[i mod 8] XOR chain) + 0x35, chain from 13; a key shorter than
// 8 bytes is padded with zero bytes.
std::string Embaralha(std::string_view plano, std::string_view chave);

// The names in a folder (a real path), sorted, one a line: for checks that nothing was left
// behind.
std::string ListaPasta(const std::string& pastaReal);

}  // namespace kvmem::teste
