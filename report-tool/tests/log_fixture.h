// Shared set-up of RKAP's tests: a drive root with the switch's folders, a fake "today", and
// day files written by the module's own log library, as zorkap writes them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "report-tool/core/listagem.h"
#include "tests/support/drive_fixture.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace rkaptest {

class RkapTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override { Hoje(2025, 3, 5); }
  void TearDown() override {
    EncerraLog();
    DriveTest::TearDown();
  }

  static void Hoje(int ano, unsigned mes, unsigned dia) {
    if (plat::FakeClockInstalled()) plat::RemoveFakeClock();
    plat::InstallFakeClock(zorev::testing::NoonUtcNs(ano, mes, dia));
  }

  // Defines the module's log: one log (mode 1) or one per company (3 or 4).
  void DefineModo(int modo) {
    EncerraLog();
    std::string conf = "[Log]\r\nTipoLog=" + std::to_string(modo) + "\r\n";
    if (modo >= 3) conf += "DataInicio=01012020\r\n";
    drive_.WriteFile("/zorev/config/ConfLog.ini", conf);
    ASSERT_EQ(DefineLog("kap", kTamRegistroLog, nullptr, 0, 0, nullptr, 208, 0, 20, 0, 0), 0);
  }

  static RegistroLog Registro(const char* pdv, uint8_t tipo, uint8_t estado, const char* resposta,
                              const char* valor, const char* empresa = "EMPR0001") {
    RegistroLog r{};
    std::snprintf(r.identPdv, sizeof r.identPdv, "%.8s", pdv);
    std::memcpy(r.rotaResposta, "007", 3);
    r.estado = estado;
    r.tipo = tipo;
    std::snprintf(r.codResposta, sizeof r.codResposta, "%.2s", resposta);
    std::snprintf(r.valor, sizeof r.valor, "%.12s", valor);
    std::snprintf(r.estabelecimento, sizeof r.estabelecimento, "%.16s", "000000000012345");
    std::snprintf(r.empresa, sizeof r.empresa, "%.8s", empresa);
    r.rede = 208;
    return r;
  }

  // The module's append: NSU, MMDD, year and time into the record, today's file.
  static void Anexa(RegistroLog r) {
    char empresa[9] = {};
    std::memcpy(empresa, r.empresa, 8);
    ASSERT_EQ(GravaLog(empresa, &r, nullptr, nullptr, kGravaNsuZ, r.nsu, kGravaMmddZ, r.mmdd, kGravaAnoZ, r.ano,
                       kGravaHoraZ, r.hora, 0),
              0);
  }

  // A day's mix: one of each kind, approved, pending, refused and undone, with a scrambled
  // PDV id ("12345678") among the plain ones.
  static void AnexaDiaMisto(const char* empresa = "EMPR0001") {
    Anexa(Registro("PDV00001", kTipoCadastroConsumidor, kEstadoFinal, "00", "0", empresa));
    Anexa(Registro("PDV00001", kTipoAcumuloPontos, kEstadoFinal, "00", "1500", empresa));
    Anexa(Registro("12345678", kTipoAcumuloPontos, kEstadoAguardaConfirmacao, "00", "2550", empresa));
    Anexa(Registro("PDV12", kTipoEstornoPontos, kEstadoFinal, "00", "1500", empresa));
    Anexa(Registro("PDV00002", kTipoResgatePontos, kEstadoConfirmadoLocal, "00", "700", empresa));
    Anexa(Registro("PDV00002", kTipoAcumuloPontos, kEstadoFinal, "05", "999", empresa));
    Anexa(Registro("PDV00001", kTipoAcumuloPontos, kEstadoDesfeitoPdv, "00", "120", empresa));
  }

  rkap::PastasRkap pastas_ = rkap::MontaPastas("/zorev/");
};

}  // namespace rkaptest
