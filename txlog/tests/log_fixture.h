// Shared set-up of the log tests: a drive, a fake "today" and a fresh definition per test.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/drive_fixture.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace txlogtest {

class LogTest : public zorev::testing::DriveTest {
 protected:
  void TearDown() override {
    EncerraLog();
    DriveTest::TearDown();
  }
  void Hoje(int ano, unsigned mes, unsigned dia) {
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    plat::InstallFakeClock(zorev::testing::NoonUtcNs(ano, mes, dia));
  }
  void ConfLog(const std::string& texto) { drive_.WriteFile("/zorev/config/ConfLog.ini", texto); }
  // The module's definition.
  int Define() { return DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0); }

  static RegistroLog Novo(const char* pdv) {
    RegistroLog r{};
    std::snprintf(r.identPdv, sizeof r.identPdv, "%.8s", pdv);
    std::memcpy(r.rotaResposta, "001", 3);
    r.estado = kEstadoAguardaHost;
    r.tipo = kTipoAcumuloPontos;
    std::strcpy(r.empresa, "00000001");
    std::strcpy(r.valor, "1234");
    r.rede = 208;
    return r;
  }
  // The module's append: NSU, MMDD, year and time into the record itself.
  static int Anexa(RegistroLog& r, const char* empresa = "00000001") {
    return GravaLog(empresa, &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ, r.mmdd,
                    kGravaAnoZ, r.ano, kGravaHoraZ, r.hora, 0);
  }
  std::string Arquivo(const std::string& caminho) const { return drive_.ReadFile(caminho); }
  // Texts of the monitor messages spooled so far.
  std::vector<std::string> MensagensMonitor() const {
    std::vector<std::string> textos;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/tmp"), ec)) {
      const std::string m = drive_.ReadFile("/zorev/tmp/" + e.path().filename().string());
      if (m.size() == 264) textos.emplace_back(m.c_str() + 8);
    }
    return textos;
  }
};

}  // namespace txlogtest
