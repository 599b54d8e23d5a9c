/*
 * Test helpers that build a Zorev configuration tree on a temporary drive and read KAP.ini back.
 * Prepara wipes and recreates /zorev/config, then writes ZorevCfg.ini with the install type and
 * duplication setting. It also writes one .cnf per company, and KAP.ini only when the test gives
 * its text. DrivePorProcesso keeps one TempDrive for the process from SetUp to TearDown, and
 * Drive() returns null outside that span.
 */
#include "config-package/plugin/tests/instalacao.h"

#include <filesystem>
#include <system_error>

#include "platform/ascii.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace kaptest {

void Prepara(const zorev::testing::TempDrive& drive, const Instalacao& inst) {
  std::error_code erro;
  // The error_code form keeps a missing directory on the first run from throwing;
  // create_directories below still throws on failure.
  fs::remove_all(drive.Real("/zorev/config"), erro);
  fs::create_directories(drive.Real("/zorev/config"));
  drive.WriteFile("/zorev/config/ZorevCfg.ini",
                  std::string("[config]\r\nTipoConfZorev=") + (inst.multiEmpresa ? "multiempresa" : "monoempresa") +
                      "\r\nPermiteDuplEstab=" + inst.permiteDuplicidade + "\r\n");
  for (const std::string& e : inst.empresas) {
    // A file of 688 zero bytes in which only the first two bytes are set.
    std::string cnf(688, '\0');
    cnf[0] = 0x10;  // format 272
    cnf[1] = 0x01;
    drive.WriteFile("/zorev/config/" + e + ".cnf", cnf);
  }
  if (!inst.kapIni.empty()) drive.WriteFile("/zorev/config/KAP.ini", inst.kapIni);
}

std::string CaminhoKapIni(const zorev::testing::TempDrive& drive) {
  std::error_code erro;
  // The name is matched case-blind, so KAP.ini and kap.ini are both found. The result is empty
  // when there is no such file or when the directory cannot be read.
  for (const auto& f : fs::directory_iterator(drive.Real("/zorev/config"), erro)) {
    if (plat::EqualsCaseBlind(f.path().filename().string(), "kap.ini")) return f.path().string();
  }
  return {};
}

std::string LeKapIni(const zorev::testing::TempDrive& drive) {
  const std::string caminho = CaminhoKapIni(drive);
  if (caminho.empty()) return {};
  // ReadFile takes a drive-relative path, so the drive's root prefix is stripped from the real
  // path.
  return drive.ReadFile(caminho.substr(drive.root().size()));
}

std::string Valor(const std::string& secao, const std::string& chave) {
  char buf[256] = {};
  plat::ProfileGetString(secao.c_str(), chave.c_str(), "", buf, sizeof buf, "/zorev/config/kap.ini");
  return buf;
}

namespace {
zorev::testing::TempDrive* gDrive = nullptr;
}  // namespace

// Each SetUp allocates a fresh drive, and the matching TearDown deletes it.
void DrivePorProcesso::SetUp() { gDrive = new zorev::testing::TempDrive; }

void DrivePorProcesso::TearDown() {
  delete gDrive;
  gDrive = nullptr;
}

zorev::testing::TempDrive* DrivePorProcesso::Drive() { return gDrive; }

}  // namespace kaptest
