/*
 * Tests the Qt-free BIN rules: key filtering and partial-text checks of the entry field, the
 * nine-digit padding that turns entries into intervals, overlap checks, list inclusion and
 * sorting, the ';' row format, and group saving with its name and overlap checks. Most tests are
 * tables of cases run in a loop, with the failing input streamed into the message. Digita
 * reproduces the form's typing path, so the sequence tests describe what a user can produce in the
 * field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config-package/bins/regras_bins.h"

namespace {

using namespace CfgBins;

// Types every character of `teclas` into an empty field the way the form does: a key that
// passes is added at the end.
std::string Digita(const std::string& teclas) {
  std::string texto;
  for (char c : teclas) {
    char key = c;
    // EditBinsKeyPress may rewrite texto itself and set key to '\0', so a key is appended only
    // when it still holds a character.
    EditBinsKeyPress(texto, key);
    if (key != '\0') texto += key;
  }
  return texto;
}

// For example, "-1" keeps only the '-', because an upper part may not be longer than an empty
// lower part.
TEST(BinsEditBinsKeyPress, TypedSequencesGiveTheEntryText) {
  struct Caso {
    const char* teclas;
    const char* texto;
  } casos[] = {
      {"12345", "12345"},                     // a fifth digit is an ordinary digit
      {"1234567890", "123456789-0"},          // a tenth digit opens the upper bound
      {"1234567891234567890", "123456789-123456789"},  // the upper part stops at nine
      {"123456-1234567", "123456-123456"},    // never longer than the lower part
      {"123456--7", "123456-7"},              // a second '-' is refused
      {"123456-7-8", "123456-78"},
      {"12a3b4 5.6/", "123456"},              // only digits and '-'
      {"123456789-", "123456789-"},           // a '-' after nine digits is just a '-'
      {"-1", "-"},                            // nothing above an empty lower part
  };
  for (const auto& c : casos) EXPECT_EQ(Digita(c.teclas), c.texto) << c.teclas;
}

TEST(BinsEditBinsKeyPress, ControlKeysPassAndHighCharactersAreRefused) {
  // Control keys pass unchanged even after a full nine-digit BIN, and the text is left untouched.
  for (char controle : {'\b', '\t', '\n', '\r', '\x1b'}) {
    std::string texto = "123456789";
    char key = controle;
    EditBinsKeyPress(texto, key);
    EXPECT_EQ(key, controle) << int(controle);
    EXPECT_EQ(texto, "123456789");
  }
  // DEL, bytes above 0x7f, the blank and '+' are all refused, and the text is left untouched.
  for (char outra : {'\x7f', '\xc3', '\xe9', ' ', '+'}) {
    std::string texto = "1234";
    char key = outra;
    EditBinsKeyPress(texto, key);
    EXPECT_EQ(key, '\0') << int(outra);
    EXPECT_EQ(texto, "1234");
  }
}

// "12345-123456" fails because its upper part is longer than its lower part; "-1" fails for the
// same reason.
TEST(BinsBinParcialValido, AcceptsWhatTypingCanProduceAndNothingElse) {
  struct Caso {
    const char* texto;
    bool valido;
  } casos[] = {
      {"", true},           {"-", true},           {"123456789", true},
      {"123456-654321", true}, {"1234567890", false}, {"12345-123456", false},
      {"12-3-4", false},    {"12a", false},        {"123456 ", false},
      {"-1", false},
  };
  for (const auto& c : casos) EXPECT_EQ(BinParcialValido(c.texto), c.valido) << c.texto;
}

// Overlap must be symmetric, so each case is checked in both orders. For example, 450000 widens to
// 450000000 to 450000999, which holds 450000999 but not 450001000.
TEST(BinsComparaBin, WidensBothEntriesToNineDigitsInEitherOrder) {
  struct Caso {
    const char* a;
    const char* b;
    bool sobrepoe;
  } casos[] = {
      {"400000-499999", "450000", true},
      {"400000-449999", "450000", false},
      {"5000000-5999999", "587654321", true},
      {"450000", "450000999", true},      // a 6-digit BIN covers every longer BIN it begins
      {"450000", "450001000", false},
      {"400000-449999", "449999", true},  // bounds are inclusive
      {"400000-449999", "430000-460000", true},
      {"430000-440000", "400000-499999", true},  // one interval inside the other
      {"123456789", "123456789", true},
      {"123456789", "123456788", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(ComparaBin(c.a, c.b), c.sobrepoe) << c.a << " x " << c.b;
    EXPECT_EQ(ComparaBin(c.b, c.a), c.sobrepoe) << c.b << " x " << c.a;
  }
}

TEST(BinsIntervalo, PadsTheLowerBoundWithZerosAndTheUpperWithNines) {
  EXPECT_EQ(CompletaBin("4500", '0'), "450000000");
  // "5000000-5999999" pads its lower part with '0' to 500000000 and its upper part with '9' to
  // 599999999.
  const IntervaloBin i = Intervalo("5000000-5999999");
  EXPECT_EQ(i.inferior, 500000000);
  EXPECT_EQ(i.superior, 599999999);
  // With no '-', the BIN itself is the upper part: 450000 padded with '9' gives 450000999.
  const IntervaloBin b = Intervalo("450000");
  EXPECT_EQ(b.inferior, 450000000);
  EXPECT_EQ(b.superior, 450000999);
}

// In the edited cases, row 0 is replaced by the entry before sorting. For example, {400000,
// 600000} with 700000 at row 0 becomes {600000, 700000}, while 600000123 still overlaps row 1's
// 600000.
TEST(BinsIncluiBin, RefusesBadEntriesAndOverlapsAndKeepsTheListSorted) {
  struct Caso {
    std::vector<std::string> antes;
    const char* entrada;
    int editada;
    ErroBin erro;
    std::vector<std::string> depois;
  } casos[] = {
      {{}, "12345", -1, ErroBin::Tamanho, {}},
      {{}, "1234567890", -1, ErroBin::Tamanho, {}},
      {{}, "12345-123456", -1, ErroBin::Tamanho, {}},
      {{}, "123456-12345", -1, ErroBin::Tamanho, {}},
      {{}, "12345a", -1, ErroBin::Tamanho, {}},  // pasted text is checked as well
      {{}, "500000-499999", -1, ErroBin::SuperiorMenor, {}},
      {{}, "450000", -1, ErroBin::Nenhum, {"450000"}},
      {{"450000"}, "4000000", -1, ErroBin::Nenhum, {"4000000", "450000"}},
      {{"450000"}, "400000-499999", -1, ErroBin::Existente, {"450000"}},
      {{"400000-499999"}, "450000", -1, ErroBin::Existente, {"400000-499999"}},
      {{"400000-449999"}, "450000", -1, ErroBin::Nenhum, {"400000-449999", "450000"}},
      {{"5000000-5999999"}, "587654321", -1, ErroBin::Existente, {"5000000-5999999"}},
      // The entry being edited goes back into its row and does not overlap itself.
      {{"400000-499999", "600000"}, "400000-449999", 0, ErroBin::Nenhum, {"400000-449999", "600000"}},
      {{"400000", "600000"}, "700000", 0, ErroBin::Nenhum, {"600000", "700000"}},
      {{"400000", "600000"}, "600000123", 0, ErroBin::Existente, {"400000", "600000"}},
  };
  for (const auto& c : casos) {
    // Each case works on its own copy, so a case that fails cannot change the next one's list.
    auto lista = c.antes;
    EXPECT_EQ(IncluiBin(lista, c.entrada, c.editada), c.erro) << c.entrada;
    EXPECT_EQ(lista, c.depois) << c.entrada;
  }
}

TEST(BinsOrdenaBins, ComparesCharacterCodesNotNumbers) {
  // Numerically 450000 is below 4000000, but by character codes "4000000" sorts first because '0'
  // < '5' at the second character.
  std::vector<std::string> lista{"450000", "4000000", "399999-400000", "123456789"};
  OrdenaBins(lista);
  EXPECT_EQ(lista, (std::vector<std::string>{"123456789", "399999-400000", "4000000", "450000"}));
}

TEST(BinsSeparaBins, ReadsTheRowsBinColumnAndJuntaBinsWritesIt) {
  EXPECT_EQ(SeparaBins("450000;400000-449999;"),
            (std::vector<std::string>{"450000", "400000-449999"}));
  // Empty pieces between ';' are dropped, and a last entry without ';' is still read.
  EXPECT_EQ(SeparaBins(";;450000"), (std::vector<std::string>{"450000"}));
  EXPECT_TRUE(SeparaBins("").empty());
  EXPECT_EQ(JuntaBins({"450000", "400000-449999"}), "450000;400000-449999;");
  EXPECT_EQ(JuntaBins({}), "");
}

// Two tables as the form keeps them, to show which table a rule looks at.
class BinsGruposTest : public ::testing::Test {
 protected:
  // Ouro covers 450000000 to 450000999 and Prata covers 500000000 to 599999999; the overlap cases
  // below fall into one or the other.
  Tabela credito{{"Ouro", "450000;", true}, {"Prata", "500000-599999;", false}};
  Tabela debito;
};

TEST_F(BinsGruposTest, IncludingRefusesEmptyNamesRepeatedNamesAndNoEntry) {
  struct Caso {
    const char* nome;
    std::vector<std::string> entradas;
    ErroGrupo erro;
  } casos[] = {
      {"", {"700000"}, ErroGrupo::NomeVazio},
      {"   ", {"700000"}, ErroGrupo::NomeVazio},
      {"ouro", {"700000"}, ErroGrupo::NomeExistente},
      {"  PRATA ", {"700000"}, ErroGrupo::NomeExistente},
      {"Bronze", {}, ErroGrupo::SemBin},
      {"Bronze", {"700000", "450000123"}, ErroGrupo::BinExistente},
      {"Bronze", {"587654321"}, ErroGrupo::BinExistente},
  };
  for (const auto& c : casos) {
    // Comparing the size against this copy checks that a refused group leaves the table as it was.
    const Tabela antes = credito;
    EXPECT_EQ(SalvaGrupo(credito, Modo::Incluir, -1, c.nome, c.entradas, false), c.erro) << c.nome;
    EXPECT_EQ(credito.size(), antes.size()) << c.nome;
  }
}

TEST_F(BinsGruposTest, TheSameNameAndBinsAreAcceptedInAnotherTable) {
  ASSERT_EQ(SalvaGrupo(debito, Modo::Incluir, -1, " Ouro ", {"450000", "500000-599999"}, true),
            ErroGrupo::Nenhum);
  ASSERT_EQ(debito.size(), 1u);
  // The name is stored with its surrounding blanks trimmed.
  EXPECT_EQ(debito[0].nome, "Ouro");
  EXPECT_EQ(debito[0].bins, "450000;500000-599999;");
  EXPECT_TRUE(debito[0].senha);
  ASSERT_EQ(SalvaGrupo(credito, Modo::Incluir, -1, "Bronze", {"700000"}, false), ErroGrupo::Nenhum);
  EXPECT_EQ(credito.back().nome, "Bronze");
  EXPECT_FALSE(credito.back().senha);
}

TEST_F(BinsGruposTest, NamesAreComparedInCapitalsAccentsIncluded) {
  // Accented letters are capitalized too, so "é" becomes "É" and "ç" becomes "Ç".
  EXPECT_EQ(NomeComparavel("  crédito ção "), "CRÉDITO ÇÃO");
  ASSERT_EQ(SalvaGrupo(credito, Modo::Incluir, -1, "Crédito", {"700000"}, false), ErroGrupo::Nenhum);
  EXPECT_EQ(SalvaGrupo(credito, Modo::Incluir, -1, "CRÉDITO", {"800000"}, false),
            ErroGrupo::NomeExistente);
}

TEST_F(BinsGruposTest, AlteringARowIgnoresItselfButNotTheOtherRows) {
  ASSERT_EQ(SalvaGrupo(credito, Modo::Alterar, 0, "Ouro", {"450000", "460000"}, false),
            ErroGrupo::Nenhum);
  EXPECT_EQ(credito[0].bins, "450000;460000;");
  EXPECT_FALSE(credito[0].senha);
  // 550000 falls in Prata's range in row 1, so the row is refused and keeps its previous bins.
  EXPECT_EQ(SalvaGrupo(credito, Modo::Alterar, 0, "Ouro", {"550000"}, true), ErroGrupo::BinExistente);
  EXPECT_EQ(credito[0].bins, "450000;460000;");
  // Row 2 is one past the last row of the two-row table, and -1 is refused as well.
  EXPECT_EQ(SalvaGrupo(credito, Modo::Alterar, 2, "Ouro", {"900000"}, true), ErroGrupo::LinhaInvalida);
  EXPECT_EQ(SalvaGrupo(credito, Modo::Alterar, -1, "Ouro", {"900000"}, true), ErroGrupo::LinhaInvalida);
  EXPECT_EQ(credito.size(), 2u);
}

}  // namespace
