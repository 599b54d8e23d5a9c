// Files, processes, backups and the unit's text logs.
#include <cstdio>
#include <cstring>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/programs.h"

namespace Lib {

using kskap_util::ArquivoExiste;
using kskap_util::AusenteOuRegular;
using kskap_util::IgualSemCaixa;
using kskap_util::PastaExiste;

bool FlagCnf = false;
int PrimeiraVezCNF = 0;

namespace {

std::string DataHora(const plat::SystemTime& t, const char* formato) {
  char texto[64];
  std::snprintf(texto, sizeof texto, formato, t.day, t.month, t.year, t.hour, t.minute, t.second);
  return texto;
}

// "DD/MM/YYYY hh:mm:ss", written out here rather than taken from the host's locale settings.
std::string AgoraTexto() { return DataHora(plat::LocalNow(), "%02u/%02u/%04u %02u:%02u:%02u"); }

// Appends text to a file, creating it with cabecalho first when it did not exist. Never opens a
// FIFO or a device (it could block the caller for ever).
bool AcrescentaLinhas(const std::string& arquivo, const std::string& cabecalho, const std::string& linha) {
  if (!AusenteOuRegular(arquivo)) return false;
  plat::File* f = plat::FileOpen(arquivo.c_str(), plat::kAccessWrite, plat::kShareRead | plat::kShareWrite,
                                 plat::Creation::OpenAlways, 0);
  if (!f) return false;
  const bool novo = plat::GetLastError() != plat::kErrAlreadyExists;
  std::string texto = novo ? cabecalho + "\r\n" : std::string();
  texto += linha + "\r\n";
  uint32_t escritos = 0;
  const bool ok = plat::FileSeek(f, 0, 2, nullptr) &&
                  plat::FileWrite(f, texto.data(), static_cast<uint32_t>(texto.size()), &escritos) &&
                  escritos == texto.size();
  plat::FileClose(f);
  return ok;
}

void Lista(const std::string& pasta, const std::string& mascaraNome, bool recursivo,
           std::vector<std::string>& lista) {
  plat::FindData d{};
  if (plat::Find* busca = plat::FindFirst((pasta + mascaraNome).c_str(), &d)) {
    do {
      if (!(d.attributes & plat::kAttrDirectory)) lista.push_back(pasta + d.name);
    } while (plat::FindNext(busca, &d));
    plat::FindClose(busca);
  }
  if (!recursivo) return;
  plat::Find* busca = plat::FindFirst((pasta + "*").c_str(), &d);
  if (!busca) return;
  do {
    const std::string nome = d.name;
    const std::string sub = pasta + nome;
    // A link to a folder is not descended: it may lead back up the tree.
    if ((d.attributes & plat::kAttrDirectory) && nome != "." && nome != ".." && !plat::IsSymbolicLink(sub.c_str())) {
      Lista(sub + "\\", mascaraNome, true, lista);
    }
  } while (plat::FindNext(busca, &d));
  plat::FindClose(busca);
}

}  // namespace

bool ExcluirArquivo(const std::string& Arquivo) {
  plat::FileDelete(Arquivo.c_str());
  // Windows would schedule the deletion for the next start; there is no such thing here, so a
  // file that could not be deleted now is reported as still there.
  return plat::FileAttributes(Arquivo.c_str()) == plat::kInvalidAttributes;
}

int64_t TamanhoArquivo(const std::string& Arquivo) {
  plat::StatInfo st{};
  if (plat::Stat(Arquivo.c_str(), &st) != 0 || !st.isFile) return 0;
  return static_cast<int64_t>(st.size);
}

plat::SystemTime DataDeCriacao(const std::string& Arquivo) {
  plat::FindData d{};
  plat::Find* busca = plat::FindFirst(Arquivo.c_str(), &d);
  if (!busca) return plat::SystemTime{};
  plat::FindClose(busca);
  return plat::ToSystemTime(d.createdNs, false);
}

bool CopyFile(const std::string& Origem, const std::string& Destino) {
  if (!ArquivoExiste(Origem) || !AusenteOuRegular(Destino)) return false;
  return plat::FileCopy(Origem.c_str(), Destino.c_str(), false);
}

void ListaArquivos(const std::string& Mascara, bool Recursivo, std::vector<std::string>& Lista_) {
  const size_t barra = Mascara.find_last_of("\\/");
  const std::string pasta = barra == std::string::npos ? std::string() : Mascara.substr(0, barra + 1);
  const std::string nome = barra == std::string::npos ? Mascara : Mascara.substr(barra + 1);
  Lista(pasta, nome, Recursivo, Lista_);
}

int VerificaArquivos(const std::vector<std::string>& Arquivos) {
  for (size_t i = 0; i < Arquivos.size(); ++i) {
    if (!ArquivoExiste(Arquivos[i])) return static_cast<int>(i);
  }
  return -1;
}

bool CompactaINI(const std::string& Arquivo, const std::string& Valor) {
  if (!ArquivoExiste(Arquivo)) return false;
  std::vector<std::string> secoes;
  if (!kskap_util::ListaPerfil("", Arquivo, secoes)) return false;
  bool ok = true;
  for (const std::string& secao : secoes) {
    std::vector<std::string> chaves;
    if (!kskap_util::ListaPerfil(secao, Arquivo, chaves)) return false;
    for (const std::string& chave : chaves) {
      const std::string v = kskap_util::LePerfil(secao, chave, "", Arquivo);
      if (v.empty() || v == Valor) ok = plat::ProfileWriteString(secao.c_str(), chave.c_str(), nullptr, Arquivo.c_str()) && ok;
    }
  }
  return ok;
}

bool FileExec(const std::string& Comando, bool /*Oculto*/, bool Esperar, bool AguardarFim) {
  // A Linux process has no window of its own to hide, and no "idle for input" state to wait
  // for: Oculto changes nothing and Esperar alone returns once the process has started.
  int status = 0;
  int pid = 0;
  return plat::StartProcess(Comando, Esperar && AguardarFim, &status, &pid);
}

bool FileKill(const std::string& Exe) {
  const std::string caminho = plat::ResolvePath(Exe);
  bool ok = false;
  for (const plat::RunningProcess& p : plat::ListProcesses()) {
    if (IgualSemCaixa(p.name, Exe) || IgualSemCaixa(p.path, Exe) || IgualSemCaixa(p.path, caminho)) {
      ok = plat::KillProcess(p.pid);
    }
  }
  return ok;
}

bool DllKill(const std::string& Modulo) {
  // A library the loader keeps (loaded with "no delete", or needed by another one) never goes:
  // the releases stop after a bound instead of going round for ever.
  constexpr int kMaxLiberacoes = 256;
  bool carregado = false;
  plat::UnloadLibrary(Modulo, kMaxLiberacoes, &carregado);
  return carregado;
}

void Delay(int Ms) {
  const int64_t fim = plat::MonotonicMs() + Ms;
  while (plat::MonotonicMs() < fim) plat::SleepMs(5);
}

void BackUp(const std::string& Raiz) {
  const std::string origem = Raiz + "\\config\\comunic.cnf";
  if (!ArquivoExiste(origem)) return;
  if (!FlagCnf && PrimeiraVezCNF != 1) {
    const std::string pasta = Raiz + "\\Backup\\";
    const plat::SystemTime agora = plat::LocalNow();
    if (PastaExiste(pasta)) {
      // Backups made before the day seven days ago go (the time of day does not count).
      const plat::SystemTime limite = plat::ToSystemTime(plat::NowNs() - int64_t{7} * 86400 * 1000000000, false);
      const auto dia = [](const plat::SystemTime& t) { return t.year * 10000 + t.month * 100 + t.day; };
      std::vector<std::string> antigos;
      ListaArquivos(pasta + "comunic.cnf.*", false, antigos);
      for (const std::string& arquivo : antigos) {
        if (dia(DataDeCriacao(arquivo)) < dia(limite)) plat::FileDelete(arquivo.c_str());
      }
    } else {
      kskap_util::CriaPastas(pasta);
    }
    // The name is formatted here, never through the host's date settings.
    const std::string copia = pasta + "comunic.cnf";
    char carimbo[40];
    std::snprintf(carimbo, sizeof carimbo, "%04u%02u%02u%02u%02u%02u", agora.year, agora.month, agora.day,
                  agora.hour, agora.minute, agora.second);
    // A copy that could not take its dated name (one of this second exists already) or that
    // was cut short goes: no undated copy is left in the folder.
    const bool copiou = CopyFile(origem, copia);
    if (!copiou || !plat::FileMove(copia.c_str(), (copia + "." + carimbo).c_str())) {
      if (ArquivoExiste(copia)) plat::FileDelete(copia.c_str());
    }
    PrimeiraVezCNF = 1;
  }
  FlagCnf = false;
}

bool LogMsg(const std::string& Arquivo, const std::string& Mensagem, bool ComData) {
  const std::string agora = AgoraTexto();
  return AcrescentaLinhas(Arquivo, agora + " - LogMsg() - Inicializaliza\xC3\xA7\xC3\xA3o...",
                          (ComData ? agora + " - " : std::string()) + Mensagem);
}

bool Debug(const std::string& Mensagem) { return AcrescentaLinhas(".\\debug.log", "Debug()", Mensagem); }

}  // namespace Lib
