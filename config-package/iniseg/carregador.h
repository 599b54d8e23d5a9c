// Loading libkvmem.so from the image ksKAP carries. Internal to ksKAP.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace IniSeg {

// The image built into ksKAP (generated from the libkvmem.so of the same build) and the
// digest of its bytes (resumo.h).
extern const uint8_t KvMemBytes[];
extern const size_t KvMemTamanho;
extern const uint64_t KvMemResumo;

struct Imagem {
  std::span<const uint8_t> bytes;
  uint64_t resumo;
};

// The image Load_KVMem_DLL writes out: the built-in one, unless a test put another.
Imagem ImagemKvMem();
// For tests: another image in its place; an empty one restores the built-in image.
void TrocaImagemKvMem(const Imagem& imagem);

enum class Carga {
  Carregada,
  NaoGravada,    // no file could be made or written in the folder
  NaoCarregada,  // the image is damaged (its digest differs) or is no library that loads
};

// Checks the image against its digest, then writes it into a new file of pasta (a path on
// the machine, not under the drive root): a name no one can guess, made exclusively,
// readable by its owner only, every write checked. Loads it and removes the file at once,
// loaded or not. *modulo receives the library; *caminho names the file while it exists
// (empty once it is removed).
Carga CarregaImagem(const Imagem& imagem, const std::string& pasta, void** modulo,
                    std::string* caminho);

}  // namespace IniSeg
