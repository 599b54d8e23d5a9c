// INI profile wrappers and the base library's own library for the KS_IniFormat dialect.
#include "basico/ini.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "basico/files.h"
#include "basico/memtext.h"
#include "basico/threads.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace {

using Fmt = KS_IniFormat;

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

bool IgualSemCaixa(std::string_view a, std::string_view b) {
  return a.size() == b.size() && KS_MemICmp(a.data(), b.data(), a.size()) == 0;
}

// Case-blind string order (bytes unsigned, 'A'-'Z' folded).
int ComparaSemCaixa(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int r = KS_MemICmp(a.data(), b.data(), n);
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string_view AparaEspacos(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Reads the next line into linha (Fmt::kTamBufferLinha bytes) and trims it. A line longer
// than the buffer is cut: its remaining pieces are read and dropped, so no part of it is
// ever taken as a line of its own. False at the end of the file or on a read error.
bool LeLinha(KS_File** arquivo, char* linha) {
  std::memset(linha, 0, Fmt::kTamBufferLinha);
  if (KS_FileReadLine(arquivo, linha, Fmt::kTamBufferLinha) != KS_OK) return false;
  auto terminada = [](const char* b) {
    return std::memchr(b, '\n', Fmt::kMaxLinha) != nullptr ||
           std::memchr(b, '\r', Fmt::kMaxLinha) != nullptr;
  };
  if (!terminada(linha)) {
    char resto[Fmt::kTamBufferLinha];
    do {
      std::memset(resto, 0, sizeof resto);
      if (KS_FileReadLine(arquivo, resto, sizeof resto) != KS_OK) break;
    } while (!terminada(resto));
  }
  KS_TrimLine(linha);
  return true;
}

// Copies at most tamanho - 1 characters and a NUL; the count copied.
uint32_t CopiaLimitada(char* saida, uint32_t tamanho, std::string_view texto) {
  if (!saida || tamanho == 0) return 0;
  const size_t n = texto.size() < tamanho - 1 ? texto.size() : tamanho - 1;
  if (n) std::memcpy(saida, texto.data(), n);
  saida[n] = '\0';
  return static_cast<uint32_t>(n);
}

uint32_t CopiaPadrao(const char* padrao, char* saida, uint32_t tamanho) {
  return CopiaLimitada(saida, tamanho, padrao ? std::string_view(padrao) : std::string_view());
}

// List writer: NUL-separated names ended by an empty string. Invariant: saida[0..usado) holds
// whole names with their NULs and the byte at usado (when in range) is the list's end.
struct Lista {
  char* saida;
  uint32_t tamanho;
  uint32_t usado = 0;
  bool cheia = false;

  bool Acrescenta(std::string_view nome) {
    if (cheia) return false;
    // The name, its NUL and the list's final NUL must fit.
    if (static_cast<uint64_t>(usado) + nome.size() + 2 > tamanho) {
      cheia = true;
      return false;
    }
    std::memcpy(saida + usado, nome.data(), nome.size());
    usado += static_cast<uint32_t>(nome.size());
    saida[usado++] = '\0';
    return true;
  }
};

// Value text after '=' in a line, or false for a line without '='.
bool Chave(std::string_view linha, std::string_view* chave, std::string_view* valor) {
  const size_t igual = linha.find('=');
  if (igual == std::string_view::npos) return false;
  *chave = AparaEspacos(linha.substr(0, igual));
  if (valor) *valor = linha.substr(igual + 1);
  return true;
}

// Parses the value as in atoi, saturated to 32 bits.
int32_t ValorInteiro(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool negativo = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negativo = v[i++] == '-';
  int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    if (n > static_cast<int64_t>(INT32_MAX) + 1) n = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negativo) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  return static_cast<int32_t>(n);
}

// Opens for reading and looks up section, subsection (when given) and key; the value is
// copied trimmed into saida. True when found.
bool LeValor(const char* secao, const char* sub, const char* chave, char* saida,
             uint32_t tamanho, const char* caminho) {
  KS_File* arquivo = nullptr;
  if (KS_IniOpenRead(&arquivo, caminho) != KS_OK) return false;
  bool achou = KS_IniFindSection(&arquivo, secao) == 1 &&
               (!sub || KS_IniFindSubsection(&arquivo, sub) == 1) &&
               KS_IniFindKey(&arquivo, chave, saida, tamanho) == 1;
  KS_IniClose(&arquivo);
  if (achou) {
    const std::string_view v = AparaEspacos(saida);
    std::memmove(saida, v.data(), v.size());
    saida[v.size()] = '\0';
  }
  return achou;
}

int32_t LeInteiro(const char* secao, const char* sub, const char* chave, int32_t padrao,
                  const char* caminho) {
  if (!secao || !chave) return padrao;
  char valor[Fmt::kTamBufferLinha];
  if (!LeValor(secao, sub, chave, valor, sizeof valor, caminho) || valor[0] == '\0') return padrao;
  return ValorInteiro(valor);
}

uint32_t LeTexto(const char* secao, const char* sub, const char* chave, const char* padrao,
                 char* saida, uint32_t tamanho, const char* caminho) {
  if (!saida || tamanho == 0) return 0;
  if (!secao) {
    std::memset(saida, 0, tamanho);
    return KS_IniListSections(saida, tamanho, caminho);
  }
  if (!chave) {
    KS_File* arquivo = nullptr;
    if (KS_IniOpenRead(&arquivo, caminho) != KS_OK) return CopiaPadrao(padrao, saida, tamanho);
    if (KS_IniFindSection(&arquivo, secao) != 1 ||
        (sub && KS_IniFindSubsection(&arquivo, sub) != 1)) {
      KS_IniClose(&arquivo);
      return CopiaPadrao(padrao, saida, tamanho);
    }
    return KS_IniListKeys(&arquivo, saida, tamanho);
  }
  if (!LeValor(secao, sub, chave, saida, tamanho, caminho)) return CopiaPadrao(padrao, saida, tamanho);
  return static_cast<uint32_t>(std::strlen(saida));
}

}  // namespace

// ---- Profile wrappers --------------------------------------------------------------------------

int32_t LeIniInt(const char* secao, const char* chave, int32_t padrao, const char* caminho) {
  return plat::ProfileGetInt(secao, chave, padrao, caminho);
}

uint32_t LeIniString(const char* secao, const char* chave, const char* padrao, char* saida,
                     uint32_t tamanho, const char* caminho) {
  return plat::ProfileGetString(secao, chave, padrao, saida, tamanho, caminho);
}

int GravaIniString(const char* secao, const char* chave, const char* valor, const char* caminho) {
  if (!secao) return 0;
  plat::ProfileWriteString(secao, chave, valor, caminho);  // the own writer decides the result
  return KS_IniWriteString(secao, chave, valor, caminho);
}

int GravaIniInt(const char* secao, const char* chave, int32_t valor, const char* caminho) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%d", valor);
  return GravaIniString(secao, chave, texto, caminho);
}

// ---- Opening -----------------------------------------------------------------------------------

KS_ErrorCode KS_IniOpenRetry(KS_File** saida, const char* caminho, uint32_t flags, uint32_t share) {
  if (!saida || !caminho) return KS_EINVAL;
  KS_FileAttr* attr = nullptr;
  KS_ErrorCode rc = KS_FileAttrCreate(&attr);
  if (rc != KS_OK) return rc;
  KS_FileAttrSetShare(&attr, share);
  for (int tentativa = 0;; ++tentativa) {
    rc = KS_FileOpen(saida, caminho, flags, &attr);
    if (rc != KS_EACCES || tentativa == Fmt::kTentativasAbertura) break;
    KS_Sleep(Fmt::kPausaAberturaMs);
  }
  KS_FileAttrDestroy(&attr);
  return rc;
}

KS_ErrorCode KS_IniOpenRead(KS_File** saida, const char* caminho) {
  return KS_IniOpenRetry(saida, caminho, Fmt::kFlagsLeitura, Fmt::kShareLeitura);
}

KS_ErrorCode KS_IniOpenWrite(KS_File** saida, const char* caminho) {
  return KS_IniOpenRetry(saida, caminho, Fmt::kFlagsEscrita, Fmt::kShareEscrita);
}

KS_ErrorCode KS_IniClose(KS_File** arquivo) {
  if (!arquivo || !*arquivo) return KS_EINVAL;
  const KS_ErrorCode rc = KS_FileClose(arquivo);
  *arquivo = nullptr;
  return rc;
}

int KS_IniFileExists(const char* caminho) { return caminho ? KS_FileExists(caminho) : 0; }

// ---- Helpers -------------------------------------------------------------------------------------

char* KS_TrimLine(char* linha) {
  if (!linha) return linha;
  linha[std::strcspn(linha, "\r\n")] = '\0';
  const std::string_view t = AparaEspacos(linha);
  std::memmove(linha, t.data(), t.size());
  linha[t.size()] = '\0';
  return linha;
}

int KS_IniParseRange(const char* texto, size_t length, const char** baixo, size_t* tamBaixo,
                     const char** alto, size_t* tamAlto) {
  if (!texto) return 0;
  const std::string_view t(texto, length);
  const size_t traco = t.find('-');
  if (traco == std::string_view::npos) return 0;
  const std::string_view b = t.substr(0, traco);
  const std::string_view a = t.substr(traco + 1);
  if (b.size() > Fmt::kMaxSecao || a.size() > Fmt::kMaxSecao) return 0;
  if (baixo) *baixo = b.data();
  if (tamBaixo) *tamBaixo = b.size();
  if (alto) *alto = a.data();
  if (tamAlto) *tamAlto = a.size();
  return 1;
}

// ---- Line-level lookups ----------------------------------------------------------------------

int KS_IniFindSection(KS_File** arquivo, const char* nome) {
  if (!nome || std::strlen(nome) > Fmt::kMaxSecao) return 0;
  const std::string_view alvo(nome);
  char linha[Fmt::kTamBufferLinha];
  while (LeLinha(arquivo, linha)) {
    const std::string_view l(linha);
    if (l.size() == alvo.size() + 2 && l.front() == '[' && l.back() == ']' &&
        IgualSemCaixa(l.substr(1, alvo.size()), alvo)) {
      return 1;
    }
  }
  return 0;
}

int KS_IniFindSubsection(KS_File** arquivo, const char* valor) {
  if (!valor || std::strlen(valor) > Fmt::kMaxSecao) return 0;
  const std::string_view v(valor);
  char linha[Fmt::kTamBufferLinha];
  while (LeLinha(arquivo, linha)) {
    const std::string_view l(linha);
    if (l.empty()) continue;
    if (l.front() == '[') return 0;
    // A brace line without its closing brace opens nothing.
    if (l.front() != '{' || l.size() < 2 || l.back() != '}') continue;
    const std::string_view dentro = l.substr(1, l.size() - 2);
    if (IgualSemCaixa(dentro, v)) return 1;
    const char* baixo = nullptr;
    const char* alto = nullptr;
    size_t nb = 0;
    size_t na = 0;
    if (KS_IniParseRange(dentro.data(), dentro.size(), &baixo, &nb, &alto, &na) &&
        ComparaSemCaixa({baixo, nb}, v) <= 0 && ComparaSemCaixa(v, {alto, na}) <= 0) {
      return 1;
    }
  }
  return 0;
}

int KS_IniFindKey(KS_File** arquivo, const char* chave, char* saida, uint32_t tamanho) {
  if (!chave) return 0;
  const std::string_view alvo(chave);
  char linha[Fmt::kTamBufferLinha];
  while (LeLinha(arquivo, linha)) {
    const std::string_view l(linha);
    if (!l.empty() && (l.front() == '[' || l.front() == '{')) return 0;
    std::string_view k;
    std::string_view v;
    if (!Chave(l, &k, &v) || !IgualSemCaixa(k, alvo)) continue;
    CopiaLimitada(saida, tamanho, v);
    return 1;
  }
  return 0;
}

uint32_t KS_IniListSections(char* saida, uint32_t tamanho, const char* caminho) {
  if (!saida || tamanho == 0) return 0;
  std::memset(saida, 0, tamanho);
  KS_File* arquivo = nullptr;
  if (KS_IniOpenRead(&arquivo, caminho) != KS_OK) return 0;
  Lista lista{saida, tamanho};
  char linha[Fmt::kTamBufferLinha];
  while (LeLinha(&arquivo, linha)) {
    const std::string_view l(linha);
    if (l.empty() || l.front() != '[') continue;
    const std::string_view nome = l.substr(1, l.find(']') == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : l.find(']') - 1);
    if (!lista.Acrescenta(nome)) break;
  }
  KS_IniClose(&arquivo);
  return lista.usado;
}

uint32_t KS_IniListKeys(KS_File** arquivo, char* saida, uint32_t tamanho) {
  if (!saida || tamanho == 0) {
    KS_IniClose(arquivo);
    return 0;
  }
  std::memset(saida, 0, tamanho);
  Lista lista{saida, tamanho};
  char linha[Fmt::kTamBufferLinha];
  while (arquivo && *arquivo && LeLinha(arquivo, linha)) {
    const std::string_view l(linha);
    if (!l.empty() && l.front() == '[') break;
    std::string_view k;
    if (l.empty() || l.front() == ';' || !Chave(l, &k, nullptr)) continue;
    if (!lista.Acrescenta(l.substr(0, l.find('=')))) break;
  }
  KS_IniClose(arquivo);
  return lista.usado;
}

// ---- Readers ----------------------------------------------------------------------------------

int32_t KS_IniReadInt(const char* secao, const char* chave, int32_t padrao, const char* caminho) {
  return LeInteiro(secao, nullptr, chave, padrao, caminho);
}

int32_t KS_IniReadIntSub(const char* secao, const char* sub, const char* chave, int32_t padrao,
                         const char* caminho) {
  return sub ? LeInteiro(secao, sub, chave, padrao, caminho) : padrao;
}

uint32_t KS_IniReadString(const char* secao, const char* chave, const char* padrao, char* saida,
                          uint32_t tamanho, const char* caminho) {
  return LeTexto(secao, nullptr, chave, padrao, saida, tamanho, caminho);
}

uint32_t KS_IniReadStringSub(const char* secao, const char* sub, const char* chave,
                             const char* padrao, char* saida, uint32_t tamanho,
                             const char* caminho) {
  if (!secao || !sub) return CopiaPadrao(padrao, saida, tamanho);
  return LeTexto(secao, sub, chave, padrao, saida, tamanho, caminho);
}

uint32_t KS_IniReadStringNoSection(const char* chave, const char* padrao, char* saida,
                                   uint32_t tamanho, const char* caminho) {
  if (!saida || tamanho == 0) return 0;
  KS_File* arquivo = nullptr;
  if (!chave || KS_IniOpenRead(&arquivo, caminho) != KS_OK) return CopiaPadrao(padrao, saida, tamanho);
  const bool achou = KS_IniFindKey(&arquivo, chave, saida, tamanho) == 1;
  KS_IniClose(&arquivo);
  if (!achou) return CopiaPadrao(padrao, saida, tamanho);
  const std::string_view v = AparaEspacos(saida);
  std::memmove(saida, v.data(), v.size());
  saida[v.size()] = '\0';
  return static_cast<uint32_t>(v.size());
}

// ---- Whole-file writers ------------------------------------------------------------------------
// Set a key, delete a key or a section, and the in-place rewrite they end with. The file is
// held open for writing (others may only delete it) from the read to the rewrite, so no
// other writer interleaves.

namespace {

using std::string_view;


// A growing byte buffer in library heap blocks, which are wiped when freed: INI files hold
// key material (the working key), so no copy is left behind in freed memory.
class Texto {
 public:
  Texto() = default;
  Texto(const Texto&) = delete;
  Texto& operator=(const Texto&) = delete;
  ~Texto() { KS_Free(dados_); }

  bool Reserva(size_t capacidade) {
    if (capacidade <= capacidade_) return true;
    if (capacidade > kMaxCapacidade) return false;
    auto* novo = static_cast<char*>(KS_Malloc(static_cast<uint32_t>(capacidade)));
    if (!novo) return false;
    if (tamanho_) std::memcpy(novo, dados_, tamanho_);
    KS_Free(dados_);
    dados_ = novo;
    capacidade_ = capacidade;
    return true;
  }
  bool Acrescenta(string_view s) {
    if (tamanho_ + s.size() > capacidade_ &&
        !Reserva(tamanho_ + s.size() < 2 * capacidade_ ? 2 * capacidade_ : tamanho_ + s.size() + 64)) {
      return false;
    }
    if (!s.empty()) std::memcpy(dados_ + tamanho_, s.data(), s.size());
    tamanho_ += s.size();
    return true;
  }
  char* dados() { return dados_; }
  size_t tamanho() const { return tamanho_; }
  void DefineTamanho(size_t n) { tamanho_ = n; }
  string_view Vista() const { return {dados_, tamanho_}; }

 private:
  // Four times the file cap: room for any image the writers build.
  static constexpr size_t kMaxCapacidade = 4 * static_cast<size_t>(Fmt::kMaxArquivo);
  char* dados_ = nullptr;
  size_t tamanho_ = 0;
  size_t capacidade_ = 0;
};



bool TemQuebra(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Walks an image line by line. A line ends with a run of CRs and an optional LF, or an LF.
class Linhas {
 public:
  explicit Linhas(string_view img) : img_(img) {}
  // The next line's text (without its line end) and the whole of it (with it).
  bool Proxima(string_view* texto, string_view* bruta) {
    if (pos_ >= img_.size()) return false;
    size_t fim = pos_;
    while (fim < img_.size() && img_[fim] != '\r' && img_[fim] != '\n') ++fim;
    size_t depois = fim;
    while (depois < img_.size() && img_[depois] == '\r') ++depois;
    if (depois < img_.size() && img_[depois] == '\n') ++depois;
    *texto = img_.substr(pos_, fim - pos_);
    if (bruta) *bruta = img_.substr(pos_, depois - pos_);
    pos_ = depois;
    return true;
  }

 private:
  string_view img_;
  size_t pos_ = 0;
};

// The line end a rewrite uses: CR LF when the image's first line end is CR, else LF.
string_view FimDeLinha(string_view img) {
  const size_t i = img.find_first_of("\r\n");
  return i != string_view::npos && img[i] == '\r' ? "\r\n" : "\n";
}

// The trimmed key of a key line, or false for a line without '='.
bool ChaveDaLinha(string_view t, string_view* chave) {
  const size_t igual = t.find('=');
  if (igual == string_view::npos) return false;
  *chave = AparaEspacos(t.substr(0, igual));
  return true;
}

// An open file and its content, read whole. The file stays open (held for writing) until
// the object goes.
// Writers take turns with the platform's profile writer (this process and others) under the
// folder lock, held from before the read until after the replacement, so no write between
// them is lost; the rewrite replaces the file whole, so a reader never sees half of it.
class ArquivoIni {
 public:
  ~ArquivoIni() {
    if (arquivo_) KS_IniClose(&arquivo_);
    plat::FolderLockRelease(pasta_);
  }
  // Opens for writing (with retry) and reads the file, refusing one that with `acrescimo`
  // more bytes would pass the size cap.
  bool Carrega(const char* caminho, size_t acrescimo) {
    pasta_ = plat::FolderLockAcquire(caminho);
    if (!pasta_) return false;
    caminho_ = caminho;
    if (KS_IniOpenWrite(&arquivo_, caminho) != KS_OK) return false;
    int64_t tamanho = 0;
    if (KS_FileGetSize(&arquivo_, &tamanho) != KS_OK || tamanho < 0 ||
        tamanho + static_cast<int64_t>(acrescimo) > Fmt::kMaxArquivo) {
      return false;
    }
    const auto n = static_cast<size_t>(tamanho);
    if (!imagem_.Reserva(n + 1)) return false;
    size_t lidos = 0;
    while (lidos < n) {
      uint32_t count = 0;
      if (KS_FileRead(&arquivo_, &count, imagem_.dados() + lidos,
                      static_cast<uint32_t>(n - lidos)) != KS_OK || count == 0) {
        return false;
      }
      lidos += count;
    }
    imagem_.DefineTamanho(lidos);
    return true;
  }
  string_view Imagem() const { return imagem_.Vista(); }
  bool Regrava(string_view texto) {
    return plat::FileReplaceLocked(caminho_, texto.data(), texto.size());
  }

 private:
  plat::FolderLock* pasta_ = nullptr;
  const char* caminho_ = nullptr;
  KS_File* arquivo_ = nullptr;
  Texto imagem_;
};

// Lays trimmed lines out in the dialect as they come: no leading empty lines, headers in
// column 0, other lines indented by two spaces, one empty line kept before a '[' or '{' line
// that followed at least one, every line ended with the file's line end.
class Formatador {
 public:
  Formatador(Texto* out, string_view fim) : out_(out), fim_(fim) {}
  void Linha(string_view l) {
    if (l.empty()) {
      vazia_ = !primeira_;
      return;
    }
    if (vazia_ && (l.front() == '[' || l.front() == '{')) Poe(fim_);
    vazia_ = false;
    Escreve(l);
  }
  // A line added at the end of a section: the empty lines that closed it stay pending for
  // the header that follows.
  void LinhaNoFimDaSecao(string_view l) { Escreve(l); }
  bool ok() const { return ok_; }

 private:
  void Poe(string_view s) { ok_ = ok_ && out_->Acrescenta(s); }
  void Escreve(string_view l) {
    if (l.front() != '[') Poe(Fmt::kRecuo);
    Poe(l);
    Poe(fim_);
    primeira_ = false;
  }
  Texto* out_;
  string_view fim_;
  bool primeira_ = true;
  bool vazia_ = false;
  bool ok_ = true;
};

// "key=value" into linha; false when the line, indented as written, would not fit the
// readers' line buffer.
bool MontaLinhaChave(string_view chave, const char* valor, Texto* linha) {
  const string_view v(valor);
  if (std::strlen(Fmt::kRecuo) + chave.size() + 1 + v.size() > Fmt::kMaxLinha) return false;
  return linha->Acrescenta(chave) && linha->Acrescenta("=") && linha->Acrescenta(v);
}

// A key the dialect can hold on a line of its own.
bool ChaveValida(const char* chave) {
  const string_view k = AparaEspacos(chave);
  return !k.empty() && !TemQuebra(chave) && k.find('=') == string_view::npos &&
         k.front() != '[' && k.front() != '{' && k.front() != ';';
}

}  // namespace


KS_ErrorCode KS_IniRewrite(KS_File** arquivo, const char* texto, size_t length) {
  if (!arquivo || !*arquivo || (!texto && length) || length > UINT32_MAX) return KS_EINVAL;
  int64_t antigo = 0;
  KS_ErrorCode rc = KS_FileSeek(arquivo, &antigo, 0, 2);
  if (rc != KS_OK) return rc;
  uint32_t count = 0;
  const auto n = static_cast<uint32_t>(length);
  // Grow the file first, so a full disk fails before any old content is overwritten.
  if (static_cast<int64_t>(n) > antigo) {
    const auto extra = static_cast<uint32_t>(n - antigo);
    rc = KS_FileWrite(arquivo, &count, texto + antigo, extra);
    if (rc == KS_OK && count != extra) rc = KS_ENOSPC;
    if (rc != KS_OK) return rc;
  }
  rc = KS_FileSeek(arquivo, nullptr, 0, 0);
  if (rc != KS_OK) return rc;
  rc = KS_FileWrite(arquivo, &count, texto, n);
  if (rc == KS_OK && count != n) rc = KS_ENOSPC;
  if (rc != KS_OK) return rc;
  return KS_FileTruncate(arquivo, n);
}

int KS_IniWriteString(const char* secao, const char* chave, const char* valor, const char* caminho) {
  if (!chave || !valor) return KS_IniDelete(secao, chave, caminho);
  if (!secao || !caminho) return 0;
  if (std::strlen(secao) > Fmt::kMaxSecao || TemQuebra(secao) || TemQuebra(valor) ||
      !ChaveValida(chave)) {
    return 0;
  }
  Texto cabecalho;
  Texto linhaChave;
  if (!cabecalho.Acrescenta("[") || !cabecalho.Acrescenta(secao) || !cabecalho.Acrescenta("]") ||
      !MontaLinhaChave(AparaEspacos(chave), valor, &linhaChave)) {
    return 0;
  }
  const size_t acrescimo = std::strlen(secao) + 4 + std::strlen(chave) + 2 + std::strlen(valor) + 2;
  ArquivoIni arquivo;
  if (!arquivo.Carrega(caminho, acrescimo)) return 0;
  string_view img = arquivo.Imagem();
  const bool comValor = valor[0] != '\0';

  Texto out;
  if (!out.Reserva(img.size() + acrescimo + 64)) return 0;
  // A UTF-8 byte-order mark stays where it is, ahead of the layout: the profile reader skips
  // it, so the line after it is the file's first line (a header there must stay a header).
  if (img.starts_with(kBomUtf8)) {
    img.remove_prefix(kBomUtf8.size());
    if (!out.Acrescenta(kBomUtf8)) return 0;
  }
  Formatador f(&out, FimDeLinha(img));
  Texto trocada;  // the replaced key line, when there is one
  bool naSecao = false;
  bool achouSecao = false;
  bool feito = false;
  Linhas linhas(img);
  for (string_view texto; linhas.Proxima(&texto, nullptr);) {
    const string_view t = AparaEspacos(texto);
    string_view k;
    if (feito) {
      f.Linha(t);
    } else if (IgualSemCaixa(t, cabecalho.Vista())) {
      naSecao = achouSecao = true;
      f.Linha(t);
    } else if (!t.empty() && t.front() == '[') {
      if (naSecao && comValor) {
        f.LinhaNoFimDaSecao(linhaChave.Vista());
        feito = true;
      }
      naSecao = false;
      f.Linha(t);
    } else if (naSecao && ChaveDaLinha(t, &k) && IgualSemCaixa(k, AparaEspacos(chave))) {
      // The key text stays as written (blanks before '=' too); the old value goes.
      if (!MontaLinhaChave(t.substr(0, t.find('=')), valor, &trocada)) return 0;
      f.Linha(trocada.Vista());
      feito = true;
    } else {
      f.Linha(t);
    }
  }
  if (!feito && comValor) {
    if (!achouSecao) f.Linha(cabecalho.Vista());
    f.Linha(linhaChave.Vista());
  }
  if (!f.ok()) return 0;
  return arquivo.Regrava(out.Vista()) ? 1 : 0;
}

int KS_IniWriteInt(const char* secao, const char* chave, int32_t valor, const char* caminho) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%d", valor);
  return KS_IniWriteString(secao, chave, texto, caminho);
}

int KS_IniDelete(const char* secao, const char* chave, const char* caminho) {
  if (!secao || !secao[0] || !caminho) return 0;
  Texto cabecalho;
  if (!cabecalho.Acrescenta("[") || !cabecalho.Acrescenta(secao) || !cabecalho.Acrescenta("]")) return 0;
  ArquivoIni arquivo;
  if (!arquivo.Carrega(caminho, 0)) return 0;
  const string_view img = arquivo.Imagem();

  Texto out;
  if (!out.Reserva(img.size() + 1)) return 0;
  bool achou = false;
  bool naSecao = false;
  bool apagou = false;
  Linhas linhas(img);
  string_view texto;
  string_view bruta;
  while (linhas.Proxima(&texto, &bruta)) {
    const string_view t = AparaEspacos(texto);
    const bool cabecalhoQualquer = !t.empty() && t.front() == '[';
    bool copia = true;
    if (!achou) {
      achou = naSecao = IgualSemCaixa(t, cabecalho.Vista());
      copia = !(achou && !chave);
    } else if (cabecalhoQualquer) {
      naSecao = false;
    } else if (naSecao) {
      string_view k;
      if (!chave) {
        copia = false;
      } else if (!apagou && ChaveDaLinha(t, &k) && IgualSemCaixa(k, AparaEspacos(chave))) {
        copia = false;
        apagou = true;
      }
    }
    if (copia) out.Acrescenta(bruta);
  }
  if (!achou) return 1;

  // Leading LFs go; each LF LF pair becomes one LF unless a '[' or '{' line follows. Only
  // LFs are looked at, so a CR LF file keeps its empty lines.
  char* d = out.dados();
  size_t w = 0;
  size_t i = 0;
  const size_t n = out.tamanho();
  while (i < n && d[i] == '\n') ++i;
  for (; i < n; ++i) {
    if (d[i] == '\n' && i + 1 < n && d[i + 1] == '\n' &&
        !(i + 2 < n && (d[i + 2] == '[' || d[i + 2] == '{'))) {
      continue;  // drop the first of the pair
    }
    d[w++] = d[i];
  }
  std::memset(d + w, 0, n - w);
  out.DefineTamanho(w);
  return arquivo.Regrava(out.Vista()) ? 1 : 0;
}

int KS_IniWriteStringNoSection(const char* chave, const char* valor, const char* caminho) {
  if (!chave || !valor || !caminho || TemQuebra(valor) || !ChaveValida(chave)) return 0;
  Texto linhaChave;
  if (!MontaLinhaChave(AparaEspacos(chave), valor, &linhaChave)) return 0;
  const size_t acrescimo = std::strlen(chave) + 2 + std::strlen(valor) + 2;
  ArquivoIni arquivo;
  if (!arquivo.Carrega(caminho, acrescimo)) return 0;
  const string_view img = arquivo.Imagem();

  Texto out;
  if (!out.Reserva(img.size() + acrescimo + 64)) return 0;
  Formatador f(&out, FimDeLinha(img));
  Texto trocada;
  bool feito = false;
  Linhas linhas(img);
  for (string_view texto; linhas.Proxima(&texto, nullptr);) {
    const string_view t = AparaEspacos(texto);
    string_view k;
    if (!feito && ChaveDaLinha(t, &k) && IgualSemCaixa(k, AparaEspacos(chave))) {
      if (!MontaLinhaChave(t.substr(0, t.find('=')), valor, &trocada)) return 0;
      f.Linha(trocada.Vista());
      feito = true;
    } else {
      f.Linha(t);
    }
  }
  if (!feito) f.Linha(linhaChave.Vista());
  if (!f.ok()) return 0;
  return arquivo.Regrava(out.Vista()) ? 1 : 0;
}
