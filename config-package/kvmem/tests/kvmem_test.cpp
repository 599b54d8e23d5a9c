// libkvmem.so driven through dlopen, as ksKAP drives it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config-package/kvmem/tests/apoio.h"
#include "tests/support/drive_fixture.h"

namespace {

namespace fs = std::filesystem;
using kvmem::teste::Embaralha;
using kvmem::teste::ListaPasta;

constexpr const char* kChave = "47150962";
constexpr size_t kAreaValor = KVMEM_VALOR_MAX + 1;

class KvMemTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.carregada()) << kvmem::teste::CaminhoBiblioteca();
    anterior_ = fs::current_path();
    fs::current_path(drive_.root());
  }

  void TearDown() override {
    fs::current_path(anterior_);
    // A copy that stayed loaded would keep its slots and drive root into the next test.
    EXPECT_TRUE(lib_.Fecha()) << "libkvmem.so stayed in the process after its dlclose";
    DriveTest::TearDown();
  }

  // A protected file scrambled by the formula, at a system path.
  void GravaBin(const std::string& caminho, const std::string& plano,
                const std::string& chave = kChave) {
    drive_.WriteFile(caminho, Embaralha(plano, chave));
  }

  int Abre(const std::string& caminho, const char* chave = kChave) {
    return lib_.AbrirArquivo(caminho.c_str(), chave);
  }

  // A lookup into an area of exactly the size the library promises to stay inside.
  std::string Ler(int slot, const char* secao, const char* chave, const char* padrao) {
    std::vector<char> area(kAreaValor, '\x7f');
    const int32_t n = lib_.LerArquivoVar(static_cast<int16_t>(slot), secao, chave, area.data(),
                                         padrao);
    EXPECT_GE(n, 0);
    if (n < 0) return "<falhou>";
    EXPECT_EQ(std::strlen(area.data()), static_cast<size_t>(n));
    return std::string(area.data(), static_cast<size_t>(n));
  }

  kvmem::teste::Biblioteca lib_;
  fs::path anterior_;
};

// ---- Scrambler ------------------------------------------------------------------------------

std::string TodosOsBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST_F(KvMemTest, KvMemEOpMemSeguemAFormulaNosDoisSentidos) {
  const std::string textos[] = {
      "[GERAL]\r\nMaximoRedes=3\r\n[REDES]\r\n001=Rede_Um\r\n",
      std::string(40, 'A'),
      TodosOsBytes(),
  };
  for (const std::string& plano : textos) {
    SCOPED_TRACE(plano.substr(0, 16));
    drive_.WriteFile("/zorev/config/Rede.ini", plano);
    ASSERT_EQ(lib_.KvMem("/zorev/config/Rede.ini", kChave), 1);
    // The target is the base name with ".bin", in the current folder.
    const std::string bin = drive_.ReadFile("/Rede.bin");
    EXPECT_EQ(bin, Embaralha(plano, kChave));
    EXPECT_EQ(drive_.ReadFile("/zorev/config/Rede.ini"), plano);

    fs::remove(drive_.Real("/Rede.ini"));
    ASSERT_EQ(lib_.OpMem("Rede.bin", kChave), 1);
    EXPECT_EQ(drive_.ReadFile("/Rede.ini"), plano);

    // Another key: other bytes one way, another text the other way.
    drive_.WriteFile("/zorev/config/Outra.ini", plano);
    ASSERT_EQ(lib_.KvMem("/zorev/config/Outra.ini", "47150963"), 1);
    EXPECT_NE(drive_.ReadFile("/Outra.bin"), bin);
    ASSERT_EQ(lib_.OpMem("Rede.bin", "87654321"), 1);
    EXPECT_NE(drive_.ReadFile("/Rede.ini"), plano);
  }
}

TEST_F(KvMemTest, RepeatedBytesScrambleToDifferentBytesAndKnownAnswer) {
  // Worked by hand from the formula for "AA" and key "47150962":
  //   c0 = ((0x41 ^ 0x53) ^ '4' ^ 0x0D) + 0x35 = (0x12 ^ 0x34 ^ 0x0D) + 0x35 = 0x2B + 0x35 = 0x60
  //   c1 = ((0x41 ^ 0x53) ^ '7' ^ 0x60) + 0x35 = (0x12 ^ 0x37 ^ 0x60) + 0x35 = 0x45 + 0x35 = 0x7A
  drive_.WriteFile("/AA.ini", "AA");
  ASSERT_EQ(lib_.KvMem("AA.ini", kChave), 1);
  EXPECT_EQ(drive_.ReadFile("/AA.bin"), std::string("\x60\x7A"));

  drive_.WriteFile("/run.ini", std::string(64, ' '));
  ASSERT_EQ(lib_.KvMem("run.ini", kChave), 1);
  const std::string bin = drive_.ReadFile("/run.bin");
  ASSERT_EQ(bin.size(), 64u);
  for (size_t i = 1; i < bin.size(); ++i) EXPECT_NE(bin[i], bin[i - 1]) << "position " << i;
  EXPECT_GT(std::set<char>(bin.begin(), bin.end()).size(), 8u);
}

TEST_F(KvMemTest, KeysOfTheWritingSideNeedEightCharactersAndUseOnlyEight) {
  drive_.WriteFile("/t.ini", "[S]\nK=v\n");
  for (const char* curta : {"4715096", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(lib_.KvMem("t.ini", curta), 0);
    EXPECT_EQ(lib_.OpMem("t.ini", curta), 0);
  }
  EXPECT_FALSE(drive_.Exists("/t.bin"));
  EXPECT_EQ(lib_.KvMem(nullptr, kChave), 0);

  ASSERT_EQ(lib_.KvMem("t.ini", "47150962-e-mais"), 1);
  EXPECT_EQ(drive_.ReadFile("/t.bin"), Embaralha("[S]\nK=v\n", kChave));
}

TEST_F(KvMemTest, ReadingSidePadsAShortKeyWithZeroBytes) {
  GravaBin("/zorev/curta.bin", "[S]\nK=curta\n", std::string("abc\0\0\0\0\0", 8));
  const int slot = Abre("/zorev/curta.bin", "abc");
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(Ler(slot, "S", "K", "#"), "curta");
}

TEST_F(KvMemTest, AReadOnlyProtectedFileOpens) {
  GravaBin("/zorev/ro.bin", "[S]\nK=lido\n");
  ASSERT_EQ(chmod(drive_.Real("/zorev/ro.bin").c_str(), 0444), 0);
  const int slot = Abre("/zorev/ro.bin");
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(Ler(slot, "S", "K", "#"), "lido");
}

// ---- Slots ----------------------------------------------------------------------------------

TEST_F(KvMemTest, TwoHundredFiftySixSlotsAndTheLowestFreeOneIsReused) {
  GravaBin("/zorev/a.bin", "[S]\nK=v\n");
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Abre("/zorev/a.bin"), i);
  EXPECT_EQ(Abre("/zorev/a.bin"), -1);

  EXPECT_EQ(lib_.FecharArquivo(200), 0);
  EXPECT_EQ(lib_.FecharArquivo(17), 0);
  EXPECT_EQ(Abre("/zorev/a.bin"), 17);
  EXPECT_EQ(Abre("/zorev/a.bin"), 200);
  EXPECT_EQ(Abre("/zorev/a.bin"), -1);

  // A closed slot answers nothing.
  EXPECT_EQ(lib_.FecharArquivo(5), 0);
  char area[kAreaValor] = "intocada";
  EXPECT_EQ(lib_.LerArquivoVar(5, "S", "K", area, "#"), -1);
  EXPECT_EQ(lib_.LerArquivoSecs(5, area, sizeof area), -1);
  EXPECT_STREQ(area, "intocada");
  EXPECT_EQ(lib_.FecharArquivo(5), 0);
  EXPECT_EQ(Abre("/zorev/a.bin"), 5);
}

TEST_F(KvMemTest, SlotsOutsideTheTableAreRefused) {
  GravaBin("/zorev/a.bin", "[S]\nK=v\n");
  ASSERT_EQ(Abre("/zorev/a.bin"), 0);
  for (int16_t slot : {int16_t{-1}, int16_t{-32768}, int16_t{256}, int16_t{300}, int16_t{32767}}) {
    SCOPED_TRACE(slot);
    char area[kAreaValor] = "intocada";
    EXPECT_EQ(lib_.FecharArquivo(slot), -1);
    EXPECT_EQ(lib_.LerArquivoVar(slot, "S", "K", area, "#"), -1);
    EXPECT_EQ(lib_.LerArquivoSecs(slot, area, sizeof area), -1);
    EXPECT_STREQ(area, "intocada");
  }
  EXPECT_EQ(Ler(0, "S", "K", "#"), "v");
}

TEST_F(KvMemTest, FilesThatCannotBeReadGiveMinusTwoWithoutWaitingOnThem) {
  drive_.WriteFile("/zorev/vazio.bin", "");
  fs::create_directories(drive_.Real("/zorev/pasta.bin"));
  ASSERT_EQ(mkfifo(drive_.Real("/zorev/fifo.bin").c_str(), 0600), 0);
  const auto inicio = std::chrono::steady_clock::now();
  for (const char* caminho : {"/zorev/falta.bin", "/zorev/vazio.bin", "/zorev/pasta.bin",
                              "/zorev/fifo.bin", "/zorev/nada/falta.bin"}) {
    EXPECT_EQ(Abre(caminho), -2) << caminho;
    EXPECT_EQ(lib_.KvMem(caminho, kChave), 0) << caminho;
    EXPECT_EQ(lib_.EscreverArquivoVar(caminho, kChave, "S", "K", "v"), 0) << caminho;
  }
  EXPECT_EQ(lib_.AbrirArquivo(nullptr, kChave), -2);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
  // Nothing was opened, so the first slot is still free.
  GravaBin("/zorev/a.bin", "[S]\nK=v\n");
  EXPECT_EQ(Abre("/zorev/a.bin"), 0);
}

// ---- Lookups --------------------------------------------------------------------------------

const std::string kTabela =
    "; comentario no topo\n"
    "Solta=antes da primeira secao\n"
    "[GERAL]\n"
    "MaximoRedes=12\n"
    "MaximoIFS = 7\n"
    ";Comentada=nao\n"
    "Comentada=sim\n"
    "SemIgual\n"
    "SemIgual=depois\n"
    "   Recuada  =   com espacos   \r\n"
    "Corte=abc\x1a" "def\n"
    "CorteCR=ab\rcd\n"
    + std::string("Nulo=ab\0cd\n", 11) +
    "Vazia=\n"
    "[REDES]\n"
    "001=Rede_Um\n"
    "[vazia]\n"
    "[Ultima]\n"
    "Fim=ultimo   ";

struct CasoBusca {
  const char* secao;
  const char* chave;
  const char* padrao;
  const char* esperado;
};

void PrintTo(const CasoBusca& c, std::ostream* os) {
  *os << "[" << c.secao << "] " << c.chave << " -> " << c.esperado;
}

class BuscaTest : public KvMemTest, public ::testing::WithParamInterface<CasoBusca> {};

TEST_P(BuscaTest, Valor) {
  GravaBin("/zorev/config/ComunicCnf.bin", kTabela);
  const int slot = Abre("/zorev/config/ComunicCnf.bin");
  ASSERT_GE(slot, 0);
  const CasoBusca& c = GetParam();
  EXPECT_EQ(Ler(slot, c.secao, c.chave, c.padrao), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, BuscaTest,
    ::testing::Values(
        CasoBusca{"GERAL", "MaximoRedes", "#", "12"},
        CasoBusca{"GERAL", "Maximo", "#", "12"},  // a prefix finds the first longer key
        CasoBusca{"geral", "MAXIMOIFS", "#", "7"},
        CasoBusca{"NADA", "MaximoRedes", "padrao", "padrao"},
        CasoBusca{"GERAL", "Comentada", "#", "sim"},
        CasoBusca{"GERAL", "001", "#", "#"},  // the next section line ends the search
        CasoBusca{"REDES", "001", "#", "Rede_Um"},
        CasoBusca{"GERAL", "Recuada", "#", "com espacos   "},
        CasoBusca{"GERAL", "SemIgual", "#", "depois"},
        CasoBusca{"GERAL", "Corte", "#", "abc"},
        CasoBusca{"GERAL", "CorteCR", "#", "ab"},
        CasoBusca{"GERAL", "Nulo", "#", "ab"},
        CasoBusca{"GERAL", "Vazia", "#", ""},
        CasoBusca{"", "Solta", "#", "antes da primeira secao"},
        CasoBusca{"", "MaximoRedes", "#", "#"},
        CasoBusca{"vazia", "Fim", "#", "#"},
        CasoBusca{"Ultima", "Fim", "#", "ultimo"},
        CasoBusca{"GERAL", "NaoExiste", nullptr, ""}));

TEST_F(KvMemTest, LongValuesAndDefaultsStayInsideTheResultArea) {
  const std::string v3000(3000, 'x');
  const std::string v5000(5000, 'y');
  GravaBin("/zorev/longo.bin", "[L]\nTres=" + v3000 + "\nCinco=" + v5000 + "\n");
  const int slot = Abre("/zorev/longo.bin");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Ler(slot, "L", "Tres", "#"), v3000);
  EXPECT_EQ(Ler(slot, "L", "Cinco", "#"), v5000.substr(0, KVMEM_VALOR_MAX));
  const std::string padrao(4000, 'p');
  EXPECT_EQ(Ler(slot, "L", "Falta", padrao.c_str()), padrao.substr(0, KVMEM_VALOR_MAX));
}

TEST_F(KvMemTest, MissingArgumentsGiveMinusOne) {
  GravaBin("/zorev/a.bin", "[S]\nK=v\n");
  ASSERT_EQ(Abre("/zorev/a.bin"), 0);
  char area[kAreaValor] = "intocada";
  EXPECT_EQ(lib_.LerArquivoVar(0, nullptr, "K", area, "#"), -1);
  EXPECT_EQ(lib_.LerArquivoVar(0, "S", nullptr, area, "#"), -1);
  EXPECT_EQ(lib_.LerArquivoVar(0, "S", "K", nullptr, "#"), -1);
  EXPECT_EQ(lib_.LerArquivoSecs(0, nullptr, 100), -1);
  EXPECT_EQ(lib_.LerArquivoSecs(0, area, 0), -1);
  EXPECT_STREQ(area, "intocada");
}

// ---- Section listing ------------------------------------------------------------------------

struct CasoSecoes {
  uint16_t tamanho;
  int nomes;
};

void PrintTo(const CasoSecoes& c, std::ostream* os) {
  *os << c.tamanho << " bytes -> " << c.nomes << " names";
}

class SecoesTest : public KvMemTest, public ::testing::WithParamInterface<CasoSecoes> {};

TEST_P(SecoesTest, StopsBeforeANameThatWouldNotFit) {
  // Every '[' starts a name up to the next ']', wherever it stands.
  GravaBin("/zorev/s.bin", "[GERAL]\nA=1\n[ REDES ]\nB=2\n[IFS]\nC=[y]\n");
  const std::string todos("GERAL\0 REDES \0IFS\0y\0\0", 21);
  ASSERT_EQ(Abre("/zorev/s.bin"), 0);
  const CasoSecoes& c = GetParam();
  std::vector<char> area(64, 'Z');
  EXPECT_EQ(lib_.LerArquivoSecs(0, area.data(), c.tamanho), c.nomes);
  // What was written: the names that fit, each with its NUL, and the closing empty name.
  size_t usado = 0;
  for (int i = 0; i < c.nomes; ++i) usado = todos.find('\0', usado) + 1;
  EXPECT_EQ(std::string(area.data(), usado), todos.substr(0, usado));
  for (size_t i = usado; i < c.tamanho; ++i) EXPECT_EQ(area[i], '\0') << i;
  for (size_t i = c.tamanho; i < area.size(); ++i) ASSERT_EQ(area[i], 'Z') << i;
}

INSTANTIATE_TEST_SUITE_P(Tamanhos, SecoesTest,
                         ::testing::Values(CasoSecoes{64, 4}, CasoSecoes{21, 4},
                                           CasoSecoes{20, 3}, CasoSecoes{7, 1},
                                           CasoSecoes{6, 0}, CasoSecoes{1, 0}));

TEST_F(KvMemTest, AFileWithoutSectionsListsNone) {
  GravaBin("/zorev/s.bin", "A=1\nB=2\n");
  ASSERT_EQ(Abre("/zorev/s.bin"), 0);
  char area[8];
  std::memset(area, 'Z', sizeof area);
  EXPECT_EQ(lib_.LerArquivoSecs(0, area, sizeof area), 0);
  EXPECT_EQ(std::string(area, sizeof area), std::string(sizeof area, '\0'));
}

TEST_F(KvMemTest, ANameHoldingANulIsNotListed) {
  // Listed as it stands, "[R\0TES]" would be two names counted as one, and "[\0]" would end
  // the list before the names after it.
  GravaBin("/zorev/s.bin", std::string("[A]\n[R\0TES]\n[\0]\n[B]\n", 20));
  ASSERT_EQ(Abre("/zorev/s.bin"), 0);
  char area[16];
  std::memset(area, 'Z', sizeof area);
  EXPECT_EQ(lib_.LerArquivoSecs(0, area, sizeof area), 2);
  EXPECT_EQ(std::string(area, 5), std::string("A\0B\0\0", 5));
}

// ---- Writing ------------------------------------------------------------------------------

const std::string kComunic =
    "[GERAL]\r\nMaximoRedes=1\r\n; nao mexer\r\n[REDES]\r\n001=Um\r\n";

TEST_F(KvMemTest, AWriteReachesTheFileAndLeavesNoPlainCopy) {
  GravaBin("/zorev/config/ComunicCnf.bin", kComunic);
  ASSERT_EQ(chmod(drive_.Real("/zorev/config/ComunicCnf.bin").c_str(), 0640), 0);
  EXPECT_EQ(lib_.EscreverArquivoVar("/zorev/config/ComunicCnf.bin", kChave, "REDES", "002",
                                    "Dois"), 1);
  EXPECT_EQ(lib_.EscreverArquivoVar("/zorev/config/comunicCNF.bin", kChave, "GERAL",
                                    "MaximoRedes", "2"), 1);

  const std::string esperado =
      "[GERAL]\r\nMaximoRedes=2\r\n; nao mexer\r\n[REDES]\r\n001=Um\r\n002=Dois\r\n";
  EXPECT_EQ(drive_.ReadFile("/zorev/config/ComunicCnf.bin"), Embaralha(esperado, kChave));
  const int slot = Abre("/zorev/config/ComunicCnf.bin");
  EXPECT_EQ(Ler(slot, "REDES", "002", "#"), "Dois");

  struct stat st;
  ASSERT_EQ(stat(drive_.Real("/zorev/config/ComunicCnf.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The plain copy lived in a private folder beside the file, gone now; the drive root needs
  // no temporary folder of its own.
  EXPECT_EQ(ListaPasta(drive_.Real("/zorev/config")), "ComunicCnf.bin\n");
  EXPECT_FALSE(drive_.Exists("/tmp"));
}

// Every file under a real folder whose bytes hold the text, one path a line.
std::string ArquivosCom(const std::string& pastaReal, const std::string& texto) {
  std::string achados;
  for (const auto& e : fs::recursive_directory_iterator(pastaReal)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (dados.find(texto) != std::string::npos) achados += e.path().string() + "\n";
  }
  return achados;
}

// A writer killed at any moment of its writes leaves no plain text on disk, and the next
// user of the file reads either value.
TEST_F(KvMemTest, AWriterKilledMidWriteLeavesNoPlainText) {
  GravaBin("/zorev/config/ComunicCnf.bin", kComunic);
  for (const int ms : {1, 5, 20, 60}) {
    SCOPED_TRACE(ms);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      for (int i = 0;; ++i) {
        lib_.EscreverArquivoVar("/zorev/config/ComunicCnf.bin", kChave, "REDES", "002",
                                i % 2 ? "SEGREDO-1" : "SEGREDO-2");
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(filho, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(filho, &status, 0), filho);

    const int slot = Abre("/zorev/config/ComunicCnf.bin");
    ASSERT_GE(slot, 0);
    const std::string valor = Ler(slot, "REDES", "002", "#");
    EXPECT_TRUE(valor == "#" || valor == "SEGREDO-1" || valor == "SEGREDO-2") << valor;
    lib_.FecharArquivo(static_cast<int16_t>(slot));
    EXPECT_EQ(ArquivosCom(drive_.root(), "SEGREDO"), "");
    EXPECT_EQ(ArquivosCom(drive_.root(), "[REDES]"), "");
  }
}

// Earlier builds wrote the plain text into "~t" + 6 characters beside the file; a folder a
// killed writer left is removed by the next open or write there. Folders holding anything
// else, and other names, stay.
// The parameter: the protected file's first use is a write (true) or an open.
class CopiaAntigaTest : public KvMemTest, public ::testing::WithParamInterface<bool> {
 protected:
  void UsaArquivo() {
    if (GetParam()) {
      EXPECT_EQ(lib_.EscreverArquivoVar("/zorev/config/ComunicCnf.bin", kChave, "REDES", "002", "Dois"), 1);
    } else {
      const int slot = Abre("/zorev/config/ComunicCnf.bin");
      ASSERT_GE(slot, 0);
      lib_.FecharArquivo(static_cast<int16_t>(slot));
    }
  }
};

TEST_P(CopiaAntigaTest, GoesAtTheNextUseOfAProtectedFile) {
  GravaBin("/zorev/config/ComunicCnf.bin", kComunic);
  drive_.WriteFile("/zorev/config/~tAb12Cd/~t.ini", kComunic);
  drive_.WriteFile("/zorev/config/~tZz99Yy/.~t.ini.tmp4242.0", kComunic);
  drive_.WriteFile("/zorev/config/~tKeep01/nota.txt", "do operador");
  drive_.WriteFile("/zorev/config/~tFile12", "um arquivo");
  drive_.WriteFile("/zorev/config/~t-curto/~t.ini", kComunic);

  ASSERT_NO_FATAL_FAILURE(UsaArquivo());
  EXPECT_EQ(ListaPasta(drive_.Real("/zorev/config")), "ComunicCnf.bin\n~t-curto\n~tFile12\n~tKeep01\n");
  EXPECT_EQ(drive_.ReadFile("/zorev/config/~tKeep01/nota.txt"), "do operador");
}

// Another account that may write into the folder plants names like those folders: a link to
// a folder of someone else's copies, a folder holding a link, a folder of its own. Nothing
// is followed and nothing but this account's own leftovers goes.
TEST_P(CopiaAntigaTest, NeverFollowsALinkNorTakesAnotherAccountsFolder) {
  GravaBin("/zorev/config/ComunicCnf.bin", kComunic);
  drive_.WriteFile("/zorev/outra/~t.ini", "de outra pasta");
  drive_.WriteFile("/zorev/outra/.~t.ini.tmp1.0", "de outra pasta");
  ASSERT_EQ(symlink(drive_.Real("/zorev/outra").c_str(), drive_.Real("/zorev/config/~tLink01").c_str()), 0);
  ASSERT_TRUE(fs::create_directory(drive_.Real("/zorev/config/~tDentro")));
  ASSERT_EQ(symlink(drive_.Real("/zorev/outra/~t.ini").c_str(), drive_.Real("/zorev/config/~tDentro/~t.ini").c_str()), 0);
  drive_.WriteFile("/zorev/config/~tAb12Cd/~t.ini", kComunic);  // a real leftover
  const bool root = geteuid() == 0;
  if (root) {
    drive_.WriteFile("/zorev/config/~tAlheio/~t.ini", "de outra conta");
    ASSERT_EQ(chown(drive_.Real("/zorev/config/~tAlheio").c_str(), 65534, 65534), 0);
  }

  ASSERT_NO_FATAL_FAILURE(UsaArquivo());
  EXPECT_EQ(ListaPasta(drive_.Real("/zorev/outra")), ".~t.ini.tmp1.0\n~t.ini\n");
  EXPECT_EQ(drive_.ReadFile("/zorev/outra/~t.ini"), "de outra pasta");
  EXPECT_EQ(ListaPasta(drive_.Real("/zorev/config")),
            std::string("ComunicCnf.bin\n") + (root ? "~tAlheio\n" : "") + "~tDentro\n~tLink01\n");
  if (root) {
    EXPECT_EQ(drive_.ReadFile("/zorev/config/~tAlheio/~t.ini"), "de outra conta");
  }
}

INSTANTIATE_TEST_SUITE_P(PrimeiroUso, CopiaAntigaTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Escrita" : "Abertura");
                         });

// Each way a write can fail: 0, the protected file byte for byte as it was, nothing left
// beside the file.
struct CasoFalha {
  const char* nome;
  const char* chave;
  const char* valor;
  void (*prepara)(const zorev::testing::TempDrive&);
  size_t enchimento;  // filler bytes added to the protected text
};

void PrintTo(const CasoFalha& c, std::ostream* os) { *os << c.nome; }

class EscritaFalhaTest : public KvMemTest, public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(EscritaFalhaTest, LeavesTheFileAsItWas) {
  const CasoFalha& c = GetParam();
  const std::string plano = kComunic + "; " + std::string(c.enchimento, '.') + "\r\n";
  GravaBin("/zorev/config/ComunicCnf.bin", plano);
  const std::string antes = drive_.ReadFile("/zorev/config/ComunicCnf.bin");
  if (c.prepara) c.prepara(drive_);

  EXPECT_EQ(lib_.EscreverArquivoVar("/zorev/config/ComunicCnf.bin", c.chave, "REDES", "002",
                                    c.valor), 0);
  EXPECT_EQ(drive_.ReadFile("/zorev/config/ComunicCnf.bin"), antes);
  EXPECT_EQ(ListaPasta(drive_.Real("/zorev/config")), "ComunicCnf.bin\n");
}

void SomenteLeitura(const zorev::testing::TempDrive& d) {
  chmod(d.Real("/zorev/config/ComunicCnf.bin").c_str(), 0444);
}

INSTANTIATE_TEST_SUITE_P(
    Causas, EscritaFalhaTest,
    ::testing::Values(
        CasoFalha{"ChaveDeSete", "4715096", "Dois", nullptr, 0},
        CasoFalha{"ValorComQuebra", kChave, "Dois\r\n[X]", nullptr, 0},
        CasoFalha{"ArquivoSomenteLeitura", kChave, "Dois", SomenteLeitura, 0},
        // 65,535 bytes can be read, but the new line would make the file too long.
        CasoFalha{"ResultadoGrandeDemais", kChave, "Dois", nullptr, 65535 - 4 - kComunic.size()},
        CasoFalha{"ArquivoGrandeDemais", kChave, "Dois", nullptr, 65536 - 4 - kComunic.size()}),
    [](const ::testing::TestParamInfo<CasoFalha>& i) { return std::string(i.param.nome); });

TEST_F(KvMemTest, ConversionsStopAtSixtyFiveThousandFiveHundredThirtySixBytes) {
  drive_.WriteFile("/cabe.ini", std::string(65535, 'c'));
  drive_.WriteFile("/grande.ini", std::string(65536, 'g'));
  EXPECT_EQ(lib_.KvMem("cabe.ini", kChave), 1);
  EXPECT_EQ(drive_.ReadFile("/cabe.bin").size(), 65535u);
  EXPECT_EQ(lib_.KvMem("grande.ini", kChave), 0);
  EXPECT_EQ(lib_.OpMem("grande.ini", kChave), 0);
  EXPECT_FALSE(drive_.Exists("/grande.bin"));

  // A conversion that fails leaves an existing target as it was.
  drive_.WriteFile("/grande.bin", "anterior");
  EXPECT_EQ(lib_.KvMem("grande.ini", kChave), 0);
  EXPECT_EQ(drive_.ReadFile("/grande.bin"), "anterior");
}

// ---- Threads --------------------------------------------------------------------------------

TEST_F(KvMemTest, LookupsRunSafelyWhileOtherThreadsOpenAndClose) {
  // The key stands after many lines, so each lookup walks the whole copy.
  std::string plano = "[S]\n";
  for (int i = 0; i < 2000; ++i) plano += "; linha de comentario\n";
  GravaBin("/zorev/a.bin", plano + "K=valor\n");
  std::atomic<bool> fim{false};
  std::atomic<int> erros{0};
  std::vector<std::thread> leitores;
  for (int t = 0; t < 3; ++t) {
    leitores.emplace_back([&] {
      std::vector<char> area(kAreaValor);
      while (!fim) {
        for (int16_t s = 0; s < 4; ++s) {
          const int32_t n = lib_.LerArquivoVar(s, "S", "K", area.data(), "#");
          if (n != -1 && std::string(area.data()) != "valor") ++erros;
          if (lib_.LerArquivoSecs(s, area.data(), 16) > 1) ++erros;
        }
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    const int slot = Abre("/zorev/a.bin");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(lib_.FecharArquivo(static_cast<int16_t>(slot)), 0);
  }
  fim = true;
  for (auto& t : leitores) t.join();
  EXPECT_EQ(erros, 0);
}

}  // namespace
