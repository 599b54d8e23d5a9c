// Inside libkvmem.so: the scrambler, buffers that wipe themselves, the one lock and the file
// access shared by the slot table and the conversions. Nothing here is exported.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The seven C functions are the only names the library shows.
#define KVMEM_EXPORTA __attribute__((visibility("default")))

namespace kvmem {

// No exception leaves the library: what cannot be done is reported by the result.
template <typename F>
int32_t Protegido(int32_t falha, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return falha;
  }
}

// ---- Scrambler ----------------------------------------------------------------------------

constexpr size_t kTamanhoChave = 8;
constexpr uint8_t kCadeiaInicial = 0x0D;  // every file starts the chain afresh

// The key bytes of a key text: its first 8 bytes, zero bytes after a shorter text.
class Chave {
 public:
  explicit Chave(const char* texto);
  ~Chave();
  Chave(const Chave&) = delete;
  Chave& operator=(const Chave&) = delete;
  uint8_t operator[](size_t i) const { return bytes_[i % kTamanhoChave]; }

 private:
  std::array<uint8_t, kTamanhoChave> bytes_{};
};

// Both work in place over n bytes.
void Embaralha(uint8_t* dados, size_t n, const Chave& chave);
void Desembaralha(uint8_t* dados, size_t n, const Chave& chave);

// ---- Memory -------------------------------------------------------------------------------

// A heap area of fixed size, zero-filled, wiped before it is freed: it holds plain texts
// of protected files.
class Area {
 public:
  Area() = default;
  ~Area() { Libera(); }
  Area(Area&& outra) noexcept;
  Area& operator=(Area&& outra) noexcept;
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  // False (and the area left empty) when the memory cannot be had.
  bool Aloca(size_t tamanho);
  void Libera();
  uint8_t* dados() { return dados_.get(); }
  const uint8_t* dados() const { return dados_.get(); }
  size_t tamanho() const { return tamanho_; }

 private:
  std::unique_ptr<uint8_t[]> dados_;
  size_t tamanho_ = 0;
};

// ---- The one lock -------------------------------------------------------------------------

// Guards the slot table, the lookups and the conversions of the whole process.
std::mutex& Trava();

// ---- Files --------------------------------------------------------------------------------

enum class Leitura {
  Lido,
  Falhou,   // missing, not a regular file, unreadable, empty, or changed while read
  Grande,   // more bytes than allowed
  SemMemoria,
};

// Reads a whole regular file of 1 to limite bytes, opening it read-only in up to
// tentativas attempts 100 ms apart. A FIFO or device is refused before it is opened, so no
// read ever waits on one.
Leitura LeArquivo(const char* caminho, int tentativas, size_t limite, Area* saida);

// Replaces the whole content of caminho: a temporary beside it, renamed over it. On failure
// the old file stays as it was.
bool GravaArquivo(const char* caminho, const uint8_t* dados, size_t n);

// Removes the plain copies an earlier build may have left beside arquivo (see base.cpp); the
// first call for each folder looks, later ones do nothing. Called under the one lock.
void RemoveCopiasAntigas(const char* arquivo);

}  // namespace kvmem
