/*
 * Exercises the INI layer on a temporary drive provided by DriveTest. The writer rewrites a file
 * in its own layout: a two-space indent, the file's line ending kept, and section and key names
 * matched without regard to case. The tests also cover deletion, whole-file rewrite through an
 * open handle, the open retry while another handle holds the file, the readers with their '{...}'
 * subsections and name lists, and the profile wrappers GravaIniString and LeIniString. Each case
 * writes its starting text with Escreve and compares the whole file afterwards with Le. Limits
 * checked include the reader's 1127-byte line and a file-size cap.
 */
#include "basico/ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "basico/files.h"
#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

using zorev::testing::DriveTest;

constexpr const char* kIni = "/zorev/config/t.ini";

class IniTest : public DriveTest {
 protected:
  // Creates /zorev/config before each test, since a write into a missing folder fails, as
  // PastaInexistenteNaoEscreveNada shows.
  void SetUp() override { drive_.WriteFile("/zorev/config/.keep", ""); }
  void Escreve(const std::string& s) { drive_.WriteFile(kIni, s); }
  std::string Le() { return drive_.ReadFile(kIni); }
};

// ---- Writer ---------------------------------------------------------------------------------

struct CasoEscrita {
  const char* nome;
  std::string antes;
  const char* secao;
  const char* chave;
  const char* valor;
  std::string depois;
};

// 1200 bytes is longer than the reader's 1127-byte line, so the LinhaLongaInteira case checks that
// the writer copies such a line whole instead of cutting it.
const std::string kLinhaLonga(1200, 'x');

// Read together, these cases show the LF rules. Every line under a header is indented by two
// spaces. Blank lines at the file's start, right after a header and at the end are dropped, and
// other runs of blank lines shrink to one. A new key goes after the section's last key and before
// its blank lines, and a missing section is appended at the end. A last line with no ending gets
// the file's own ending.
const CasoEscrita kCasosEscrita[] = {
    {"NovoArquivoLf", "", "S", "K", "V", "[S]\n  K=V\n"},
    {"LfMantidoERecuado", "[S]\nA=1\nB=2\n", "S", "A", "9", "[S]\n  A=9\n  B=2\n"},
    {"CrLfMantido", "[S]\r\n  A=1\r\n", "S", "A", "2", "[S]\r\n  A=2\r\n"},
    {"BrancoAntesDoIgualFica", "[S]\n  Key = old\n", "S", "Key", "new", "[S]\n  Key =new\n"},
    {"ChaveSemCaixa", "[S]\n  KEY=1\n", "S", "key", "2", "[S]\n  KEY=2\n"},
    {"SoNaSecaoPedida", "[A]\n  K=1\n[geral]\n  K=1\n", "Geral", "K", "2",
     "[A]\n  K=1\n[geral]\n  K=2\n"},
    {"ChaveNovaNoMeioAntesDoProximoCabecalho", "[A]\n  X=1\n\n[B]\n  Y=1\n", "A", "N", "v",
     "[A]\n  X=1\n  N=v\n\n[B]\n  Y=1\n"},
    {"ChaveNovaNaUltimaSecao", "[A]\n  X=1\n[B]\n  Y=1\n", "B", "N", "v",
     "[A]\n  X=1\n[B]\n  Y=1\n  N=v\n"},
    {"SecaoNovaNoFim", "[A]\n  X=1\n", "B", "N", "v", "[A]\n  X=1\n[B]\n  N=v\n"},
    {"ValorVazioNaoCriaChave", "\n\n[A]\n\n\n  X=1\n\n\n", "A", "N", "", "[A]\n  X=1\n"},
    {"ValorVazioEsvaziaChave", "[A]\n  X=1\n", "A", "X", "", "[A]\n  X=\n"},
    {"LinhasVaziasAntesDeChaves", "[A]\n  X=1\n\n\n{sub}\n  Y=2\n\n\n[B]\n", "B", "Z", "3",
     "[A]\n  X=1\n\n  {sub}\n  Y=2\n\n[B]\n  Z=3\n"},
    {"ComentarioCopiado", "[A]\n; nota\nX=1\n", "A", "X", "2", "[A]\n  ; nota\n  X=2\n"},
    {"LinhaLongaInteira", "[A]\n  L=" + kLinhaLonga + "\n  X=1\n", "A", "X", "2",
     "[A]\n  L=" + kLinhaLonga + "\n  X=2\n"},
    {"SemFimNaUltimaLinha", "[A]\r\n  X=1", "A", "Y", "2", "[A]\r\n  X=1\r\n  Y=2\r\n"},
};

class EscritaIni : public IniTest, public ::testing::WithParamInterface<CasoEscrita> {};

TEST_P(EscritaIni, RegravaNoLayoutDoDialeto) {
  const CasoEscrita& c = GetParam();
  // An empty starting text means the file does not exist yet, so the NovoArquivoLf case shows that
  // a new file gets LF endings.
  if (!c.antes.empty()) Escreve(c.antes);
  // 1 means the write succeeded; the whole file is then compared, not only the changed line.
  EXPECT_EQ(KS_IniWriteString(c.secao, c.chave, c.valor, kIni), 1);
  EXPECT_EQ(Le(), c.depois);
}

// Names each generated case after its nome field, so a failure reports which layout rule broke.
INSTANTIATE_TEST_SUITE_P(Casos, EscritaIni, ::testing::ValuesIn(kCasosEscrita),
                         [](const auto& info) { return std::string(info.param.nome); });

// Input the dialect cannot hold is refused and the file is left as it was.
TEST_F(IniTest, EscritaRecusadaNaoTocaOArquivo) {
  const std::string original = "[A]\n  X=1\n";
  // A section name of 127 characters is expected to be refused, like the other malformed names in
  // the table.
  const std::string secaoLonga(127, 's');
  // A key line is written indented, so "  X=" and the value must fit the reader's 1127.
  const std::string valorLongo(1127 - 4 + 1, 'v');
  struct {
    const char* secao;
    const char* chave;
    const char* valor;
  } casos[] = {
      {nullptr, "X", "1"},
      {"A", "X", "1\r\n[B]"},
      {"A\n", "X", "1"},
      {"A", "X\n", "1"},
      {"A", "K=J", "1"},
      {"A", "[B]", "1"},
      {"A", "  ", "1"},
      {secaoLonga.c_str(), "X", "1"},
      {"A", "X", valorLongo.c_str()},
  };
  // Every case starts again from the same original, so a refused write that still touched the file
  // shows up in the compare right after it.
  for (const auto& c : casos) {
    Escreve(original);
    EXPECT_EQ(KS_IniWriteString(c.secao, c.chave, c.valor, kIni), 0) << (c.secao ? c.secao : "null");
    EXPECT_EQ(Le(), original);
  }
  // The longest key line that fits is written.
  const std::string valorMax(1127 - 4, 'v');
  // Writes 1122 and then 1123 characters; the second gives "  X=" plus 1123 = exactly 1127 bytes,
  // the longest line allowed, and the read below returns all of it.
  EXPECT_EQ(KS_IniWriteString("A", "X", valorMax.substr(1).c_str(), kIni), 1);
  EXPECT_EQ(KS_IniWriteString("A", "X", valorMax.c_str(), kIni), 1);
  char lido[1200];
  EXPECT_EQ(KS_IniReadString("A", "X", "", lido, sizeof lido, kIni), valorMax.size());
}

TEST_F(IniTest, ArquivoAlemDoLimiteNaoERegravado) {
  Escreve("[A]\n  X=1\n");
  // A file this close to the size cap is refused; the size check after the call shows the writer
  // neither truncated nor extended it.
  std::filesystem::resize_file(drive_.Real(kIni), 0x4000000 - 8);
  EXPECT_EQ(KS_IniWriteString("A", "X", "2", kIni), 0);
  EXPECT_EQ(std::filesystem::file_size(drive_.Real(kIni)), 0x4000000u - 8);
}

TEST_F(IniTest, PastaInexistenteNaoEscreveNada) {
  // /zorev/nada is never created, so the write returns 0 and leaves no file behind.
  EXPECT_EQ(KS_IniWriteString("A", "X", "1", "/zorev/nada/t.ini"), 0);
  EXPECT_FALSE(drive_.Exists("/zorev/nada/t.ini"));
}

// ---- Delete ----------------------------------------------------------------------------------

TEST_F(IniTest, ApagaChaveESecao) {
  struct {
    std::string antes;
    const char* secao;
    const char* chave;
    int resultado;
    std::string depois;
  } casos[] = {
      {"[A]\n  X=1\n  Y=2\n[B]\n  X=3\n", "a", "x", 1, "[A]\n  Y=2\n[B]\n  X=3\n"},
      {"[A]\n  X=1\n\n[B]\n  X=3\n[C]\n", "B", nullptr, 1, "[A]\n  X=1\n\n[C]\n"},
      {"[A]\n  X=1\n\n\n  Y=2\n", "A", "X", 1, "[A]\n  Y=2\n"},
      {"[A]\r\n  X=1\r\n\r\n\r\n  Y=2\r\n", "A", "X", 1, "[A]\r\n\r\n\r\n  Y=2\r\n"},
      {"[A]\n  X=1\n", "Z", "X", 1, "[A]\n  X=1\n"},
      {"[A]\n  X=1\n", "", "X", 0, "[A]\n  X=1\n"},
      {"[A]\n  X=1\n", "A", "Q", 1, "[A]\n  X=1\n"},
  };
  // The cases show that names match without case and that a null key removes a whole section with
  // its lines. A missing section or key still returns 1 and changes nothing, while an empty
  // section name returns 0. The LF and CRLF files with the same lines differ after the delete: the
  // LF one loses the blank run and the CRLF one keeps it.
  for (const auto& c : casos) {
    Escreve(c.antes);
    EXPECT_EQ(KS_IniDelete(c.secao, c.chave, kIni), c.resultado) << c.antes;
    EXPECT_EQ(Le(), c.depois) << c.antes;
  }
  Escreve("[A]\n  X=1\n");
  EXPECT_EQ(KS_IniWriteString("A", "X", nullptr, kIni), 1);  // a null value deletes the key
  EXPECT_EQ(Le(), "[A]\n");
  // A null section is refused even when a key is given.
  EXPECT_EQ(KS_IniDelete(nullptr, "X", kIni), 0);
}

// ---- Rewrite ---------------------------------------------------------------------------------

TEST_F(IniTest, RegravacaoCresceEEncolheEReportaFalha) {
  Escreve("0123456789");
  KS_File* f = nullptr;
  ASSERT_EQ(KS_IniOpenWrite(&f, kIni), KS_OK);
  // Sixteen bytes replace a ten-byte file through the same handle, which stays open for the next
  // rewrite.
  EXPECT_EQ(KS_IniRewrite(&f, "abcdefghijklmnop", 16), KS_OK);
  EXPECT_EQ(Le(), "abcdefghijklmnop");
  // Shrinking to 3 bytes must drop the old tail, so the rewrite also sets the file's length.
  EXPECT_EQ(KS_IniRewrite(&f, "xyz", 3), KS_OK);
  EXPECT_EQ(Le(), "xyz");
  KS_IniClose(&f);

  ASSERT_EQ(KS_IniOpenRead(&f, kIni), KS_OK);  // a handle that cannot write
  // The handle from KS_IniOpenRead cannot write, so the rewrite reports an error and the file
  // keeps its last contents.
  EXPECT_NE(KS_IniRewrite(&f, "novo texto", 10), KS_OK);
  KS_IniClose(&f);
  EXPECT_EQ(Le(), "xyz");
}

// A rewrite replaces the file whole: a reader in another thread sees the old file or the new
// one, never a mix, and no temporary is left behind.
TEST_F(IniTest, RegravacaoNuncaMostraMeioArquivoNemDeixaTemporario) {
  // The profile writer leaves its own line unindented; the dialect's rewrite indents it.
  auto imagem = [](const std::string& recuo, const std::string& v) {
    // Builds the whole file for one value, with the key line indented by recuo.
    return "[A]\n" + recuo + "k=" + v + "\n\n[Z]\n  s=presente\n";
  };
  const std::string curta = imagem("  ", "1");
  const std::string longa = imagem("  ", std::string(300, 'x'));
  // The four files a reader may legally see: either value, with or without the indent.
  const std::vector<std::string> inteiras{curta, longa, imagem("", "1"),
                                          imagem("", std::string(300, 'x'))};
  Escreve(curta);
  std::atomic<bool> parar{false};
  std::atomic<long> leituras{0};
  std::atomic<long> rasgadas{0};
  std::thread leitor([&] {
    while (!parar.load()) {
      const std::string t = Le();
      ++leituras;
      // Any read that matches none of the whole files counts as torn, meaning the reader saw part
      // of an old file and part of a new one.
      if (std::find(inteiras.begin(), inteiras.end(), t) == inteiras.end()) ++rasgadas;
    }
  });
  // Alternates the short and long values, each time through both writers, so the file grows and
  // shrinks 600 times while the reader polls.
  for (int i = 0; i < 300; ++i) {
    const std::string v = (i % 2) ? std::string(300, 'x') : "1";
    ASSERT_EQ(KS_IniWriteString("A", "k", v.c_str(), kIni), 1) << i;
    ASSERT_EQ(GravaIniString("A", "k", v.c_str(), kIni), 1) << i;
  }
  while (leituras.load() < 10) std::this_thread::yield();
  parar = true;
  leitor.join();
  EXPECT_EQ(rasgadas.load(), 0) << "of " << leituras.load() << " reads";
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/config"))) {
    nomes.push_back(e.path().filename().string());
  }
  std::sort(nomes.begin(), nomes.end());
  // Only .keep and t.ini may remain, so every rewrite cleaned up whatever it used on the way.
  EXPECT_EQ(nomes, (std::vector<std::string>{".keep", "t.ini"}));
  // The last pass is i = 299, which is odd, so the file ends with 300 'x' characters on an
  // indented line.
  EXPECT_EQ(Le(), longa);
}

// ---- Open retry --------------------------------------------------------------------------------

TEST_F(IniTest, AberturaEsperaEnquantoOutroSeguraOArquivo) {
  Escreve("[A]\n  X=1\n");
  // A fake clock makes the waits cost no real time and makes the elapsed time exact.
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 5));
  const int64_t inicio = plat::MonotonicMs();
  KS_File* leitor = nullptr;
  ASSERT_EQ(KS_IniOpenRead(&leitor, kIni), KS_OK);  // others may read, not write

  char v[16];
  EXPECT_EQ(KS_IniReadString("A", "X", "", v, sizeof v, kIni), 1u);  // a second reader gets in
  // The clock did not move, so the second reader got in at once, without a single pause.
  EXPECT_EQ(plat::MonotonicMs(), inicio);
  EXPECT_EQ(KS_IniWriteString("A", "X", "2", kIni), 0);  // the writer gives up
  EXPECT_EQ(plat::MonotonicMs() - inicio, 50 * 100);     // after 50 pauses of 100 ms
  KS_IniClose(&leitor);

  // With the reading handle closed, the same write succeeds at the first try.
  EXPECT_EQ(KS_IniWriteString("A", "X", "2", kIni), 1);
  EXPECT_EQ(Le(), "[A]\n  X=2\n");
}

// ---- Readers ---------------------------------------------------------------------------------

const char* const kArquivoLeitura =
    "; cabecalho\r\n"
    "[Geral]\r\n"
    "  Nome =  valor com brancos  \r\n"
    "  Numero= -12abc\r\n"
    "  Grande=99999999999\r\n"
    "  Vazio=\r\n"
    "[Faixas]\r\n"
    "  Padrao=fora\r\n"
    "  {100-199}\r\n"
    "  Chave=cem\r\n"
    "  {2-9}\r\n"
    "  Chave=dois\r\n"
    "  {Loja}\r\n"
    "  Chave=loja\r\n"
    "[Outra]\r\n"
    "  Chave=outra\r\n";

TEST_F(IniTest, LeituraDeSecoesChavesESubsecoes) {
  Escreve(kArquivoLeitura);
  struct {
    const char* secao;
    const char* sub;
    const char* chave;
    const char* esperado;
  } casos[] = {
      {"geral", nullptr, "NOME", "valor com brancos"},
      {"Geral", nullptr, "Falta", "padrao"},
      {"Falta", nullptr, "Nome", "padrao"},
      {"Geral", nullptr, "Vazio", ""},
      {"Faixas", nullptr, "Padrao", "fora"},
      {"Faixas", nullptr, "Chave", "padrao"},  // the key lookup ends at a '{' line
      {"Faixas", "150", "Chave", "cem"},
      {"Faixas", "100", "Chave", "cem"},
      {"Faixas", "199", "Chave", "cem"},
      {"Faixas", "5", "Chave", "dois"},
      {"Faixas", "loja", "Chave", "loja"},
      {"Faixas", "20", "Chave", "dois"},     // string order: "2" <= "20" <= "9"
      {"Faixas", "99", "Chave", "padrao"},   // "99" sorts after "9" and after "199"
      {"Faixas", "Outra", "Chave", "padrao"},
  };
  // A '{lo-hi}' header matches when lo <= value <= hi as strings, and a header without '-' matches
  // by name without case. For example, "150" falls in {100-199}, "5" in {2-9} and "loja" in
  // {Loja}. "Outra" matches nothing and gets the default.
  for (const auto& c : casos) {
    char v[64];
    const uint32_t n = c.sub ? KS_IniReadStringSub(c.secao, c.sub, c.chave, "padrao", v, sizeof v, kIni)
                             : KS_IniReadString(c.secao, c.chave, "padrao", v, sizeof v, kIni);
    const std::string lido(v);
    EXPECT_EQ(lido, c.esperado) << c.secao << "/" << (c.sub ? c.sub : "") << "/" << c.chave;
    // The return value is the number of bytes copied, without the terminator.
    EXPECT_EQ(n, lido.size());
  }
  // Only the leading number is taken: "-12abc" reads as -12.
  EXPECT_EQ(KS_IniReadInt("Geral", "Numero", 7, kIni), -12);
  // A value too large for 32 bits saturates at INT32_MAX.
  EXPECT_EQ(KS_IniReadInt("Geral", "Grande", 7, kIni), INT32_MAX);
  EXPECT_EQ(KS_IniReadInt("Geral", "Vazio", 7, kIni), 7);
  EXPECT_EQ(KS_IniReadInt("Geral", "Falta", 7, kIni), 7);
  // An empty value gives the default, but a value present and not a number gives 0, as with "loja"
  // here.
  EXPECT_EQ(KS_IniReadIntSub("Faixas", "loja", "Chave", 3, kIni), 0);  // present, not a number
  EXPECT_EQ(KS_IniReadIntSub("Faixas", "Z", "Chave", 3, kIni), 3);
  // A missing file gives the default, like a missing key.
  EXPECT_EQ(KS_IniReadInt("Geral", "Numero", 7, "/zorev/config/falta.ini"), 7);
  char v[16];
  EXPECT_EQ(KS_IniReadString("Geral", "Nome", "def", v, sizeof v, "/zorev/config/falta.ini"), 3u);
  EXPECT_STREQ(v, "def");
  // Worked numbers: the raw value "  valor com brancos  " is cut to 5 bytes plus the terminator in
  // 6, giving "  val", and then trimmed to 3.
  EXPECT_EQ(KS_IniReadString("Geral", "Nome", "def", v, 6, kIni), 3u);  // "  val": cut, then trimmed
  EXPECT_STREQ(v, "val");
}

TEST_F(IniTest, ListasDeSecoesEChaves) {
  Escreve(kArquivoLeitura);
  char lista[64];
  // With no section and no key, the call lists the section names, each ending in NUL, with one
  // more NUL after the last; the comment line above [Geral] is not listed.
  uint32_t n = KS_IniReadString(nullptr, nullptr, "", lista, sizeof lista, kIni);
  EXPECT_EQ(std::string(lista, n), std::string("Geral\0Faixas\0Outra\0", 19));
  EXPECT_EQ(lista[n], '\0');
  n = KS_IniReadString("Geral", nullptr, "", lista, sizeof lista, kIni);
  // Key names keep a blank that stood before '=', so the first is "Nome "; 5+1+6+1+6+1+5+1 = 26.
  EXPECT_EQ(std::string(lista, n), std::string("Nome \0Numero\0Grande\0Vazio\0", 26));
  // A name that does not fit whole ends the list; the list still ends with an empty string.
  n = KS_IniListSections(lista, 14, kIni);
  EXPECT_EQ(std::string(lista, n), std::string("Geral\0Faixas\0", 13));
  EXPECT_EQ(lista[13], '\0');
}

// Hostile subsection lines never match by accident and never overrun anything.
TEST_F(IniTest, SubsecoesMalFormadas) {
  const std::string longa(1200, '1');
  Escreve("[S]\n  {" + longa + "-" + longa + "}\n  K=a\n  {-}\n  K=b\n  {199-100}\n  K=c\n"
          "  {150\n  K=d\n  {}\n  K=e\n  {" + std::string(127, '0') + "-9}\n  K=f\n  {140-160}\n  K=g\n");
  char v[16];
  // Only the last header, {140-160}, is expected to hold "150", so none of the malformed headers
  // before it may match.
  KS_IniReadStringSub("S", "150", "K", "nada", v, sizeof v, kIni);
  EXPECT_STREQ(v, "g");
  // An empty value matches "{-}", whose two bounds are both empty.
  KS_IniReadStringSub("S", "", "K", "nada", v, sizeof v, kIni);
  EXPECT_STREQ(v, "b");  // "{-}" holds only the empty value
  const std::string valorLongo(127, '1');
  // 4 is the length of the default "nada", so no header matched the 127-character value.
  EXPECT_EQ(KS_IniReadStringSub("S", valorLongo.c_str(), "K", "nada", v, sizeof v, kIni), 4u);

  const char* b = nullptr;
  const char* a = nullptr;
  size_t nb = 0;
  size_t na = 0;
  // Splits at the first '-' and returns a pointer and length for each side; the "1-2-3" case
  // leaves "2-3" on the right, and a text with no '-' returns 0.
  EXPECT_EQ(KS_IniParseRange("100-199", 7, &b, &nb, &a, &na), 1);
  EXPECT_EQ(std::string(b, nb), "100");
  EXPECT_EQ(std::string(a, na), "199");
  EXPECT_EQ(KS_IniParseRange("1-2-3", 5, &b, &nb, &a, &na), 1);
  EXPECT_EQ(std::string(a, na), "2-3");
  EXPECT_EQ(KS_IniParseRange("loja", 4, &b, &nb, &a, &na), 0);
}

// The rest of a line longer than the buffer is dropped, never read as a line of its own.
TEST_F(IniTest, LinhaLongaCortadaNaLeitura) {
  const std::string valor(1300, 'v');
  // "  Longa=" is 8 bytes and the 1119 'a' characters fill the 1127-byte line exactly, so "[X]"
  // lies past the buffer and must not be read as a header.
  Escreve("[S]\n  Longa=" + std::string(1127 - 8, 'a') + "[X]\n  Depois=1\n"
          "  Cheia=" + valor + "Oculta=2\n  Fim=3");
  char v[2000];
  EXPECT_EQ(KS_IniReadString("S", "Depois", "", v, sizeof v, kIni), 1u);
  // "Oculta=2" lies beyond 1127 bytes of the Cheia line, so it is dropped and the read returns the
  // 4-byte default.
  EXPECT_EQ(KS_IniReadString("S", "Oculta", "nada", v, sizeof v, kIni), 4u);
  EXPECT_EQ(KS_IniReadString("S", "Cheia", "", v, sizeof v, kIni), 1127u - 8);
  // The last line has no line ending and is still read.
  EXPECT_EQ(KS_IniReadInt("S", "Fim", 0, kIni), 3);
  char lista[64];
  // 2 is "S" with its NUL; [X] was dropped with the rest of the long line.
  EXPECT_EQ(KS_IniListSections(lista, sizeof lista, kIni), 2u);  // "S" only
}

TEST_F(IniTest, VariantesSemSecao) {
  Escreve("A=1\nB=2\n");
  EXPECT_EQ(KS_IniWriteStringNoSection("b", "3", kIni), 1);
  EXPECT_EQ(KS_IniWriteStringNoSection("C", "4", kIni), 1);
  EXPECT_EQ(Le(), "  A=1\n  B=3\n  C=4\n");  // the key keeps its own spelling
  char v[8];
  EXPECT_EQ(KS_IniReadStringNoSection("B", "", v, sizeof v, kIni), 1u);
  EXPECT_STREQ(v, "3");
  EXPECT_EQ(KS_IniReadStringNoSection("D", "x", v, sizeof v, kIni), 1u);
  EXPECT_STREQ(v, "x");
  // Writing into a section that does not exist yet creates it.
  EXPECT_EQ(KS_IniWriteInt("N", "I", -5, kIni), 1);
  EXPECT_EQ(KS_IniReadInt("N", "I", 0, kIni), -5);
  EXPECT_EQ(KS_IniFileExists(kIni), 1);
  EXPECT_EQ(KS_IniFileExists("/zorev/config/falta.ini"), 0);
}

// ---- Profile wrappers ----------------------------------------------------------------------------

// The working-key file: written by GravaIniString, read back by LeIniString.
TEST_F(IniTest, ArquivoDeChaveDeTrabalho) {
  constexpr const char* kWk = "/zorev/tmp/___WK___.ini";
  // Creates /zorev/tmp, since writes into a missing folder fail.
  drive_.WriteFile("/zorev/tmp/.keep", "");
  EXPECT_EQ(GravaIniString("00000000", "208", "0123456789ABCDEF01", kWk), 1);
  // A new file written by GravaIniString gets CRLF endings, unlike the LF of a new file written by
  // KS_IniWriteString.
  EXPECT_EQ(drive_.ReadFile(kWk), "[00000000]\r\n  208=0123456789ABCDEF01\r\n");
  char lido[32];
  EXPECT_EQ(LeIniString("00000000", "208", "", lido, sizeof lido, kWk), 18u);
  EXPECT_STREQ(lido, "0123456789ABCDEF01");

  EXPECT_EQ(GravaIniString("00000000", "208", "FEDCBA9876543210AA", kWk), 1);
  EXPECT_EQ(GravaIniInt("00000000", "209", 7, kWk), 1);
  EXPECT_EQ(drive_.ReadFile(kWk), "[00000000]\r\n  208=FEDCBA9876543210AA\r\n  209=7\r\n");
  EXPECT_EQ(LeIniInt("00000000", "209", 0, kWk), 7);

  EXPECT_EQ(GravaIniString(nullptr, "208", "x", kWk), 0);
  EXPECT_EQ(GravaIniString("00000000", "208", "a\r\nb", kWk), 0);
  // Both refused writes left the earlier 18-character value in place.
  EXPECT_EQ(LeIniString("00000000", "208", "", lido, sizeof lido, kWk), 18u);
}

// What the profile reader (the module's reader) sees in a file survives the dialect's
// rewrite: a stray CR ends a line for both, so no hidden header comes to light ahead of the
// key just written; a byte-order mark stays ahead of the first line, so a header there stays
// a header.
TEST_F(IniTest, GravaIniStringLidaDeVoltaPeloPerfil) {
  struct Caso {
    const char* antes;
    const char* outraChave;  // a key of the file the rewrite must keep readable
  };
  const Caso casos[] = {
      {"[x\r[EMPR0001]\n", nullptr},
      {"[x\r\r[empr0001]\r\nk=1\r\n[EMPR0001]\r\n", "k"},
      {"a=b\r[EMPR0001]", nullptr},
      {"\xEF\xBB\xBF[empr0001]\r\nk=1\r\n", "k"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.antes);
    Escreve(c.antes);
    // Each starting text puts a line break or a byte-order mark near the header; the write and the
    // read-back below must both see [EMPR0001] as the section.
    ASSERT_EQ(GravaIniString("EMPR0001", "CodigoEstabelecimento", "12345", kIni), 1);
    char v[16];
    EXPECT_EQ(LeIniString("EMPR0001", "CodigoEstabelecimento", "", v, sizeof v, kIni), 5u);
    EXPECT_STREQ(v, "12345");
    if (c.outraChave) {
      EXPECT_EQ(LeIniInt("EMPR0001", c.outraChave, 0, kIni), 1);
    }
  }
  // After the last case, the byte-order mark and the header's own case are kept, and the new key
  // is appended, indented, after k.
  EXPECT_EQ(drive_.ReadFile(kIni), "\xEF\xBB\xBF[empr0001]\r\n  k=1\r\n  CodigoEstabelecimento=12345\r\n");
}

TEST_F(IniTest, LeiturasDoPerfilIgnoramORecuo) {
  // The profile readers ignore indents of any width, blanks around '=' and the case of section and
  // key names.
  Escreve("[Geral]\r\n  Nome=valor\r\n    Numero = 42\r\n");
  char v[16];
  EXPECT_EQ(LeIniString("geral", "nome", "", v, sizeof v, kIni), 5u);
  EXPECT_STREQ(v, "valor");
  EXPECT_EQ(LeIniInt("Geral", "Numero", 0, kIni), 42);
}

}  // namespace
