// TIniSeg with the kvmem image built into this library.
#include "config-package/iniseg/iniseg.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "config-package/iniseg/carregador.h"
#include "config-package/iniseg/resumo.h"
#include "config-package/iniseg/tests/fixture.h"

namespace iniseg::teste {
namespace {

namespace fs = std::filesystem;

// A system path, which GravaBin writes through the drive.
constexpr const char* kBin = "/zorev/config/Seg.bin";

// The whole file as bytes, or empty when it cannot be read.
std::vector<uint8_t> LeBytes(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(IniSegTest, LoadsAPrivateCopyOfTheLibraryAndRemovesItAtOnce) {
  GravaBin(kBin, "[S]\nK=valor\n");
  {
    TIniSeg ini(kBin, kChave);
    EXPECT_EQ(ini.Handle(), 0);
    EsperaCopiaRemovida(ini, Temp());
    EXPECT_EQ(RestosNaTemp(), "");
    EXPECT_EQ(ini.LerString("S", "K", "#"), "valor");
  }
  EXPECT_FALSE(drive_.Exists("/tmp"));  // the drive root needs no temporary folder
  // A successful open shows no message and gives no beep.
  EXPECT_TRUE(mensagens_.mostradas.empty());
  EXPECT_EQ(mensagens_.beeps, 0);
  EXPECT_EQ(RestosNaTemp(), "");
}

TEST_F(IniSegTest, EachObjectHasItsOwnLibrary) {
  GravaBin("/zorev/config/Um.bin", "[S]\nK=um\n");
  GravaBin("/zorev/config/Dois.bin", "[S]\nK=dois\n");
  TIniSeg um("/zorev/config/Um.bin", kChave);
  TIniSeg dois("/zorev/config/Dois.bin", kChave);
  // Different addresses for the same function show that two separate copies are loaded.
  EXPECT_NE(um.AbrirArquivo, dois.AbrirArquivo);
  EXPECT_EQ(um.LerString("S", "K", "#"), "um");
  EXPECT_EQ(dois.LerString("S", "K", "#"), "dois");
}

// Each way the file can stay closed: the handle, the one message, and reads that give
// nothing; no copy of the library is left behind.
struct CasoFechado {
  // Also serves as the test's name and as the switch in Prepara.
  const char* nome;
  int16_t handle;
  const char* texto;
  // The constructor beeps only for its own messages; the load-failure message comes without a
  // beep.
  int beeps;
};

// Lets gtest print a case by its name.
void PrintTo(const CasoFechado& c, std::ostream* os) { *os << c.nome; }

class FechadoTest : public IniSegTest, public ::testing::WithParamInterface<CasoFechado> {
 protected:
  void TearDown() override {
    // Restores the built-in image, which every object in the process shares, before the next test
    // runs.
    IniSeg::TrocaImagemKvMem({});
    IniSegTest::TearDown();
  }

  // Each name sets up one failure; ArquivoFalta only skips writing the file.
  void Prepara(const std::string& nome) {
    // Damaged bytes keep the built-in digest; a replacement library brings its own.
    uint64_t resumo = IniSeg::KvMemResumo;
    if (nome == "ImagemTruncada") {
      // With half the bytes the digest no longer matches, so CarregaImagem refuses before writing
      // anything.
      imagem_.assign(IniSeg::KvMemBytes, IniSeg::KvMemBytes + IniSeg::KvMemTamanho / 2);
    } else if (nome == "ImagemAlterada") {
      imagem_.assign(IniSeg::KvMemBytes, IniSeg::KvMemBytes + IniSeg::KvMemTamanho);
      // One bit flipped a third of the way in has the same effect.
      imagem_[imagem_.size() / 3] ^= 0x01;
    } else if (nome == "NaoEBiblioteca") {
      imagem_.assign(4096, 0x5A);
      // The digest matches, so the bytes are written out and dlopen then refuses them.
      resumo = IniSeg::ResumoImagem(imagem_.data(), imagem_.size());
    } else if (nome == "ImagemSemUmaFuncao") {
      // A library without one of the seven functions: it loads but binding fails, so the
      // constructor reports -1000 with a beep.
      imagem_ = LeBytes(KVMEM_INCOMPLETA);
      ASSERT_FALSE(imagem_.empty());
      resumo = IniSeg::ResumoImagem(imagem_.data(), imagem_.size());
    } else if (nome == "SemPastaTemporaria") {
      // mkstemps cannot create the copy, so loading ends as NaoGravada.
      fs::remove_all(Temp());
    }
    if (!imagem_.empty()) IniSeg::TrocaImagemKvMem({imagem_, resumo});
    if (nome != "ArquivoFalta") GravaBin(kBin, "[S]\nK=valor\n");
  }

  std::vector<uint8_t> imagem_;
};

TEST_P(FechadoTest, ReportsOnceAndReadsNothing) {
  const CasoFechado& c = GetParam();
  Prepara(c.nome);
  {
    TIniSeg ini(kBin, kChave);
    EXPECT_EQ(ini.Handle(), c.handle);
    ASSERT_EQ(mensagens_.Textos(), std::vector<std::string>{c.texto});
    EXPECT_EQ(mensagens_.mostradas[0].titulo, "Configurador KAP");
    EXPECT_EQ(mensagens_.mostradas[0].icone, forms::Icone::Erro);
    EXPECT_EQ(mensagens_.beeps, c.beeps);

    // Reads give empty text rather than the default, and the list is left as it was.
    EXPECT_EQ(ini.LerString("S", "K", "padrao"), "");
    std::vector<std::string> lista{"antes"};
    ini.LerSections(lista);
    EXPECT_EQ(lista, std::vector<std::string>{"antes"});
    // Must show no message and leave no copy in the temporary folder.
    ini.EscreverString("S", "K", "novo");
    // SemPastaTemporaria removed the folder.
    if (fs::exists(Temp())) {
      EXPECT_EQ(RestosNaTemp(), "");
    }
  }
  // Still exactly one message after the destructor has run.
  EXPECT_EQ(mensagens_.mostradas.size(), 1u);
}

// Each test takes its name from nome.
INSTANTIATE_TEST_SUITE_P(
    Casos, FechadoTest,
    ::testing::Values(
        CasoFechado{"ArquivoFalta", -2,
                    "ERRO: Falha ao tentar abrir o arquivo. [/zorev/config/Seg.bin] [CÓDIGO ERRO:-2]",
                    1},
        CasoFechado{"ImagemTruncada", TIniSeg::kSemBiblioteca, "KvMem não foi montado.", 0},
        CasoFechado{"ImagemAlterada", TIniSeg::kSemBiblioteca, "KvMem não foi montado.", 0},
        CasoFechado{"NaoEBiblioteca", TIniSeg::kSemBiblioteca, "KvMem não foi montado.", 0},
        CasoFechado{"ImagemSemUmaFuncao", TIniSeg::kSemBiblioteca,
                    "ERRO: Esta faltando um arquivo de segurança. [CÓDIGO ERRO:-1000]", 1},
        CasoFechado{"SemPastaTemporaria", TIniSeg::kSemBiblioteca,
                    "ERRO: Esta faltando um arquivo de segurança. [CÓDIGO ERRO:-1000]", 1}),
    [](const ::testing::TestParamInfo<CasoFechado>& i) { return std::string(i.param.nome); });

TEST_F(IniSegTest, ReadsAreCutToShortTexts) {
  const std::string longo(3000, 'v');
  GravaBin(kBin, "[S]\nLonga=" + longo + "\nK=valor\n");
  TIniSeg ini(kBin, kChave);
  // The library hands over up to 3071 characters; the reader keeps 255.
  EXPECT_EQ(ini.LerString("S", "Longa", "#"), longo.substr(0, 255));
  const std::string padrao(200, 'p');
  // The default area keeps 128 of the 200 characters.
  EXPECT_EQ(ini.LerString("S", "Falta", padrao), padrao.substr(0, 128));
  // A key of 3001 characters is cut to 2024, matches no key in the file, and the default comes
  // back.
  EXPECT_EQ(ini.LerString("S", "K" + std::string(3000, 'x'), "#"), "#");
}

TEST_F(IniSegTest, SectionNamesAreAddedToTheList) {
  GravaBin(kBin, "[GERAL]\nA=1\n[REDES]\n[IFS]\n");
  TIniSeg ini(kBin, kChave);
  std::vector<std::string> lista{"antes"};
  ini.LerSections(lista);
  EXPECT_EQ(lista, (std::vector<std::string>{"antes", "GERAL", "REDES", "IFS"}));
}

TEST_F(IniSegTest, AWriteIsSeenByTheNextRead) {
  // Lines here end in CRLF.
  GravaBin(kBin, "[GERAL]\r\nMaximoRedes=1\r\n[REDES]\r\n001=Um\r\n");
  TIniSeg ini(kBin, kChave);
  ini.EscreverString("REDES", "002", "Dois");
  ini.EscreverString("GERAL", "MaximoRedes", "2");
  // Both writes are seen, each one through its reopen.
  EXPECT_EQ(ini.LerString("REDES", "002", "#"), "Dois");
  EXPECT_EQ(ini.LerString("GERAL", "MaximoRedes", "#"), "2");

  // A write the library refuses changes nothing and keeps the file open.
  const std::string antes = drive_.ReadFile(kBin);
  // A value holding a line break and a section header is refused: the file's bytes stay the same
  // and the handle is kept.
  ini.EscreverString("REDES", "003", "Tres\r\n[X]");
  EXPECT_EQ(drive_.ReadFile(kBin), antes);
  EXPECT_GE(ini.Handle(), 0);
  EXPECT_EQ(ini.LerString("REDES", "001", "#"), "Um");
  EXPECT_EQ(RestosNaTemp(), "");
  EXPECT_TRUE(mensagens_.mostradas.empty());
}

TEST_F(IniSegTest, ReadsNeverFallBetweenAWriteAndItsReopen) {
  std::string plano = "[S]\n";
  // Two thousand comment lines make each write and reopen slow, which widens the window a read
  // could fall into.
  for (int i = 0; i < 2000; ++i) plano += "; linha de comentario\n";
  GravaBin(kBin, plano + "K=a\n");
  TIniSeg ini(kBin, kChave);
  std::atomic<bool> fim{false};
  std::atomic<int> erradas{0};
  std::thread leitor([&] {
    while (!fim) {
      const std::string v = ini.LerString("S", "K", "#");
      // Any text other than the two values, such as empty text from a closed slot, counts as
      // wrong.
      if (v != "a" && v != "b") ++erradas;
    }
  });
  // The values alternate: i = 0 writes "b" and i = 1 writes "a".
  for (int i = 0; i < 60; ++i) ini.EscreverString("S", "K", i % 2 ? "a" : "b");
  fim = true;
  leitor.join();
  EXPECT_EQ(erradas, 0);
}

TEST_F(IniSegTest, ExtractTempDirIsTheSystemTemporaryFolder) {
  // Saved because the cases replace the TMPDIR that the fixture set.
  const char* anterior = getenv("TMPDIR");
  const std::optional<std::string> guardado =
      anterior ? std::optional<std::string>(anterior) : std::nullopt;
  struct Caso {
    const char* tmpdir;
    const char* esperado;
  } casos[] = {{nullptr, "/tmp"}, {"/var/tmp/x", "/var/tmp/x"}, {"relativa", "/tmp"}};
  for (const Caso& c : casos) {
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    // The file does not exist; the object is built only to call ExtractTempDir.
    TIniSeg ini("/nao/existe.bin", kChave);
    EXPECT_EQ(ini.ExtractTempDir(), c.esperado);
  }
  if (guardado) {
    setenv("TMPDIR", guardado->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace iniseg::teste
