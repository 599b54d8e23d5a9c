// The slot table: up to 256 protected files open at once, each as a plain copy in memory,
// and the lookups answered from those copies. Every call runs under the one lock, lookups
// included: a lookup never meets a block that FecharArquivo is freeing, and each call
// builds its answer in its own memory.
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "config-package/kvmem/interno.h"
#include "config-package/kvmem/kvmem.h"

namespace kvmem {
namespace {

constexpr int kSlots = 256;
constexpr int kTentativasAbrir = 3;
// A plain copy is held whole in memory; a file beyond this is no configuration file.
constexpr size_t kMaiorArquivo = size_t{64} << 20;
constexpr size_t kValorMax = KVMEM_VALOR_MAX;

constexpr int32_t kSemSlot = -1;
constexpr int32_t kNaoAbriu = -2;

struct Bloco {
  uint32_t tamanho = 0;
  uint32_t posicao = 0;
  uint16_t gravar = 0;  // files opened here are never written back
  std::string nome;
  Area dados;  // the plain text
};

struct Tabela {
  std::array<std::unique_ptr<Bloco>, kSlots> slots;
  uint16_t ocupados = 0;
};

// Emptied, and every plain copy wiped, when the library leaves the process.
Tabela& Slots() {
  static Tabela tabela;
  return tabela;
}

// The block of an open slot, or null for a slot outside the table or empty.
Bloco* BlocoDe(int16_t slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  return Slots().slots[static_cast<size_t>(slot)].get();
}

char Minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ComecaCom(std::string_view linha, std::string_view prefixo) {
  if (linha.size() < prefixo.size()) return false;
  for (size_t i = 0; i < prefixo.size(); ++i) {
    if (Minuscula(linha[i]) != Minuscula(prefixo[i])) return false;
  }
  return true;
}

std::string_view TiraEspacos(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The lines of a plain copy as the lookup sees them: each up to and with its LF, cut at a
// NUL, blanks trimmed at both ends. A line ending in CR LF keeps the CR LF, so blanks
// before them stay, as the value's trailing blanks do.
class Linhas {
 public:
  explicit Linhas(std::string_view texto) : texto_(texto) {}
  bool Proxima(std::string_view* linha) {
    if (pos_ >= texto_.size()) return false;
    size_t fim = texto_.find('\n', pos_);
    fim = fim == std::string_view::npos ? texto_.size() : fim + 1;
    std::string_view l = texto_.substr(pos_, fim - pos_);
    pos_ = fim;
    const size_t nul = l.find('\0');
    if (nul != std::string_view::npos) l = l.substr(0, nul);
    *linha = TiraEspacos(l);
    return true;
  }

 private:
  std::string_view texto_;
  size_t pos_ = 0;
};

// The value of a key line: after the first '=', up to CR, LF or character 26, leading
// blanks dropped, at most kValorMax characters. False for a line without '='.
bool ValorDaLinha(std::string_view linha, std::string_view* valor) {
  const size_t igual = linha.find('=');
  if (igual == std::string_view::npos) return false;
  std::string_view v = linha.substr(igual + 1);
  const size_t corte = v.find_first_of("\r\n\x1a");
  if (corte != std::string_view::npos) v = v.substr(0, corte);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  *valor = v.substr(0, kValorMax);
  return true;
}

// The value of secao/chave, or nothing (the caller's default applies).
bool Procura(std::string_view texto, std::string_view secao, std::string_view chave,
             std::string_view* valor) {
  Linhas linhas(texto);
  std::string_view linha;
  if (!secao.empty()) {
    const std::string cabecalho = "[" + std::string(secao) + "]";
    bool achou = false;
    while (!achou && linhas.Proxima(&linha)) achou = ComecaCom(linha, cabecalho);
    if (!achou) return false;
  }
  while (linhas.Proxima(&linha)) {
    if (!linha.empty() && linha.front() == '[') return false;
    if (!linha.empty() && linha.front() == ';') continue;
    if (ComecaCom(linha, chave) && ValorDaLinha(linha, valor)) return true;
  }
  return false;
}

std::string_view TextoDe(const Bloco& b) {
  return {reinterpret_cast<const char*>(b.dados.dados()), b.tamanho};
}

int32_t Abrir(const char* arquivo, const char* chave) {
  std::lock_guard<std::mutex> trava(Trava());
  RemoveCopiasAntigas(arquivo);
  Tabela& t = Slots();
  if (t.ocupados >= kSlots) return kSemSlot;
  size_t livre = 0;
  while (livre < kSlots && t.slots[livre]) ++livre;
  if (livre == kSlots) return kSemSlot;

  auto bloco = std::unique_ptr<Bloco>(new (std::nothrow) Bloco);
  if (!bloco) return kSemSlot;
  switch (LeArquivo(arquivo, kTentativasAbrir, kMaiorArquivo, &bloco->dados)) {
    case Leitura::Lido: break;
    case Leitura::SemMemoria: return kSemSlot;
    default: return kNaoAbriu;
  }
  Desembaralha(bloco->dados.dados(), bloco->dados.tamanho(), Chave(chave));
  bloco->tamanho = static_cast<uint32_t>(bloco->dados.tamanho());
  bloco->nome = arquivo;
  t.slots[livre] = std::move(bloco);
  ++t.ocupados;
  return static_cast<int32_t>(livre);
}

int32_t Fechar(int16_t slot) {
  if (slot < 0 || slot >= kSlots) return -1;
  std::lock_guard<std::mutex> trava(Trava());
  Tabela& t = Slots();
  auto& s = t.slots[static_cast<size_t>(slot)];
  if (s) {
    s.reset();  // the area wipes itself
    --t.ocupados;
  }
  return 0;
}

int32_t LerVar(int16_t slot, const char* secao, const char* chave, char* saida,
               const char* padrao) {
  if (slot < 0 || !secao || !chave || !saida) return -1;
  std::string_view resultado = padrao ? std::string_view(padrao) : std::string_view();
  resultado = resultado.substr(0, kValorMax);
  std::lock_guard<std::mutex> trava(Trava());
  const Bloco* b = BlocoDe(slot);
  if (!b) return -1;
  std::string_view valor;
  if (Procura(TextoDe(*b), secao, chave, &valor)) resultado = valor;
  // The value may hold no NUL (the line was cut at one), so its length is its text's.
  if (!resultado.empty()) std::memmove(saida, resultado.data(), resultado.size());
  saida[resultado.size()] = '\0';
  return static_cast<int32_t>(resultado.size());
}

int32_t LerSecs(int16_t slot, char* saida, uint16_t tamanho) {
  if (slot < 0 || !saida || tamanho == 0) return -1;
  std::lock_guard<std::mutex> trava(Trava());
  const Bloco* b = BlocoDe(slot);
  if (!b) return -1;
  std::memset(saida, 0, tamanho);
  const std::string_view texto = TextoDe(*b);
  size_t escrito = 0;
  int32_t nomes = 0;
  size_t inicio = std::string_view::npos;  // position after the '[' of the name being read
  for (size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '[') {
      inicio = i + 1;
    } else if (texto[i] == '\0') {
      // A name holding a NUL would read as two names, or end the list early; the lookups
      // cut the line there too, so no such section can be read.
      inicio = std::string_view::npos;
    } else if (texto[i] == ']' && inicio != std::string_view::npos) {
      const size_t n = i - inicio;
      // The name, its NUL and the closing empty name must all fit.
      if (escrito + n + 2 > tamanho) break;
      std::memcpy(saida + escrito, texto.data() + inicio, n);
      escrito += n + 1;
      ++nomes;
      inicio = std::string_view::npos;
    }
  }
  return nomes;
}

}  // namespace
}  // namespace kvmem

extern "C" {

KVMEM_EXPORTA int32_t AbrirArquivo(const char* arquivo,
                                                            const char* chave) {
  return kvmem::Protegido(kvmem::kSemSlot, [&] { return kvmem::Abrir(arquivo, chave); });
}

KVMEM_EXPORTA int32_t FecharArquivo(int16_t slot) {
  return kvmem::Protegido(-1, [&] { return kvmem::Fechar(slot); });
}

KVMEM_EXPORTA int32_t LerArquivoVar(int16_t slot, const char* secao,
                                                             const char* chave, char* saida,
                                                             const char* padrao) {
  return kvmem::Protegido(-1, [&] { return kvmem::LerVar(slot, secao, chave, saida, padrao); });
}

KVMEM_EXPORTA int32_t LerArquivoSecs(int16_t slot, char* saida,
                                                              uint16_t tamanho) {
  return kvmem::Protegido(-1, [&] { return kvmem::LerSecs(slot, saida, tamanho); });
}

}  // extern "C"
