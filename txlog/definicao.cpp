// Log definition, file naming and creation, the NSU and its day.
#include <sys/types.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

#include "basico/files.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "txlog/interno.h"
#include "txlog/log.h"

ConfigLog g_configLog{};
KS_Mutex* g_travaLog = nullptr;
int g_gravacaoDuravel = 1;

namespace {

constexpr char kConfLog[] = "/zorev/config/ConfLog.ini";
constexpr char kGeral001[] = "/zorev/config/Geral.001";
constexpr char kZorevCfg[] = "/zorev/config/zorevcfg.ini";
constexpr char kEmpresaUnica[] = "00000000";
constexpr int kTamBlocoZeros = 32768;
constexpr int kMaxTamEmbaralhado = 20;

bool EhDigito(char c) { return c >= '0' && c <= '9'; }

bool Digitos(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!EhDigito(s[i])) return false;
  }
  return true;
}

int Numero(const char* s, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool Bissexto(int a) { return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0; }

int DiasDoMes(int mes, int ano) {
  static constexpr int kDias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mes == 2 && Bissexto(ano) ? 29 : kDias[mes - 1];
}

// "YYYYMMDD" and a NUL into out (9 bytes).
void EscreveData(char* out, int ano, int mes, int dia) {
  std::snprintf(out, 9, "%04u%02u%02u", static_cast<unsigned>(ano) % 10000u,
                static_cast<unsigned>(mes) % 100u, static_cast<unsigned>(dia) % 100u);
}

bool Hoje(std::tm* tm) {
  const std::time_t agora = plat::TimeNow();
  return KS_LocalTime(&agora, tm) != nullptr;
}

bool g_somenteLeitura = false;  // DefineLogSomenteLeitura

// The definition's monitor messages: the writer's, never a reader's.
void Anuncia(const char* texto) {
  if (!g_somenteLeitura) GravaMsgMonitor(texto);
}

void Monitor(const char* formato, int valor) {
  char texto[64];
  std::snprintf(texto, sizeof texto, formato, valor);
  Anuncia(texto);
}

// Step 5 of the definition: the mode and the section it came from.
int LeTipoLog(int rede, char* secao, size_t tamSecao) {
  std::snprintf(secao, tamSecao, "LogRede_%03d", rede);
  int tipo = LeIniInt(secao, "TipoLog", -1, kConfLog);
  g_configLog.tipoLogBase = 1;
  if (tipo == -1) {
    std::snprintf(secao, tamSecao, "Log");
    tipo = LeIniInt("Log", "TipoLog", -1, kConfLog);
    g_configLog.tipoLogBase = tipo != -1 ? tipo : LeIniInt("Log", "TipoLog", 1, kGeral001);
    if (tipo == -1 && (g_configLog.tipoLogBase == 1 || g_configLog.tipoLogBase == 2)) {
      tipo = g_configLog.tipoLogBase;
    }
  }
  return tipo;
}

bool AnunciaTipoLog(int tipo) {
  switch (tipo) {
    case 1: return true;
    case 2: Anuncia("Log por rede"); return true;
    case 3: Anuncia("Log por empresa"); return true;
    case 4: Anuncia("Log por empresa/rede"); return true;
    default: Anuncia("TipoLog invalido"); return false;
  }
}

void LeHorarioGmt() {
  g_configLog.permiteHorarioGmt = LeIniInt("HorarioGMT", "PermiteHorarioGMT", 0, kZorevCfg);
  g_configLog.offsetGmt = 0;
  if (!g_configLog.permiteHorarioGmt) return;
  const int fuso = LeIniInt("HorarioGMT", "TimeZone", 0, kZorevCfg);
  if (fuso < -12 || fuso > 12) {
    Monitor("TimeZone errado= %d", fuso);
    g_configLog.permiteHorarioGmt = 0;
    return;
  }
  Monitor("TimeZone= %d", fuso);
  g_configLog.offsetGmt = fuso * 3600;
}

int ComparaData(const char* a, const char* b) { return std::strncmp(a, b, 8); }

bool ExtensaoDat(const char* ext) { return KS_StrICmp(ext, "dat") == 0; }

// "<root>[/empresas/<company>]/LOG_MMDD." into caminho; the length, 0 when it does not fit.
size_t MontaPrefixo(char* caminho, const char* empresa, const char* data, int* modoUsado,
                    int cria) {
  const ConfigLog& c = g_configLog;
  if (cria) KS_MkDir(c.pathLogs, 1);  // a missing root must not lose the day's records
  int n;
  if ((c.tipoLog == 3 || c.tipoLog == 4) && ComparaData(data, c.dataInicio) >= 0) {
    n = std::snprintf(caminho, kTamCaminhoLog, "%s/empresas/%.8s", c.pathLogs, empresa);
    if (n <= 0 || static_cast<size_t>(n) >= kTamCaminhoLog) return 0;
    if (cria) KS_MkDir(caminho, 1);  // an existing folder is fine
    *modoUsado = c.tipoLog;
  } else {
    n = std::snprintf(caminho, kTamCaminhoLog, "%s", c.pathLogs);
    *modoUsado = c.tipoLogBase;
  }
  const int m = std::snprintf(caminho + n, kTamCaminhoLog - static_cast<size_t>(n),
                              "/LOG_%.4s.", data + 4);
  if (m <= 0 || static_cast<size_t>(n + m) >= kTamCaminhoLog) return 0;
  return static_cast<size_t>(n + m);
}

}  // namespace

KS_ErrorCode AbreArquivoExistente(const char* caminho, KS_File** out) {
  KS_FileAttr* attr = nullptr;
  KS_ErrorCode rc = KS_FileAttrCreate(&attr);
  if (rc != KS_OK) return rc;
  KS_FileAttrSetAccessHint(&attr, KS_HINT_RANDOM);
  rc = KS_FileOpen(out, caminho, KS_FOPEN_READWRITE | KS_FOPEN_OPEN_EXISTING, &attr);
  KS_FileAttrDestroy(&attr);
  return rc;
}

KS_ErrorCode EscreveTudo(KS_File** f, const void* dados, uint32_t n) {
  uint32_t feito = 0;
  KS_ErrorCode rc = KS_FileWrite(f, &feito, dados, n);
  if (rc == KS_OK && feito != n) rc = KS_EIO;
  return rc;
}

// ---- Definition ------------------------------------------------------------------------------

namespace {

// "~<pid>_LOG_..." or "~<pid>_EXT_...": a file that ConstroiArquivoLog of process pid was
// still building; 0 for any other name (anyone may name files here: a number that is no pid
// as ConstroiArquivoLog writes it is not ours).
int PidDoTemporario(const char* nome) {
  if (nome[0] != '~' || !EhDigito(nome[1]) || nome[1] == '0') return 0;
  const char* digitos = nome + 1;
  pid_t pid = 0;
  const auto [fim, erro] = std::from_chars(digitos, digitos + std::strlen(digitos), pid);
  if (erro != std::errc() || *fim != '_') return 0;
  const char* resto = fim + 1;
  return std::strncmp(resto, "LOG_", 4) == 0 || std::strncmp(resto, "EXT_", 4) == 0 ? pid : 0;
}

// Removes the files a process killed while building a day's file left in the folder (a day's
// file with an NSU offset makes each one megabytes). Those of live processes stay.
void RemoveTemporariosMortos(const char* pasta) {
  KS_Dir* dir = nullptr;
  if (KS_DirOpen(&dir, pasta) != KS_OK) return;
  if (KS_DirSetPattern(&dir, KS_DIR_MATCH, "~*") == KS_OK) {
    KS_FileInfo info{};
    while (KS_DirRead(&dir) == KS_OK) {
      if (KS_DirEntryInfo(&dir, &info, KS_FINFO_NAME | KS_FINFO_TYPE) != KS_OK || info.type != KS_FTYPE_FILE) {
        continue;
      }
      const int pid = PidDoTemporario(info.name);
      if (pid <= 0 || pid == KS_GetPid() || plat::ProcessAlive(pid)) continue;
      char caminho[kTamCaminhoLog];
      const int n = std::snprintf(caminho, sizeof caminho, "%s/%s", pasta, info.name);
      if (n > 0 && static_cast<size_t>(n) < sizeof caminho) KS_FileDelete(caminho);
    }
  }
  KS_DirClose(&dir);
}

// The log's folders: the root and every company's folder under "empresas".
void LimpaTemporarios(const char* raiz) {
  RemoveTemporariosMortos(raiz);
  char empresas[kTamCaminhoLog];
  const int n = std::snprintf(empresas, sizeof empresas, "%s/empresas", raiz);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof empresas) return;
  KS_Dir* dir = nullptr;
  if (KS_DirOpen(&dir, empresas) != KS_OK) return;
  KS_FileInfo info{};
  while (KS_DirRead(&dir) == KS_OK) {
    if (KS_DirEntryInfo(&dir, &info, KS_FINFO_NAME | KS_FINFO_TYPE) != KS_OK || info.type != KS_FTYPE_DIR ||
        std::strlen(info.name) != 8) {
      continue;
    }
    char pasta[kTamCaminhoLog];
    const int m = std::snprintf(pasta, sizeof pasta, "%s/%s", empresas, info.name);
    if (m > 0 && static_cast<size_t>(m) < sizeof pasta) RemoveTemporariosMortos(pasta);
  }
  KS_DirClose(&dir);
}

// A scrambled region inside a record of tamanho bytes, its length capped at 20; false when it
// cannot be.
bool RegiaoValida(int offset, int* tam, int tamanho) {
  if (offset < 0 || *tam < 0) return false;
  if (*tam > kMaxTamEmbaralhado) *tam = kMaxTamEmbaralhado;
  return offset + *tam <= tamanho;
}

}  // namespace

int DefineLog(const char* extensao, int tamRegistro, const char* extensaoSecundaria,
              int tamSecundario, int offsetLigacao, TemComplementoLog temComplemento, int rede,
              int offsetEmbaralhado, int tamEmbaralhado, int offsetEmbaralhadoSecundario,
              int tamEmbaralhadoSecundario) {
  if (!g_travaLog && KS_MutexCreate(&g_travaLog, nullptr) != KS_OK) return 1;
  ConfigLog c{};
  c.tipoLog = 1;
  c.tipoLogBase = 1;
  g_configLog = c;  // not defined until the end

  const int comparaRegistro = LeIniInt("Geral", "ComparaRegistroGravado", 0, kConfLog);
  LeHorarioGmt();

  char secao[32];
  const int tipo = LeTipoLog(rede, secao, sizeof secao);
  char path[sizeof c.pathLogs];
  LeIniString("Log", "PathLogsZorev", "/zorev/log", path, sizeof path, kConfLog);
  if (!AnunciaTipoLog(tipo)) return 1;

  char dataInicio[32] = "";
  if (tipo == 3 || tipo == 4) {
    LeIniString(secao, "DataInicio", "", dataInicio, sizeof dataInicio, kConfLog);
    if (ValidaDataInicio(dataInicio) != 0) {
      Anuncia("Data config log invalida");
      return 1;
    }
    char empresas[kTamCaminhoLog];
    std::snprintf(empresas, sizeof empresas, "%s/empresas", path);
    if (!g_somenteLeitura) KS_MkDir(empresas, 0);
  }

  const int habilitaOffset = LeIniInt("Log", "HabilitaOffsetNsu", 0, kConfLog);
  const int offsetNsu = habilitaOffset ? LeIniInt("Log", "OffsetNsu", 15000, kConfLog) : 0;
  if (offsetNsu < 0 || offsetNsu >= kMaiorSlotLog) {
    Monitor("OffsetNsu invalido= %d", offsetNsu);
    return 1;
  }

  // The header must fit in slot 0 of every file, and each region inside its record.
  if (!extensao || std::strlen(extensao) > 3) return 1;
  if (tamRegistro < static_cast<int>(sizeof(CabecalhoLog))) return 1;
  if (!RegiaoValida(offsetEmbaralhado, &tamEmbaralhado, tamRegistro)) return 1;
  if (extensaoSecundaria && extensaoSecundaria[0]) {
    if (offsetLigacao < 0 || std::strlen(extensaoSecundaria) > 3 ||
        tamSecundario < static_cast<int>(sizeof(CabecalhoLog)) || offsetLigacao > tamRegistro - 4 ||
        !temComplemento ||
        !RegiaoValida(offsetEmbaralhadoSecundario, &tamEmbaralhadoSecundario, tamSecundario)) {
      return 1;
    }
    std::snprintf(c.extensaoSecundaria, sizeof c.extensaoSecundaria, "%s", extensaoSecundaria);
    c.tamSecundario = tamSecundario;
    c.offsetLigacao = offsetLigacao;
    c.temComplemento = temComplemento;
    c.offsetEmbaralhadoSecundario = offsetEmbaralhadoSecundario;
    c.tamEmbaralhadoSecundario = tamEmbaralhadoSecundario;
  }

  std::snprintf(c.extensao, sizeof c.extensao, "%s", extensao);
  c.rede = rede;
  c.offsetEmbaralhado = offsetEmbaralhado;
  c.tamEmbaralhado = tamEmbaralhado;
  c.tipoLog = tipo;
  c.tipoLogBase = g_configLog.tipoLogBase;
  std::snprintf(c.pathLogs, sizeof c.pathLogs, "%s", path);
  std::snprintf(c.dataInicio, sizeof c.dataInicio, "%.8s", dataInicio);
  c.habilitaOffsetNsu = habilitaOffset;
  c.offsetNsu = offsetNsu;
  c.comparaRegistroGravado = comparaRegistro;
  c.permiteHorarioGmt = g_configLog.permiteHorarioGmt;
  c.offsetGmt = g_configLog.offsetGmt;
  c.tamRegistro = tamRegistro;
  g_configLog = c;
  if (!g_somenteLeitura) LimpaTemporarios(c.pathLogs);
  return 0;
}

int DefineLogBasico(const char* extensao, int tamRegistro, const char* extensaoSecundaria,
                    int tamSecundario, int offsetLigacao, TemComplementoLog temComplemento,
                    int rede) {
  return DefineLog(extensao, tamRegistro, extensaoSecundaria, tamSecundario, offsetLigacao,
                   temComplemento, rede, 0, 0, 0, 0);
}

void HabilitaEspelhoComplemento(int tamanho) {
  if (g_travaLog) KS_MutexLock(&g_travaLog);
  ConfigLog& c = g_configLog;
  c.espelhaComplemento = tamanho > 0 && c.tamSecundario > 0;
  c.tamEspelhoComplemento = c.espelhaComplemento ? (tamanho < c.tamSecundario ? tamanho : c.tamSecundario) : 0;
  if (g_travaLog) KS_MutexUnlock(&g_travaLog);
}

void EncerraLog() {
  if (g_travaLog) KS_MutexLock(&g_travaLog);
  FechaArquivosAbertos();
  g_configLog = ConfigLog{};
  g_configLog.tipoLog = 1;
  g_configLog.tipoLogBase = 1;
  if (g_travaLog) KS_MutexUnlock(&g_travaLog);
}

void DefineGravacaoDuravelLog(int ligada) { g_gravacaoDuravel = ligada ? 1 : 0; }

void DefineLogSomenteLeitura(int ligado) { g_somenteLeitura = ligado != 0; }

int TipoLogDefinido() { return g_configLog.tipoLog; }
int TipoLogBase() { return g_configLog.tipoLogBase; }

int ValidaDataInicio(char* texto) {
  if (!texto || std::strlen(texto) != 8 || !Digitos(texto, 8)) return 1;
  const int dia = Numero(texto, 2);
  const int mes = Numero(texto + 2, 2);
  const int ano = Numero(texto + 4, 4);
  if (dia < 1 || dia > 31 || mes < 1 || mes > 12 || ano < 2002) return 1;
  EscreveData(texto, ano, mes, dia);
  return 0;
}

// ---- NSU and dates -----------------------------------------------------------------------------

int MontaNsu(char* destino, int slot, int dia) {
  if (slot < 0 || slot > kMaiorSlotLog || dia < 1 || dia > 31) return 1;
  const int k = slot / 10000;
  const int codigo = k <= 2 ? dia + 31 * k : 91 + k;
  std::snprintf(destino, 7, "%02u%04u", static_cast<unsigned>(codigo),
                static_cast<unsigned>(slot % 10000));
  return 0;
}

int LeNsu(const char* nsu) {
  if (!nsu || KS_StrNLen(nsu, 6) != 6 || !Digitos(nsu, 6)) return -1;
  const int c = Numero(nsu, 2);
  const int k = c <= 31 ? 0 : c <= 62 ? 1 : c <= 93 ? 2 : c - 91;
  return k * 10000 + Numero(nsu + 2, 4);
}

int DataPeloNsu(char* destino, const char* nsu) {
  std::tm hoje{};
  if (!Hoje(&hoje)) return 1;
  int ano = hoje.tm_year + 1900;
  int mes = hoje.tm_mon + 1;
  int dia = hoje.tm_mday;
  if (nsu) {
    if (KS_StrNLen(nsu, 6) != 6 || !Digitos(nsu, 6)) return 1;
    const int c = Numero(nsu, 2);
    if (c < 1 || c > 93) return 1;
    const int d = (c - 1) % 31 + 1;
    if (d > dia) {
      if (--mes == 0) {
        mes = 12;
        --ano;
      }
    }
    dia = d;
  }
  EscreveData(destino, ano, mes, dia);
  return 0;
}

void CompletaAnoData(char* destino, const char* mmdd, const std::tm* tm) {
  std::tm agora{};
  if (!tm) {
    Hoje(&agora);
    tm = &agora;
  }
  const int m = Numero(mmdd, 2);
  const int mesAtual = tm->tm_mon + 1;
  int ano = tm->tm_year + 1900;
  if (mesAtual == 12 && m == 1) {
    ++ano;
  } else if (m > mesAtual) {
    --ano;
  }
  EscreveData(destino, ano, Numero(mmdd, 2), Numero(mmdd + 2, 2));
}

bool DataValida(const char* data) {
  if (!data || KS_StrNLen(data, 8) != 8 || !Digitos(data, 8)) return false;
  const int ano = Numero(data, 4);
  const int mes = Numero(data + 4, 2);
  const int dia = Numero(data + 6, 2);
  return mes >= 1 && mes <= 12 && dia >= 1 && dia <= DiasDoMes(mes, ano);
}

namespace {

// Day of month an NSU was made on (1..31), or 0 for a day code above 93.
int DiaDoNsu(const char* nsu) {
  const int c = Numero(nsu, 2);
  return c >= 1 && c <= 93 ? (c - 1) % 31 + 1 : 0;
}

// The date of an MMDD in the year that puts it nearest today: a record of the 20th read on
// the 19th, after the clock stepped back, is the 20th just gone, wherever the month ends.
bool DataDaMmddProxima(const char* mmdd, char* data) {
  using namespace std::chrono;
  std::tm hoje{};
  if (!Hoje(&hoje)) return false;
  const int anoAtual = hoje.tm_year + 1900;
  const sys_days dia{year_month_day{year{anoAtual}, month{static_cast<unsigned>(hoje.tm_mon + 1)},
                                    day{static_cast<unsigned>(hoje.tm_mday)}}};
  const int mes = Numero(mmdd, 2);
  const int diaMes = Numero(mmdd + 2, 2);
  int melhor = 0;
  days distancia = days::max();
  for (int ano = anoAtual - 1; ano <= anoAtual + 1; ++ano) {
    const year_month_day candidato{year{ano}, month{static_cast<unsigned>(mes)}, day{static_cast<unsigned>(diaMes)}};
    if (!candidato.ok()) continue;
    const days k = sys_days{candidato} - dia;
    const days absoluta = k < days{0} ? -k : k;
    if (absoluta < distancia) {
      melhor = ano;
      distancia = absoluta;
    }
  }
  if (melhor == 0) return false;
  EscreveData(data, melhor, mes, diaMes);
  return true;
}

}  // namespace

bool DataDoArquivo(const char* nsu, const char* mmdd, char* data) {
  if (LeNsu(nsu) < 0) return false;
  // A caller that knows the transaction's date names its file, when the date agrees with the
  // NSU's day: reckoned from today, the NSU alone would send the read of a record written
  // before the clock stepped back across midnight to the same day of last month.
  const bool mmddValida = mmdd && KS_StrNLen(mmdd, 4) == 4 && Digitos(mmdd, 4);
  if (mmddValida && DiaDoNsu(nsu) == Numero(mmdd + 2, 2) && DataDaMmddProxima(mmdd, data)) return true;
  if (DataPeloNsu(data, nsu) != 0) {
    const int c = Numero(nsu, 2);
    if (c <= 93 || !mmdd || KS_StrNLen(mmdd, 4) != 4 || !Digitos(mmdd, 4)) return false;
    CompletaAnoData(data, mmdd, nullptr);
  }
  return DataValida(data);
}

bool EmpresaDoArquivo(const char* empresa, char* out) {
  if (g_configLog.tipoLog != 3 && g_configLog.tipoLog != 4) {
    std::memcpy(out, kEmpresaUnica, 9);
    return true;
  }
  if (!empresa) return false;
  const size_t n = KS_StrNLen(empresa, 8);
  if (n == 0) return false;
  bool soPontos = true;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(empresa[i]);
    if (c <= ' ' || c >= 0x7F || std::strchr("/\\:*?\"<>|", c)) return false;
    soPontos = soPontos && c == '.';
  }
  if (soPontos) return false;
  std::memcpy(out, empresa, n);
  out[n] = '\0';
  return true;
}

void CompactaBcd(uint8_t* destino, const char* digitos, int count) {
  auto nibble = [](char c) -> uint8_t {
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return static_cast<uint8_t>(c & 0x0F);
  };
  for (int i = 0; i < count; i += 2) {
    const uint8_t alto = nibble(digitos[i]);
    const uint8_t baixo = i + 1 < count ? nibble(digitos[i + 1]) : 0x0F;
    destino[i / 2] = static_cast<uint8_t>(alto << 4 | baixo);
  }
}

// ---- Files ---------------------------------------------------------------------------------------

void MontaCabecalhoLog(CabecalhoLog* cab, const char* data) {
  *cab = CabecalhoLog{};
  std::memcpy(cab->data, data + 6, 2);
  cab->data[2] = '/';
  std::memcpy(cab->data + 3, data + 4, 2);
  cab->data[5] = '/';
  std::memcpy(cab->data + 6, data + 2, 2);
  std::memcpy(cab->versao, "0200", 4);
}

KS_ErrorCode ConstroiArquivoLog(const char* caminho, const std::function<KS_ErrorCode(KS_File**)>& escreve) {
  // Built under a name of this process and renamed into place (never replacing), so another
  // process never opens a file without its header and padding. A name of a dead process is
  // removed when the log is defined.
  char temp[kTamCaminhoLog + 32];
  const char* barra = std::strrchr(caminho, '/');
  const int dir = barra ? static_cast<int>(barra - caminho + 1) : 0;
  const int n = std::snprintf(temp, sizeof temp, "%.*s~%d_%s", dir, caminho, KS_GetPid(),
                              caminho + dir);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof temp) return KS_ENAMETOOLONG;
  if (KS_FileExists(caminho)) return KS_EEXIST;

  KS_File* f = nullptr;
  KS_ErrorCode rc = KS_FileOpen(&f, temp, KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr);
  if (rc != KS_OK) return rc;
  rc = escreve(&f);
  if (rc == KS_OK) rc = KS_FileFlush(&f);
  const KS_ErrorCode fecha = KS_FileClose(&f);
  if (rc == KS_OK) rc = fecha;
  if (rc == KS_OK) rc = KS_Rename(temp, caminho);
  if (rc != KS_OK) {
    KS_FileDelete(temp);
    return rc;
  }
  return SincronizaPastaLog(caminho);
}

KS_ErrorCode SincronizaPastaLog(const char* caminho) {
  // The name must survive a power loss before any record in the file is reported written,
  // or the day's NSUs could be handed out again.
  const char* barra = std::strrchr(caminho, '/');
  const int dir = barra ? static_cast<int>(barra - caminho) : 0;
  char pasta[kTamCaminhoLog + 32];
  std::snprintf(pasta, sizeof pasta, "%.*s", dir > 0 ? dir : 1, barra ? caminho : ".");
  return plat::SyncDir(pasta) ? KS_OK : KS_EIO;
}

namespace {

// The day file's name in its folder, and each of the `pastas` folders above it (the company's
// folder, "empresas", the log's root: folders the log makes on the way to the file) in its own
// parent, so that a power loss cannot take a folder away with the file in it.
KS_ErrorCode SincronizaPastasLog(const char* caminho, int pastas) {
  char pasta[kTamCaminhoLog + 32];
  std::snprintf(pasta, sizeof pasta, "%s", caminho);
  KS_ErrorCode rc = SincronizaPastaLog(pasta);
  for (int i = 0; rc == KS_OK && i < pastas; ++i) {
    char* barra = std::strrchr(pasta, '/');
    if (!barra || barra == pasta) break;  // the top of the path: nothing above it
    *barra = '\0';
    for (size_t n = std::strlen(pasta); n > 1 && pasta[n - 1] == '/'; --n) pasta[n - 1] = '\0';
    rc = SincronizaPastaLog(pasta);
  }
  return rc;
}

}  // namespace

int CriaArquivoLog(const char* caminho, int tamRegistro, const char* data, int comOffset) {
  CabecalhoLog cab{};
  MontaCabecalhoLog(&cab, data);
  const int ultimoSlot = comOffset && g_configLog.habilitaOffsetNsu ? g_configLog.offsetNsu : 0;
  const int64_t tamanho = static_cast<int64_t>(ultimoSlot + 1) * tamRegistro;
  return ConstroiArquivoLog(caminho, [&](KS_File** f) {
    static const uint8_t zeros[kTamBlocoZeros] = {};
    KS_ErrorCode rc = EscreveTudo(f, &cab, sizeof cab);
    for (int64_t feito = sizeof cab; rc == KS_OK && feito < tamanho;) {
      const int64_t resto = tamanho - feito;
      const uint32_t pedaco = static_cast<uint32_t>(resto < kTamBlocoZeros ? resto : kTamBlocoZeros);
      rc = EscreveTudo(f, zeros, pedaco);
      feito += pedaco;
    }
    return rc;
  });
}

bool CaminhoSecundario(const char* principal, char* destino, size_t tam) {
  const ConfigLog& c = g_configLog;
  const char* barra = std::strrchr(principal, '/');
  const size_t nome = barra ? static_cast<size_t>(barra - principal + 1) : 0;
  const char* ponto = std::strrchr(principal + nome, '.');
  if (!ponto || std::strncmp(principal + nome, "LOG", 3) != 0) return false;
  const int n = std::snprintf(destino, tam, "%.*sEXT%.*s.%s", static_cast<int>(nome), principal,
                              static_cast<int>(ponto - (principal + nome) - 3), principal + nome + 3,
                              c.extensaoSecundaria);
  return n > 0 && static_cast<size_t>(n) < tam;
}

int AbreArquivosLog(const char* empresa, const char* data, int cria, ArquivoLogAberto* entrada,
                    char* caminho) {
  const ConfigLog& c = g_configLog;
  int modo = 0;
  const size_t base = MontaPrefixo(caminho, empresa, data, &modo, cria);
  if (base == 0 || base + 4 > kTamCaminhoLog) return -KS_ENAMETOOLONG;
  const bool porRede = ExtensaoDat(c.extensao) && (modo == 2 || modo == 4);

  KS_File* f = nullptr;
  KS_ErrorCode rc = KS_ENOENT;
  for (int tentativa = 0; tentativa < 5; ++tentativa) {
    std::snprintf(caminho + base, kTamCaminhoLog - base, "%s", c.extensao);
    rc = AbreArquivoExistente(caminho, &f);
    if (rc == KS_OK) break;
    if (porRede) {
      std::snprintf(caminho + base, kTamCaminhoLog - base, "%03u",
                    static_cast<unsigned>(c.rede) % 1000);
      rc = AbreArquivoExistente(caminho, &f);
      if (rc == KS_OK) break;
    }
    if (!cria) return -rc;
    const int criado = CriaArquivoLog(caminho, c.tamRegistro, data, 1);
    // In place but its folder not synced: this open fails, the next one syncs it.
    if (criado != KS_OK && criado != KS_EEXIST && KS_FileExists(caminho)) return -criado;
    if (criado != KS_OK && criado != KS_EEXIST) KS_Sleep(1000);
  }
  if (rc != KS_OK) return -rc;

  KS_File* secundario = nullptr;
  if (c.tamSecundario > 0) {
    char caminhoSecundario[kTamCaminhoLog];
    rc = CaminhoSecundario(caminho, caminhoSecundario, sizeof caminhoSecundario) ? KS_OK : KS_ENAMETOOLONG;
    if (rc == KS_OK && AbreArquivoExistente(caminhoSecundario, &secundario) != KS_OK) {
      // A secondary file never takes the NSU offset: its slots follow its own appends.
      const int criado = CriaArquivoLog(caminhoSecundario, c.tamSecundario, data, 0);
      rc = AbreArquivoExistente(caminhoSecundario, &secundario);
      if (rc != KS_OK && criado != KS_OK && criado != KS_EEXIST) rc = criado;
    }
    if (rc != KS_OK) {
      KS_FileClose(&f);
      return -rc;
    }
  }
  // A file found in place may be one whose maker (this process or another) could not sync
  // its folder, or the folders above it: nothing in it counts as written until its name is
  // durable all the way up. The secondary file lies in the same folder. A listing writes
  // nothing, so it has nothing to make durable.
  rc = g_somenteLeitura ? KS_OK : SincronizaPastasLog(caminho, modo >= 3 ? 3 : 1);
  if (rc != KS_OK) {
    KS_FileClose(&f);
    if (secundario) KS_FileClose(&secundario);
    return -rc;
  }

  std::snprintf(entrada->empresa, sizeof entrada->empresa, "%.8s", empresa);
  std::snprintf(entrada->data, sizeof entrada->data, "%.8s", data);
  entrada->principal = f;
  entrada->secundario = secundario;
  return modo;
}

int AbreArquivoLog(const char* empresa, const char* data, int cria, ArquivoLogAberto* entrada) {
  char caminho[kTamCaminhoLog];
  return AbreArquivosLog(empresa, data, cria, entrada, caminho);
}
