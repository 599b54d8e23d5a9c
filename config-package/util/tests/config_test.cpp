// The configuration root, the installation switches, the company registry, the company record
// buffer and TZorevIni over fixture trees under a temporary drive root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "config-package/util/lib.h"
#include "config-package/util/zorev_ini.h"
#include "tests/support/drive_fixture.h"

namespace {

namespace fs = std::filesystem;

class ConfigTest : public zorev::testing::DriveTest {
 protected:
  // A .cnf body: two header bytes, then text. Read as a little-endian number, 0x10 0x01 is 0x0110
  // = 272, the format LerEmpresas keeps; 0x0F 0x01 gives 271 and 0x11 0x01 gives 273.
  std::string Cnf(uint8_t b0, uint8_t b1) { return std::string{static_cast<char>(b0), static_cast<char>(b1)} + "resto"; }
};

TEST_F(ConfigTest, RootFromCfZorevBesideTheExecutable) {
  EXPECT_EQ(Lib::LerRaizPathZorev("\\bin\\host"), "\\Zorev");  // no CfZorev.ini
  // The ini is found beside the executable whatever the case of its name, and forward slashes in
  // the value come back as backslashes.
  drive_.WriteFile("/bin/cfzorev.ini", "[config]\r\nraiz=C:/Zorev/Prod\r\n");
  EXPECT_EQ(Lib::LerRaizPathZorev("\\bin\\host"), "C:\\Zorev\\Prod");
  // The executable path may use either separator.
  EXPECT_EQ(Lib::LerRaizPathZorev("/bin/host"), "C:\\Zorev\\Prod");
  drive_.WriteFile("/bin/cfzorev.ini", "[config]\r\nraiz=\r\n");
  EXPECT_EQ(Lib::LerRaizPathZorev("\\bin\\host"), "");  // present but empty: the value as written
}

TEST_F(ConfigTest, InstallationSwitchesInAnyCase) {
  EXPECT_FALSE(Lib::ZorevMultiEmpresa("\\Zorev"));  // no ZorevCfg.ini
  EXPECT_FALSE(Lib::PermiteDuplicidadeEstabelecimento("\\Zorev"));
  const struct {
    const char* tipo;
    bool multi;
    const char* dupl;
    bool permite;
  } casos[] = {
      {"multiempresa", true, "sim", true},  {"MultiEmpresa", true, "Sim", true}, {"MULTIEMPRESA", true, "SIM", true},
      {"   ", false, "   ", false},         {"mono", false, "nao", false},       {"multi empresa", false, "s", false},
  };
  // Each case rewrites the file; TipoConfZorev must read multiempresa and permiteduplestab sim, in
  // any case but without spaces; "s" or blanks are not enough.
  for (const auto& c : casos) {
    drive_.WriteFile("/zorev/config/zorevcfg.ini", std::string("[CONFIG]\r\nTipoConfZorev=") + c.tipo +
                                                        "\r\npermiteduplestab=" + c.dupl + "\r\n");
    EXPECT_EQ(Lib::ZorevMultiEmpresa("\\Zorev"), c.multi) << c.tipo;
    // A root given with a drive letter and forward slashes reaches the same file.
    EXPECT_EQ(Lib::ZorevMultiEmpresa("C:/Zorev"), c.multi) << c.tipo;
    EXPECT_EQ(Lib::PermiteDuplicidadeEstabelecimento("\\Zorev"), c.permite) << c.dupl;
  }
}

TEST_F(ConfigTest, CompanyRegistryKeepsOnlyEightCharacterCodesOfFormat272) {
  const std::string cfg = "/zorev/config/";
  // Files that cannot be read come first in the listing: they must not hide the others.
  fs::create_directories(drive_.Real(cfg));
  // One of each unreadable kind: a dangling link, a FIFO, a mode-0 file and a folder, named
  // aaaaaaa1 to aaaaaaa4.
  fs::create_symlink(drive_.Real("/nowhere/x.cnf"), drive_.Real(cfg + "aaaaaaa1.cnf"));
  ASSERT_EQ(mkfifo(drive_.Real(cfg + "aaaaaaa2.cnf").c_str(), 0600), 0);
  drive_.WriteFile(cfg + "aaaaaaa3.cnf", Cnf(0x10, 0x01));
  chmod(drive_.Real(cfg + "aaaaaaa3.cnf").c_str(), 0);
  const bool semLeitura = access(drive_.Real(cfg + "aaaaaaa3.cnf").c_str(), R_OK) != 0;  // not when root
  fs::create_directories(drive_.Real(cfg + "aaaaaaa4.cnf"));

  drive_.WriteFile(cfg + "abcdefgh.cnf", Cnf(0x10, 0x01));
  drive_.WriteFile(cfg + "12345678.cnf", Cnf(0x10, 0x01));
  drive_.WriteFile(cfg + "EMPR0001.CNF", Cnf(0x10, 0x01));
  drive_.WriteFile(cfg + "abc.cnf", Cnf(0x10, 0x01));
  drive_.WriteFile(cfg + "abcdefghi.cnf", Cnf(0x10, 0x01));
  drive_.WriteFile(cfg + "abcd-fgh.cnf", Cnf(0x10, 0x01));
  drive_.WriteFile(cfg + "zzzz0271.cnf", Cnf(0x0F, 0x01));
  drive_.WriteFile(cfg + "zzzz0273.cnf", Cnf(0x11, 0x01));
  drive_.WriteFile(cfg + "onebyte1.cnf", std::string(1, '\x10'));
  // Rejected: a three-character name, nine characters, a hyphen, formats 271 and 273, a one-byte
  // file and a .ini extension.
  drive_.WriteFile(cfg + "zzzz0272.ini", Cnf(0x10, 0x01));

  // The old content of the list is replaced.
  std::vector<std::string> lista = {"old"};
  const int n = Lib::LerEmpresas("\\Zorev", lista);
  std::vector<std::string> esperado = {"12345678"};
  if (!semLeitura) esperado.push_back("AAAAAAA3");
  esperado.insert(esperado.end(), {"ABCDEFGH", "EMPR0001"});
  // Codes come back upper-case and sorted, and the count matches the list.
  EXPECT_EQ(lista, esperado);
  EXPECT_EQ(n, static_cast<int>(esperado.size()));
  // A forward-slash root gives the same count.
  EXPECT_EQ(Lib::LerEmpresas("/Zorev", lista), n);

  EXPECT_TRUE(Lib::ExisteEmpresa("\\Zorev", "ABCDEFGH"));
  // ExisteEmpresa only needs the file: "abc" exists though LerEmpresas left it out.
  EXPECT_TRUE(Lib::ExisteEmpresa("\\Zorev", "abc"));
  EXPECT_FALSE(Lib::ExisteEmpresa("\\Zorev", "NOPE0001"));
  EXPECT_FALSE(Lib::ExisteEmpresa("\\Zorev", "aaaaaaa4"));  // a folder
  // A code that climbs out of the config folder is refused.
  EXPECT_FALSE(Lib::ExisteEmpresa("\\Zorev", "..\\config\\abc"));
}

TEST(PegaCampoDadosConfig, FieldsOfTheRecordBuffer) {
  // Records end in NUL and fields are split by ';'. The length 44 includes the literal's own
  // terminator, and the double NUL leaves an empty third record.
  const std::string buf("EMP00001;123 \0EMP00002; 456 ;x\0\0garbage;zz\0", 44);
  const struct {
    int numRegs;
    int registro;
    int campo;
    const char* esperado;
  } casos[] = {
      {2, 1, 1, "EMP00001"}, {2, 1, 2, "123"}, {2, 1, 3, ""},  {2, 2, 2, "456"}, {2, 2, 3, "x"},
      {2, 3, 1, ""},         {5, 3, 1, ""},    {5, 4, 1, ""},  {2, 0, 1, ""},    {2, 1, 0, ""},
      {1, 2, 1, ""},
  };
  // Record and field are 1-based and fields are trimmed ("123 " gives "123"); a missing record or
  // field, a 0 index, or a record beyond numRegs gives empty. With numRegs 5 the fourth record
  // "garbage;zz" still gives empty, so the walk stops at the empty record.
  for (const auto& c : casos) {
    EXPECT_EQ(Lib::PegaCampoDadosConfig(buf, c.numRegs, c.registro, c.campo), c.esperado)
        << c.numRegs << "/" << c.registro << "/" << c.campo;
  }
  // A buffer whose last record has no NUL: the walk ends with the buffer.
  EXPECT_EQ(Lib::PegaCampoDadosConfig(std::string_view("AB;CD", 5), 1, 1, 2), "CD");
  // Record 2 lies past the buffer's end, so it is empty even with numRegs 3.
  EXPECT_EQ(Lib::PegaCampoDadosConfig(std::string_view("AB;CD", 5), 3, 2, 1), "");
  // A record is read up to 2048 characters, a field up to 1024.
  const std::string longo = std::string(2040, 'a') + ";bbbbbbbbbbbbbbbb";
  // 2040 a's and the ';' take 2041 characters, leaving 7 b's inside the 2048 limit.
  EXPECT_EQ(Lib::PegaCampoDadosConfig(longo, 1, 1, 2), "bbbbbbb");
  // The 3000-character field is cut to 1024.
  EXPECT_EQ(Lib::PegaCampoDadosConfig(std::string(3000, 'c'), 1, 1, 1), std::string(1024, 'c'));
}

// ---- TZorevIni -----------------------------------------------------------------------------

// The package creates the root as it names it ("\\Zorev"); zorkap finds it without regard to case.
class ZorevIniTest : public zorev::testing::DriveTest {};

TEST_F(ZorevIniTest, RootFileHoldsOneLowerCaseSectionPerCompany) {
  // An empty company works on the root file config/KAP.ini.
  TZorevIni ini("\\Zorev", "KAP", "");
  EXPECT_TRUE(ini.GravaVar("ABCDEFGH", "CodigoEstabelecimento", "X1"));
  // Sections and keys are stored lower-case, and LeVar finds them in any case.
  const std::string texto = drive_.ReadFile("/Zorev/config/KAP.ini");
  EXPECT_NE(texto.find("[abcdefgh]"), std::string::npos) << texto;
  EXPECT_NE(texto.find("codigoestabelecimento=X1"), std::string::npos) << texto;
  EXPECT_EQ(ini.LeVar("AbCdEfGh", "CODIGOESTABELECIMENTO", "-"), "X1");
  // A missing key gives the default, but an empty section gives empty, not the default.
  EXPECT_EQ(ini.LeVar("ABCDEFGH", "TerminalLogico", "-"), "-");
  EXPECT_EQ(ini.LeVar("", "CodigoEstabelecimento", "-"), "");  // no section resolves

  EXPECT_TRUE(ini.GravaVar("ABCDEFGH", "TerminalLogico", "00000001"));
  EXPECT_TRUE(ini.GravaVar("EMPR0002", "TerminalLogico", "00000002"));
  std::vector<std::string> lista = {"old"};
  // LeVars replaces the list with the key=value lines of one section and returns their count.
  EXPECT_EQ(ini.LeVars("abcdefgh", lista), 2);
  EXPECT_EQ(lista, (std::vector<std::string>{"codigoestabelecimento=X1", "terminallogico=00000001"}));
  // LeSecs lists the section names in the same lower-case form.
  EXPECT_EQ(ini.LeSecs(lista), 2);
  EXPECT_EQ(lista, (std::vector<std::string>{"abcdefgh", "empr0002"}));
  EXPECT_TRUE(ini.ExisteSetor("ABCDEFGH"));
  EXPECT_FALSE(ini.ExisteSetor("ZZZZ0001"));

  EXPECT_TRUE(ini.RemoveVar("ABCDEFGH", "CodigoEstabelecimento"));
  EXPECT_EQ(ini.LeVar("ABCDEFGH", "CodigoEstabelecimento", "-"), "-");
  EXPECT_TRUE(ini.RemoveSec("EMPR0002"));
  EXPECT_FALSE(ini.ExisteSetor("EMPR0002"));
  // Removing with an empty section fails, and LeVars of an empty section gives 0.
  EXPECT_FALSE(ini.RemoveVar("", "x"));
  EXPECT_FALSE(ini.RemoveSec(""));
  EXPECT_EQ(ini.LeVars("", lista), 0);
}

TEST_F(ZorevIniTest, AValueHoldingANulEndsThere) {
  // Exported as it stands, such a value would put a NUL inside the host's record and split it.
  drive_.WriteFile("/Zorev/config/KAP.ini", std::string("[empr0001]\r\ncodigoestabelecimento=12\0\xff;34\r\n", 43));
  TZorevIni ini("\\Zorev", "KAP", "");
  EXPECT_EQ(ini.LeVar("EMPR0001", "CodigoEstabelecimento", "-"), "12");
  std::unordered_map<std::string, std::string> codigos;
  ASSERT_TRUE(ini.LeVarSecoes("CodigoEstabelecimento", codigos));
  // LeVarSecoes keys its map by lower-case section and cuts the value at the NUL too.
  EXPECT_EQ(codigos["empr0001"], "12");
}

TEST_F(ZorevIniTest, CompanyFileAndItsDefaultSection) {
  // Only the first eight characters of the company code name its folder: empr0001xyz writes under
  // empresas/empr0001.
  TZorevIni ini("\\Zorev", "Terminais", "empr0001xyz");
  EXPECT_TRUE(ini.GravaVar("", "Chave", "v1"));
  // With no section given, the company code is the section.
  EXPECT_EQ(drive_.ReadFile("/Zorev/config/empresas/empr0001/Terminais.ini"), "[empr0001]\r\nchave=v1\r\n");
  EXPECT_EQ(ini.LeVar("", "chave", ""), "v1");
  std::string secao;
  std::string arquivo;
  // ArquivoSec returns true and uses the company code as given, case kept, for both the section
  // and the folder.
  EXPECT_TRUE(ini.ArquivoSec("KAP", "EMPR0002", secao, arquivo, ""));
  EXPECT_EQ(secao, "EMPR0002");
  EXPECT_EQ(arquivo, "\\Zorev\\config\\empresas\\EMPR0002\\KAP.ini");
  // An empty company gives false and points to the root file.
  EXPECT_FALSE(ini.ArquivoSec("KAP", "", secao, arquivo, ""));
  EXPECT_EQ(arquivo, "\\Zorev\\config\\KAP.ini");
  // A company starting with '*' takes the default section passed last.
  EXPECT_TRUE(ini.ArquivoSec("KAP", "*x", secao, arquivo, "Geral"));
  EXPECT_EQ(secao, "Geral");
  // Placeholders inside a name or a company code are plain text, not places of the template.
  EXPECT_TRUE(ini.ArquivoSec("%.8sX", "EMPR%s02", secao, arquivo, ""));
  EXPECT_EQ(arquivo, "\\Zorev\\config\\empresas\\EMPR%s02\\%.8sX.ini");
}

TEST_F(ZorevIniTest, StarCompanyWorksOnTheRootFile) {
  TZorevIni ini("\\Zorev", "KAP", "*todas");
  // With a '*' company and no section the write fails and creates nothing.
  EXPECT_FALSE(ini.GravaVar("", "CodigoEstabelecimento", "1"));
  EXPECT_FALSE(drive_.Exists("/Zorev/config/KAP.ini"));
  EXPECT_TRUE(ini.GravaVar("Geral", "Chave", "1"));
  // A named section goes to the root file, lower-cased.
  EXPECT_EQ(drive_.ReadFile("/Zorev/config/KAP.ini"), "[geral]\r\nchave=1\r\n");
  EXPECT_FALSE(drive_.Exists("/Zorev/config/empresas"));
}

TEST_F(ZorevIniTest, EmptyFileGoesOnCreateAndDestroy) {
  drive_.WriteFile("/Zorev/config/KAP.ini", "");
  {
    TZorevIni ini("\\Zorev", "KAP", "");
    // Constructing over an empty file deletes it.
    EXPECT_FALSE(drive_.Exists("/Zorev/config/KAP.ini"));
    EXPECT_FALSE(ini.Existe());
    // An empty file recreated meanwhile is deleted when ini goes out of scope.
    drive_.WriteFile("/Zorev/config/KAP.ini", "");
  }
  EXPECT_FALSE(drive_.Exists("/Zorev/config/KAP.ini"));

  drive_.WriteFile("/Zorev/config/KAP.ini", "[a]\r\nb=c\r\n");
  chmod(drive_.Real("/Zorev/config/KAP.ini").c_str(), 0444);
  TZorevIni ini("\\Zorev", "KAP", "");
  EXPECT_TRUE(ini.Existe());
  // The size call finds the file in any case of its name: "[a]\r\nb=c\r\n" is 10 bytes.
  EXPECT_EQ(ini.TamanhoArquivo("\\Zorev\\config\\kap.ini"), 10);
  EXPECT_TRUE(ini.Remove());  // read-only or not
  EXPECT_FALSE(drive_.Exists("/Zorev/config/KAP.ini"));
  // A removed file measures 0.
  EXPECT_EQ(ini.TamanhoArquivo("\\Zorev\\config\\KAP.ini"), 0);
}

TEST_F(ZorevIniTest, RefusedWritesAreReportedAndHostileCodesStayInside) {
  TZorevIni ini("\\Zorev", "KAP", "");
  ASSERT_TRUE(ini.GravaVar("EMPR0001", "CodigoEstabelecimento", "123"));
  const std::string antes = drive_.ReadFile("/Zorev/config/KAP.ini");
  // A value holding a line break, or a section with one, is refused, and the file stays byte for
  // byte the same.
  EXPECT_FALSE(ini.GravaVar("EMPR0001", "CodigoEstabelecimento", "1\r\n[empr0009]"));
  EXPECT_FALSE(ini.GravaVar("EMPR0001\n", "x", "1"));
  EXPECT_EQ(drive_.ReadFile("/Zorev/config/KAP.ini"), antes);

  // A company code of ..\..\x would leave the config tree; the write and Inicializa both fail, and
  // nothing is created outside.
  TZorevIni fora("\\Zorev", "KAP", "..\\..\\x");
  EXPECT_FALSE(fora.GravaVar("", "chave", "1"));
  EXPECT_FALSE(fora.Inicializa("../x"));
  EXPECT_FALSE(drive_.Exists("/zorev/x"));
  EXPECT_FALSE(drive_.Exists("/x"));
}

TEST_F(ZorevIniTest, AFifoInPlaceOfTheFileNeverBlocks) {
  TZorevIni ini("\\Zorev", "KAP", "");
  // Inicializa runs first, then a FIFO takes the file's place.
  ASSERT_TRUE(ini.Inicializa(""));
  ASSERT_EQ(mkfifo(drive_.Real("/Zorev/config/KAP.ini").c_str(), 0600), 0);
  std::vector<std::string> lista;
  // Reads give empty results and the write fails, none of them waiting for a writer.
  EXPECT_EQ(ini.LeVar("EMPR0001", "CodigoEstabelecimento", "-"), "");
  EXPECT_EQ(ini.LeVars("EMPR0001", lista), 0);
  EXPECT_EQ(ini.LeSecs(lista), 0);
  EXPECT_FALSE(ini.ExisteSetor("EMPR0001"));
  EXPECT_FALSE(ini.GravaVar("EMPR0001", "CodigoEstabelecimento", "1"));
  EXPECT_FALSE(ini.Existe());  // an empty non-file goes like an empty file
}

}  // namespace
