/*
 * Implements TIniSeg on top of the loader. The constructor copies the name and key into fixed
 * zero-filled fields, has CarregaImagem write out and load a private copy of the kvmem image,
 * binds the seven functions with dlsym, and opens the file, keeping its slot in handle_. Reads and
 * writes take cs_ and stage their texts in zero-filled areas that are wiped when they go. A write
 * goes by name and key, then closes and reopens handle_. The destructor closes the slot, unloads
 * the library and wipes the key.
 */
#include "config-package/iniseg/iniseg.h"

#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "config-package/iniseg/carregador.h"
#include "config-package/kvmem/pasta_temporaria.h"
#include "forms/mensagens.h"

namespace {

constexpr const char* kTitulo = "Configurador KAP";
constexpr size_t kArea = 2025;           // the text areas handed to the library
// The default gets kPadraoMax + 1 bytes, so a 200-character default is cut to 128; values read are
// cut to kTextoCurto characters.
constexpr size_t kPadraoMax = 128;
constexpr size_t kTextoCurto = 255;
// Two bytes more than the size announced to the library, so the announced span is always followed
// by zero bytes.
constexpr size_t kAreaSecoes = 16387;
constexpr uint16_t kAreaSecoesAnunciada = 16385;
constexpr size_t kPastaMax = 1024;

// The text in a zero-filled area of n bytes, cut to n - 1 characters; wiped when it goes,
// since it may hold what the protected file holds.
class AreaTexto {
 public:
  // n must be at least 1; the copy stops at n - 1, so the last byte stays zero and the area is
  // always a terminated string.
  AreaTexto(const std::string& texto, size_t n) : dados_(n, '\0') {
    texto.copy(dados_.data(), n - 1);
  }
  ~AreaTexto() { explicit_bzero(dados_.data(), dados_.size()); }
  AreaTexto(const AreaTexto&) = delete;
  AreaTexto& operator=(const AreaTexto&) = delete;
  char* get() { return dados_.data(); }
  size_t size() const { return dados_.size(); }

 private:
  std::string dados_;
};

// The same cut as AreaTexto, applied to the fixed fields: arquivo_ keeps 2024 characters and
// chave_ keeps 10.
void CopiaCampo(char* campo, size_t n, const std::string& texto) {
  memset(campo, 0, n);
  texto.copy(campo, n - 1);
}

void MostraErro(const std::string& texto) {
  forms::MostraMensagem(kTitulo, texto, forms::Icone::Erro);
}

// Fills *destino with the symbol or with null, so a failed lookup never leaves an older pointer
// behind.
template <typename T>
bool Liga(void* modulo, const char* nome, T* destino) {
  *destino = reinterpret_cast<T>(dlsym(modulo, nome));
  return *destino != nullptr;
}

}  // namespace

TIniSeg::TIniSeg(const std::string& Arquivo, const std::string& Chave) {
  CopiaCampo(arquivo_, sizeof arquivo_, Arquivo);
  CopiaCampo(chave_, sizeof chave_, Chave);
  handle_ = Load_KVMem_DLL() ? static_cast<int16_t>(AbrirArquivo(arquivo_, chave_))
                             : kSemBiblioteca;
  // A library that would not load has been reported by Load_KVMem_DLL already.
  if (handle_ >= 0 || falhaCarga_) return;
  // Sized from arquivo_ so that the longest name fits beside the message; snprintf cuts anything
  // longer.
  char texto[sizeof arquivo_ + 100];
  // A library that was not written out or not fully bound. A missing file gives the other text,
  // e.g. "[/zorev/config/Seg.bin] [CÓDIGO ERRO:-2]".
  if (handle_ == kSemBiblioteca) {
    snprintf(texto, sizeof texto, "ERRO: Esta faltando um arquivo de segurança. [CÓDIGO ERRO:%d]",
             handle_);
  } else {
    snprintf(texto, sizeof texto, "ERRO: Falha ao tentar abrir o arquivo. [%s] [CÓDIGO ERRO:%d]",
             arquivo_, handle_);
  }
  forms::Mensagens().Beep();
  MostraErro(texto);
}

TIniSeg::~TIniSeg() {
  // Both checks are needed: an unopened file has a negative slot, and an unbound library has a
  // null FecharArquivo.
  if (handle_ >= 0 && FecharArquivo) FecharArquivo(handle_);
  UnLoad_KVMem_DLL();
  // chave_ was kept for every reopen after a write; it is wiped so the key does not outlive the
  // object.
  explicit_bzero(chave_, sizeof chave_);
}

std::string TIniSeg::LerString(const std::string& Secao, const std::string& Chave,
                               const std::string& Padrao) {
  // Reads wait for a write's close and reopen: in between, the slot number could already
  // belong to another file.
  std::lock_guard<std::mutex> trava(cs_);
  // A negative handle (missing file or no library) gives empty text, not the default.
  if (handle_ < 0 || !LerArquivoVar) return {};
  AreaTexto secao(Secao, kArea);
  AreaTexto chave(Chave, kArea);
  AreaTexto padrao(Padrao, kPadraoMax + 1);
  AreaTexto saida({}, KVMEM_VALOR_MAX + 1);
  // A negative result from the library also gives empty text.
  if (LerArquivoVar(handle_, secao.get(), chave.get(), saida.get(), padrao.get()) < 0) return {};
  // strnlen stops the copy at 255 characters, although the area is larger.
  return std::string(saida.get(), strnlen(saida.get(), kTextoCurto));
}

void TIniSeg::LerSections(std::vector<std::string>& Lista) {
  std::lock_guard<std::mutex> trava(cs_);
  if (handle_ < 0 || !LerArquivoSecs) return;
  AreaTexto area({}, kAreaSecoes);
  const int32_t nomes = LerArquivoSecs(handle_, area.get(), kAreaSecoesAnunciada);
  size_t pos = 0;
  // Walks the zero-separated names: with "GERAL\0REDES\0IFS\0" and nomes 3, pos takes 0, 6 and 12.
  // A negative count reads nothing, and pos never passes the announced size.
  for (int32_t i = 0; i < nomes && pos < kAreaSecoesAnunciada; ++i) {
    const size_t n = strnlen(area.get() + pos, kAreaSecoesAnunciada - pos);
    Lista.emplace_back(area.get() + pos, n);
    pos += n + 1;
  }
}

void TIniSeg::EscreverString(const std::string& Secao, const std::string& Chave,
                             const std::string& Valor) {
  std::lock_guard<std::mutex> trava(cs_);
  // There is no handle check here: the library writes by file name and key, not through the slot.
  if (!EscreverArquivoVar) return;
  AreaTexto secao(Secao, kArea);
  AreaTexto chave(Chave, kArea);
  AreaTexto valor(Valor, kArea);
  // Any result other than 1 means the write was refused; the file stays open as it was.
  if (EscreverArquivoVar(arquivo_, chave_, secao.get(), chave.get(), valor.get()) != 1) return;
  if (handle_ >= 0) FecharArquivo(handle_);
  // The reopen happens while cs_ is still held, so no read can see the slot closed or reused.
  handle_ = static_cast<int16_t>(AbrirArquivo(arquivo_, chave_));
}

std::string TIniSeg::ExtractTempDir() { return kvmem::PastaTemporaria().substr(0, kPastaMax); }

bool TIniSeg::Load_KVMem_DLL() {
  // Only the first call writes the image out; later calls rebind from the module already loaded.
  if (!modulo_) {
    falhaCarga_ = false;
    switch (IniSeg::CarregaImagem(IniSeg::ImagemKvMem(), ExtractTempDir(), &modulo_, &caminho_)) {
      case IniSeg::Carga::Carregada:
        break;
      // No message is shown here; the constructor reports this case with the kSemBiblioteca text
      // and a beep.
      case IniSeg::Carga::NaoGravada:
        return false;
      case IniSeg::Carga::NaoCarregada:
        // Set so that the constructor does not report this failure a second time.
        falhaCarga_ = true;
        MostraErro("KvMem não foi montado.");
        return false;
    }
  }
  // Every name is looked up, so each pointer is either bound or null.
  bool todos = Liga(modulo_, "KvMem", &KvMem);
  // Liga stands to the left of &&, so a failed lookup does not skip the lookups after it.
  todos = Liga(modulo_, "OpMem", &OpMem) && todos;
  todos = Liga(modulo_, "AbrirArquivo", &AbrirArquivo) && todos;
  todos = Liga(modulo_, "FecharArquivo", &FecharArquivo) && todos;
  todos = Liga(modulo_, "LerArquivoVar", &LerArquivoVar) && todos;
  todos = Liga(modulo_, "LerArquivoSecs", &LerArquivoSecs) && todos;
  todos = Liga(modulo_, "EscreverArquivoVar", &EscreverArquivoVar) && todos;
  // A partial binding counts as no library: every pointer is cleared and the module is closed.
  if (!todos) UnLoad_KVMem_DLL();
  return todos;
}

bool TIniSeg::UnLoad_KVMem_DLL() {
  // The pointers are cleared before dlclose, so none of them points into an unloaded module.
  KvMem = nullptr;
  OpMem = nullptr;
  AbrirArquivo = nullptr;
  FecharArquivo = nullptr;
  LerArquivoVar = nullptr;
  LerArquivoSecs = nullptr;
  EscreverArquivoVar = nullptr;
  if (modulo_) dlclose(modulo_);
  modulo_ = nullptr;
  // Reached only when CarregaImagem could not remove the copy itself.
  if (!caminho_.empty()) unlink(caminho_.c_str());
  caminho_.clear();
  return true;
}
