// Log search across days and companies.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "basico/files.h"
#include "basico/memtext.h"
#include "platform/clock.h"
#include "txlog/interno.h"
#include "txlog/log.h"

namespace {

constexpr char kEmpresaUnica[] = "00000000";

// A file still to visit. Pushed at the head as found and taken from the head, so files are
// visited in the reverse order of discovery.
struct ArquivoProcura {
  int ultimoSlot;  // whole records in the file minus one
  char empresa[9];
  ArquivoProcura* proximo;
};

}  // namespace

// Invariant: arquivo.principal is open exactly while a file is being walked; slotAtual is
// the next slot to read, ultimoSlot the highest slot of that file.
struct ProcuraLog {
  ArquivoLogAberto arquivo;
  int paraTras;
  int slotAtual;
  int ultimoSlot;
  char empresa[9];
  char data[9];  // YYYYMMDD
  ArquivoProcura* lista;
};

namespace {

bool Digitos(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The search's date: the MMDD in the current year, or last year when its month is later
// than this one.
bool DataDaProcura(const char* mmdd, char* data) {
  if (!mmdd || KS_StrNLen(mmdd, 4) != 4 || !Digitos(mmdd, 4)) return false;
  const std::time_t agora = plat::TimeNow();
  std::tm tm{};
  if (!KS_LocalTime(&agora, &tm)) return false;
  const int mes = (mmdd[0] - '0') * 10 + (mmdd[1] - '0');
  const int ano = tm.tm_year + 1900 - (mes > tm.tm_mon + 1 ? 1 : 0);
  std::snprintf(data, 9, "%04u%.4s", static_cast<unsigned>(ano) % 10000u, mmdd);
  return DataValida(data);
}

int PrimeiroSlot(const ProcuraLog& p) {
  const ConfigLog& c = g_configLog;
  if (p.paraTras) return p.ultimoSlot;
  return c.habilitaOffsetNsu && c.offsetNsu > 0 ? c.offsetNsu : 1;
}

int MenorSlot() {
  const ConfigLog& c = g_configLog;
  return c.habilitaOffsetNsu && c.offsetNsu > 1 ? c.offsetNsu : 1;
}

// Highest whole-record slot of an open file (0 when it holds only its header), or -1.
int UltimoSlotAberto(KS_File** f) {
  int64_t tamanho = 0;
  if (KS_FileGetSize(f, &tamanho) != KS_OK) return -1;
  const int64_t inteiros = tamanho / g_configLog.tamRegistro;
  if (inteiros <= 1) return 0;
  return inteiros - 1 > kMaiorSlotLog ? kMaiorSlotLog : static_cast<int>(inteiros - 1);
}

void FechaArquivo(ProcuraLog& p) {
  if (p.arquivo.principal) KS_FileClose(&p.arquivo.principal);
  if (p.arquivo.secundario) KS_FileClose(&p.arquivo.secundario);
  p.arquivo = ArquivoLogAberto{};
}

// Closes the current file and opens the next listed one that still opens; false when none.
bool ProximoArquivo(ProcuraLog& p) {
  FechaArquivo(p);
  while (p.lista) {
    ArquivoProcura* e = p.lista;
    p.lista = e->proximo;
    ArquivoLogAberto aberto{};
    const int rc = AbreArquivoLog(e->empresa, p.data, 0, &aberto);
    const int ultimo = e->ultimoSlot;
    KS_Free(e);
    if (rc < 0) continue;
    p.arquivo = aberto;
    p.ultimoSlot = ultimo;
    p.slotAtual = PrimeiroSlot(p);
    return true;
  }
  return false;
}

// Accepted name of a day's file: at least 4 characters, '.' fourth from the end, and the
// defined extension (any case), or for "dat" an extension whose value is the network.
bool NomeAceito(const char* nome) {
  const size_t n = std::strlen(nome);
  if (n < 4 || nome[n - 4] != '.') return false;
  const char* ext = nome + n - 3;
  const ConfigLog& c = g_configLog;
  if (KS_StrICmp(ext, c.extensao) == 0) return true;
  return KS_StrICmp(c.extensao, "dat") == 0 && Digitos(ext, 3) && KS_AToIN(ext, 3) == c.rede;
}

// With a secondary file defined, a day's file counts only beside its "EXT_MMDD.<ext>".
bool TemSecundario(const char* pasta, int mmdd) {
  const ConfigLog& c = g_configLog;
  if (c.tamSecundario <= 0) return true;
  char caminho[kTamCaminhoLog];
  const int n = std::snprintf(caminho, sizeof caminho, "%s/EXT_%04d.%s", pasta, mmdd, c.extensaoSecundaria);
  return n > 0 && static_cast<size_t>(n) < sizeof caminho && KS_FileExists(caminho);
}

// Looks for the day's file in a folder; true and its last slot when one is accepted.
// The first accepted name is taken: a file with only its header skips the folder.
bool ArquivoDoDia(const char* pasta, int mmdd, int* ultimoSlot) {
  KS_Dir* dir = nullptr;
  if (KS_DirOpen(&dir, pasta) != KS_OK) return false;
  char padrao[32];
  std::snprintf(padrao, sizeof padrao, "LOG_%04d.???", mmdd);
  bool achou = false;
  if (KS_DirSetPattern(&dir, KS_DIR_MATCH | KS_DIR_NOCASE, padrao) == KS_OK) {
    KS_FileInfo info{};
    while (KS_DirRead(&dir) == KS_OK) {
      if (KS_DirEntryInfo(&dir, &info, KS_FINFO_NAME | KS_FINFO_SIZE | KS_FINFO_TYPE) != KS_OK) continue;
      if (info.type != KS_FTYPE_FILE || !NomeAceito(info.name)) continue;
      const uint64_t inteiros = info.size / static_cast<uint64_t>(g_configLog.tamRegistro);
      if (inteiros > 1 && TemSecundario(pasta, mmdd)) {
        achou = true;
        *ultimoSlot = inteiros - 1 > kMaiorSlotLog ? kMaiorSlotLog : static_cast<int>(inteiros - 1);
      }
      break;
    }
  }
  KS_DirClose(&dir);
  return achou;
}

bool Empilha(ProcuraLog& p, const char* empresa, int ultimoSlot) {
  auto* e = static_cast<ArquivoProcura*>(KS_Malloc(sizeof(ArquivoProcura)));
  if (!e) return false;
  e->ultimoSlot = ultimoSlot;
  std::snprintf(e->empresa, sizeof e->empresa, "%.8s", empresa);
  e->proximo = p.lista;
  p.lista = e;
  return true;
}

// Lists the day's files of every company (or the shared file).
int EscolheArquivosDoDia(ProcuraLog& p) {
  const ConfigLog& c = g_configLog;
  const int mmdd = KS_AToIN(p.data + 4, 4);
  int ultimo = 0;
  if ((c.tipoLog == 3 || c.tipoLog == 4) && std::strncmp(p.data, c.dataInicio, 8) >= 0) {
    char raiz[kTamCaminhoLog];
    const int n = std::snprintf(raiz, sizeof raiz, "%s/empresas", c.pathLogs);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof raiz) return kLogSemArquivoProcura;
    KS_Dir* dir = nullptr;
    if (KS_DirOpen(&dir, raiz) == KS_OK) {
      KS_FileInfo info{};
      while (KS_DirRead(&dir) == KS_OK) {
        if (KS_DirEntryInfo(&dir, &info, KS_FINFO_NAME | KS_FINFO_TYPE) != KS_OK) continue;
        if (info.type != KS_FTYPE_DIR || std::strlen(info.name) != 8) continue;
        char pasta[kTamCaminhoLog];
        const int m = std::snprintf(pasta, sizeof pasta, "%s/%s", raiz, info.name);
        if (m <= 0 || static_cast<size_t>(m) >= sizeof pasta) continue;
        if (ArquivoDoDia(pasta, mmdd, &ultimo) && !Empilha(p, info.name, ultimo)) {
          KS_DirClose(&dir);
          return kLogSemMemoriaProcura;
        }
      }
      KS_DirClose(&dir);
    }
  } else if (ArquivoDoDia(c.pathLogs, mmdd, &ultimo) && !Empilha(p, kEmpresaUnica, ultimo)) {
    return kLogSemMemoriaProcura;
  }
  return p.lista ? 0 : kLogSemArquivoProcura;
}

void Libera(ProcuraLog* p) {
  FechaArquivo(*p);
  while (p->lista) {
    ArquivoProcura* e = p->lista;
    p->lista = e->proximo;
    KS_Free(e);
  }
  KS_Free(p);
}

// A search of the day in data ("YYYYMMDD"; null for a bad day).
int IniciaProcuraDoDia(ProcuraLog** procura, const char* empresa, const char* data, int paraTras) {
  if (!procura) return kLogNaoEncontrado;
  *procura = nullptr;
  if (g_configLog.tamRegistro == 0) return kLogNaoDefinidoProcura;
  auto* p = static_cast<ProcuraLog*>(KS_Malloc(sizeof(ProcuraLog)));
  if (!p) return kLogSemMemoriaProcura;
  p->paraTras = paraTras;
  int rc = data ? 0 : kLogNaoEncontrado;
  if (data) std::snprintf(p->data, sizeof p->data, "%.8s", data);
  char codigo[9];
  if (rc == 0 && !empresa) {
    rc = EscolheArquivosDoDia(*p);
  } else if (rc == 0 && !EmpresaDoArquivo(empresa, codigo)) {
    rc = kLogNaoEncontrado;  // a code that names no folder: no file was opened
  } else if (rc == 0) {
    rc = AbreArquivoLog(codigo, p->data, 0, &p->arquivo);
    if (rc >= 0) {
      rc = 0;
      p->ultimoSlot = UltimoSlotAberto(&p->arquivo.principal);
      if (p->ultimoSlot < 0) rc = kLogErroLeitura;
      p->slotAtual = PrimeiroSlot(*p);
      std::snprintf(p->empresa, sizeof p->empresa, "%.8s", empresa);
    }
  }
  if (rc != 0) {
    Libera(p);
    return rc;
  }
  *procura = p;
  return 0;
}

}  // namespace

int IniciaProcuraRegistroLog(ProcuraLog** procura, const char* empresa, const char* mmdd,
                             int paraTras) {
  char data[9];
  return IniciaProcuraDoDia(procura, empresa, DataDaProcura(mmdd, data) ? data : nullptr, paraTras);
}

int IniciaProcuraRegistroLogDia(ProcuraLog** procura, const char* empresa, const char* data,
                                int paraTras) {
  const bool valida = data && KS_StrNLen(data, 8) == 8 && Digitos(data, 8) && DataValida(data);
  return IniciaProcuraDoDia(procura, empresa, valida ? data : nullptr, paraTras);
}

bool FaltaPastaEmpresaLog(const char* empresa, const char* mmdd) {
  const ConfigLog& c = g_configLog;
  char data[9];
  if ((c.tipoLog != 3 && c.tipoLog != 4) || !DataDaProcura(mmdd, data) ||
      std::strncmp(data, c.dataInicio, 8) < 0) {
    return false;  // that day's log is not kept per company
  }
  char codigo[9];
  if (!EmpresaDoArquivo(empresa, codigo)) return true;
  char pasta[kTamCaminhoLog];
  const int n = std::snprintf(pasta, sizeof pasta, "%s/empresas/%s", c.pathLogs, codigo);
  return n > 0 && static_cast<size_t>(n) < sizeof pasta && !KS_FileExists(pasta);
}

int LeProcuraRegistroLog(ProcuraLog* p, void* principal, void* secundario) {
  if (!p || !principal) return kProcuraFalha;
  if (!p->arquivo.principal) {
    if (!p->lista) return kProcuraFalha;
    if (!ProximoArquivo(*p)) return kProcuraFim;
  }
  for (;;) {
    const bool fora = p->paraTras ? p->slotAtual < MenorSlot() : p->slotAtual > p->ultimoSlot;
    if (!fora) break;
    if (!ProximoArquivo(*p)) return kProcuraFim;
  }
  const int slot = p->slotAtual;
  p->slotAtual += p->paraTras ? -1 : 1;
  const ConfigLog& c = g_configLog;
  auto* buf = static_cast<uint8_t*>(principal);
  const int64_t pos = static_cast<int64_t>(slot) * c.tamRegistro;
  if (LePrincipal(&p->arquivo.principal, pos, buf) != 0) return kProcuraFalha;
  if (secundario && p->arquivo.secundario && c.temComplemento(buf) != 0) {
    int64_t posSecundario = 0;
    if (PosicaoSecundaria(&p->arquivo.secundario, buf, p->data, &posSecundario) != 0 ||
        LeSecundario(&p->arquivo.secundario, posSecundario, static_cast<uint8_t*>(secundario)) != 0) {
      return kProcuraFalha;
    }
  }
  return kProcuraLido;
}

int RegravaProcuraRegistroLog(ProcuraLog* p, void* principal, void* secundario) {
  if (!p || !principal || !p->arquivo.principal) return 1;
  const int slot = p->slotAtual + (p->paraTras ? 1 : -1);
  // Only a slot this search has read: never the header, never past the file's last slot.
  if (slot < 1 || slot > p->ultimoSlot) return 1;
  const ConfigLog& c = g_configLog;
  auto* buf = static_cast<uint8_t*>(principal);
  auto* sec = p->arquivo.secundario ? static_cast<uint8_t*>(secundario) : nullptr;
  int64_t posSecundario = 0;
  // The secondary record goes to its link slot, which must already be in the file.
  if (sec && PosicaoSecundaria(&p->arquivo.secundario, buf, p->data, &posSecundario) != 0) return 1;
  const int64_t pos = static_cast<int64_t>(slot) * c.tamRegistro;
  if (EscrevePrincipal(&p->arquivo.principal, pos, buf) != KS_OK) return 1;
  if (sec && EscreveSecundario(&p->arquivo.secundario, posSecundario, sec) != KS_OK) return 1;
  char nsu[7];
  const int dia = KS_AToIN(p->data + 6, 2);
  if (MontaNsu(nsu, slot, dia) != 0) return 0;  // written; the mirror needs an NSU
  EspelhaGravado(1, p->data, p->empresa, nsu, buf, sec);
  return 0;
}

int FimProcuraRegistroLog(ProcuraLog** procura) {
  if (!procura || !*procura) return 0;
  Libera(*procura);
  *procura = nullptr;
  return 0;
}
