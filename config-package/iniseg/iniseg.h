// TIniSeg: ksKAP's access to one protected configuration file (.bin) through kvmem. ksKAP
// carries libkvmem.so inside itself as an image; each object writes that image to a private
// temporary file, loads it (its own copy of the library), removes the file at once, binds
// the seven functions and opens its file in the library.
//
// Nothing here throws. A file that cannot be opened leaves a negative handle, which the
// object reports once (with the system beep); reads through it return empty results.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "config-package/kvmem/kvmem.h"

class TIniSeg {
 public:
  // Handle of an object whose library could not be written out, loaded or bound.
  static constexpr int16_t kSemBiblioteca = -1000;

  // Create: keeps the name and the key (at most 10 characters), loads the library and opens
  // the file; reports a failure to open through the message service.
  TIniSeg(const std::string& Arquivo, const std::string& Chave);
  // Destroy: closes the file and unloads the library.
  ~TIniSeg();
  TIniSeg(const TIniSeg&) = delete;
  TIniSeg& operator=(const TIniSeg&) = delete;

  // The value of Secao/Chave (Padrao when missing), at most 255 characters; empty text when
  // the file is not open.
  std::string LerString(const std::string& Secao, const std::string& Chave,
                        const std::string& Padrao);
  // Adds the file's section names to Lista, in file order.
  void LerSections(std::vector<std::string>& Lista);
  // Writes a value into the protected file and reopens it, so later reads see it.
  void EscreverString(const std::string& Secao, const std::string& Chave,
                      const std::string& Valor);

  // The machine's temporary folder (a path on the machine, not under the drive root; at
  // most 1024 characters).
  std::string ExtractTempDir();
  // Writes the library image out, loads it, removes the file and binds the seven functions;
  // true when all seven are bound. A second call finds the library loaded.
  bool Load_KVMem_DLL();
  // Unloads the library and removes its temporary file should it still exist; true.
  bool UnLoad_KVMem_DLL();

  // Slot of the file in the library; negative when it is not open (-2 the file could not
  // be opened, kSemBiblioteca no library).
  int16_t Handle() const { return handle_; }

 private:
  int16_t handle_ = -1;
  char arquivo_[2025] = {};
  char chave_[11] = {};
  std::mutex cs_;  // a write and its reopen against the reads of the same object
  void* modulo_ = nullptr;

 public:
  // The library's functions, bound by name; null while it is not loaded.
  TKvMem KvMem = nullptr;
  TOpMem OpMem = nullptr;
  TAbrirArquivo AbrirArquivo = nullptr;
  TFecharArquivo FecharArquivo = nullptr;
  TLerArquivoVar LerArquivoVar = nullptr;
  TLerArquivoSecs LerArquivoSecs = nullptr;
  TEscreverArquivoVar EscreverArquivoVar = nullptr;

 private:
  std::string caminho_;     // the library's temporary copy while it exists
  bool falhaCarga_ = false;  // the library was written out but could not be loaded
};
