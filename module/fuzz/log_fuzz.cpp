// The day's transaction log as a crash or a disk leaves it, as a fuzz target: whatever the
// files hold (a torn tail, zeroed blocks, a header that lies, a length that is no multiple
// of the record, records of another day), the module's start reads them inside their bytes.
//
// Input: today's file, yesterday's file and a control part, cut at the separator of
// sementes.h. Control byte 0: bit 0 no file for today, bit 1 none for yesterday, bit 2 an
// append to today's file at the end; bytes 1 to 8 four slots (u16 LE) read by NSU.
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
#include <thread>
#include <vector>

#include "basico/memtext.h"
#include "module/contexto.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/fuzz/sementes.h"
#include "module/hostfields.h"
#include "module/kap.h"
#include "module/pendentes.h"
#include "module/varredura.h"
#include "platform/clock.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(true);
  ContextoModulo& ctx = *inst.ctx;
  const std::vector<std::string> partes = fuzz::Partes(data, size, 3);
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
  if (DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, kNumeroRede, 0, 20, 0, 0) != 0) std::abort();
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
