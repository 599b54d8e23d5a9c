// The day's transaction log as a crash or a disk leaves it, as a fuzz target: whatever the
// files hold (a torn tail, zeroed blocks, a header that lies, a length that is no multiple
// of the record, records of another day), the module's start reads them inside their bytes.
//
// Input: today's file, yesterday's file, a control part and a names part, cut at the
// separator of sementes.h. Control byte 0: bit 0 no file for today, bit 1 none for yesterday,
// bit 2 an append to today's file at the end; bytes 1 to 8 four slots (u16 LE) read by NSU.
// The names part lays out files that anyone who may write into the log folders could name
// there, in the root folder or a company's: entries of a shape byte, a length byte and that
// many bytes (see NomeEstranho). The definition must leave every one alone but a half-built
// file of a process that is gone: "~<its pid, as written>_LOG_..." or "_EXT_...".
//
// For each input the log is defined afresh over the files (as a start does), both days are
// listed forwards and backwards as lista-log does, the slots are read by NSU, the start-up
// sweep runs over both days to its end, and the main loop's pass sends the undo advices it
// scheduled. Checked: both directions of a listing meet the same records, and no record of
// this network is left waiting for the host after the sweep.
//
// Replayed by log_replay in every build; the libFuzzer target log_fuzz of a clang build with
// ZOREV_FUZZ (see the README, "Fuzzing").
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "basico/memtext.h"
#include "module/contexto.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/fuzz/sementes.h"
#include "module/hostfields.h"
#include "module/kap.h"
#include "module/pendentes.h"
#include "module/varredura.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr uint8_t kSemHoje = 0x01;
constexpr uint8_t kSemOntem = 0x02;
constexpr uint8_t kAnexa = 0x04;
constexpr int kLeiturasPorNsu = 4;
constexpr int64_t kSegundoNs = 1'000'000'000LL;

struct Dia {
  char mmdd[5];
  int dia;
};

Dia DiaDe(long deslocamento) {
  std::tm tm{};
  ObtemDataHora(&tm, deslocamento);
  Dia d{};
  std::snprintf(d.mmdd, sizeof d.mmdd, "%02u%02u", static_cast<unsigned>(tm.tm_mon + 1) % 100u,
                static_cast<unsigned>(tm.tm_mday) % 100u);
  d.dia = tm.tm_mday;
  return d;
}

void GravaArquivo(const std::string& raiz, const Dia& d, const std::string& conteudo) {
  const std::string caminho = raiz + "/zorev/log/LOG_" + d.mmdd + ".kap";
  std::FILE* f = std::fopen(caminho.c_str(), "wb");
  if (!f || std::fwrite(conteudo.data(), 1, conteudo.size(), f) != conteudo.size() || std::fclose(f) != 0) {
    std::abort();
  }
}

// The records of a day's listing, in the order read; nothing when the day has no log.
std::vector<std::string> Lista(const char* mmdd, int paraTras) {
  std::vector<std::string> lidos;
  ProcuraLog* procura = nullptr;
  if (IniciaProcuraRegistroLog(&procura, nullptr, mmdd, paraTras) != 0) {
    if (procura) __builtin_trap();
    return lidos;
  }
  RegistroLog r{};
  while (LeProcuraRegistroLog(procura, &r, nullptr) == kProcuraLido) {
    lidos.emplace_back(reinterpret_cast<const char*>(&r), sizeof r);
  }
  FimProcuraRegistroLog(&procura);
  if (procura) __builtin_trap();
  return lidos;
}

// Forwards and backwards meet the same records in opposite orders.
void ConfereListagem(const char* mmdd) {
  const std::vector<std::string> frente = Lista(mmdd, 0);
  std::vector<std::string> tras = Lista(mmdd, 1);
  std::reverse(tras.begin(), tras.end());
  if (frente != tras) __builtin_trap();
}

// The sweep's thread sleeps on the fake clock: moved on while it waits.
void EsperaVarredura(ContextoModulo& ctx) {
  while (ctx.varredura.fase.load() != kVarreduraTerminada) {
    if (plat::FakeSleepersWaiting() > 0) {
      plat::AdvanceFakeClock(kSegundoNs);
    } else {
      std::this_thread::yield();
    }
  }
}

void ConfereVarrido(const char* mmdd) {
  for (const std::string& s : Lista(mmdd, 0)) {
    RegistroLog r;
    std::memcpy(&r, s.data(), sizeof r);
    if (r.rede == static_cast<uint8_t>(kNumeroRede) && r.estado == kEstadoAguardaHost) __builtin_trap();
  }
}

// A process that has ended: its half-built files are the only names the definition removes.
pid_t PidMorto() {
  static const pid_t morto = [] {
    const pid_t filho = fork();
    if (filho < 0) std::abort();
    if (filho == 0) _exit(0);
    if (waitpid(filho, nullptr, 0) != filho) std::abort();
    return filho;
  }();
  return morto;
}

// A file name from a shape byte and its bytes. Shape bits 0-1: the number after '~' made of
// the bytes as digits, of the bytes as they are (no '/' or NUL), of a run of '9's as long
// as the bytes say, or the dead process's pid plus a multiple of 2^32 (it wraps to the pid
// in a 32-bit sum); bit 2 a '0' before the number; bit 3 no '_' after it; bits 4-5 what
// follows: "LOG_MMDD.kap", "EXT_MMDD.ext", "LOG_" with the bytes, or the bytes alone.
std::string NomeEstranho(uint8_t forma, std::string_view bytes) {
  std::string numero;
  switch (forma & 3) {
    case 0:
      for (char c : bytes) numero += static_cast<char>('0' + static_cast<uint8_t>(c) % 10);
      break;
    case 1:
      numero = bytes;
      break;
    case 2:
      numero.assign(1 + (bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0])) % 64, '9');
      break;
    default:
      numero = std::to_string(static_cast<uint64_t>(PidMorto()) +
                              (bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]) % 8) * (uint64_t{1} << 32));
  }
  std::string nome = "~";
  if (forma & 4) nome += '0';
  nome += numero;
  if (!(forma & 8)) nome += '_';
  switch (forma >> 4 & 3) {
    case 0: nome += "LOG_0101.kap"; break;
    case 1: nome += "EXT_0101.ext"; break;
    case 2: nome += "LOG_" + std::string(bytes); break;
    default: nome += bytes;
  }
  for (char& c : nome) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (nome.size() > 200) nome.resize(200);
  return nome;
}

// Whether the definition may remove the name: a half-built file of a process that is gone,
// its pid written as ConstroiArquivoLog writes it.
bool TemporarioDeMorto(const std::string& nome) {
  size_t i = 1;
  uint64_t pid = 0;
  while (i < nome.size() && nome[i] >= '0' && nome[i] <= '9' && i < 12) pid = pid * 10 + static_cast<uint64_t>(nome[i++] - '0');
  if (i == 1 || nome[1] == '0' || pid > 0x7FFFFFFF || i >= nome.size() || nome[i] != '_') return false;
  const std::string_view resto = std::string_view(nome).substr(i + 1);
  if (resto.substr(0, 4) != "LOG_" && resto.substr(0, 4) != "EXT_") return false;
  return static_cast<int>(pid) != getpid() && !plat::ProcessAlive(static_cast<int>(pid));
}

struct NomePosto {
  std::string caminho;
  bool podeSair;
};

// Lays out the names of the names part (at most 16).
std::vector<NomePosto> PoeNomes(const std::string& raiz, std::string_view nomes) {
  std::vector<NomePosto> postos;
  for (size_t i = 0; i + 2 <= nomes.size() && postos.size() < 16;) {
    const uint8_t forma = static_cast<uint8_t>(nomes[i]);
    const size_t n = std::min<size_t>(static_cast<uint8_t>(nomes[i + 1]), nomes.size() - i - 2);
    const std::string nome = NomeEstranho(forma, nomes.substr(i + 2, n));
    i += 2 + n;
    const std::string pasta = raiz + (forma & 0x40 ? std::string("/zorev/log/empresas/") + fuzz::kEmpresa : "/zorev/log");
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    const std::string caminho = pasta + "/" + nome;
    std::FILE* f = std::fopen(caminho.c_str(), "wb");
    if (!f) continue;  // a name the file system refuses (".", "..")
    std::fputc('x', f);
    if (std::fclose(f) != 0) std::abort();
    postos.push_back({caminho, TemporarioDeMorto(nome)});
  }
  return postos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(true);
  ContextoModulo& ctx = *inst.ctx;
  const std::vector<std::string> partes = fuzz::Partes(data, size, 4);
  const std::string& controle = partes[2];
  const uint8_t bits = fuzz::Byte(controle, 0);
  const Dia hoje = DiaDe(0);
  const Dia ontem = DiaDe(-86400);

  EncerraLog();
  std::error_code ec;
  std::filesystem::remove_all(inst.raiz + "/zorev/log", ec);
  std::filesystem::create_directories(inst.raiz + "/zorev/log");
  if (!(bits & kSemHoje)) GravaArquivo(inst.raiz, hoje, partes[0]);
  if (!(bits & kSemOntem)) GravaArquivo(inst.raiz, ontem, partes[1]);
  const std::vector<NomePosto> postos = PoeNomes(inst.raiz, partes[3]);
  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, kNumeroRede, 0, 20, 0, 0) != 0) std::abort();
  for (const NomePosto& p : postos) {
    if (!p.podeSair && !std::filesystem::exists(p.caminho, ec)) __builtin_trap();
  }
  LimpaPendentes(ctx);

  ConfereListagem(hoje.mmdd);
  ConfereListagem(ontem.mmdd);
  for (int i = 0; i < kLeiturasPorNsu; ++i) {
    const int slot = fuzz::Byte(controle, 1 + 2 * i) | fuzz::Byte(controle, 2 + 2 * i) << 8;
    const Dia& d = i % 2 ? ontem : hoje;
    char nsu[7];
    if (MontaNsu(nsu, slot, d.dia) != 0) continue;
    RegistroLog r{};
    LeLog(fuzz::kEmpresa, &r, nullptr, nsu, d.mmdd);
  }

  ctx.varredura.fase.store(kVarreduraNenhuma);
  if (IniciaTrataTodoLog(ctx)) EsperaVarredura(ctx);
  ConfereVarrido(hoje.mmdd);
  ConfereVarrido(ontem.mmdd);
  TrataPendentes(ctx);
  inst.Esvazia();

  if (bits & kAnexa) {
    RegistroLog r{};
    std::memcpy(r.identPdv, "PDV00001", 8);
    std::memcpy(r.empresa, fuzz::kEmpresa, 8);
    r.estado = kEstadoFinal;
    r.rede = static_cast<uint8_t>(kNumeroRede);
    char nsu[7] = {};
    if (GravaLog(fuzz::kEmpresa, &r, nullptr, nullptr, kGravaNsuZ, r.nsu, 0) == 0) {
      std::memcpy(nsu, r.nsu, 6);
      RegistroLog lido{};
      if (LeLog(fuzz::kEmpresa, &lido, nullptr, nsu, hoje.mmdd) != 0 || std::memcmp(&lido, &r, sizeof r) != 0) {
        __builtin_trap();
      }
    }
  }
  LimpaPendentes(ctx);
  return 0;
}
