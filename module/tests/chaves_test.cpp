/*
 * Checks the key unit from outside: IniciaChaves draws a working key and publishes it in the work
 * file and, as "50" plus 18 characters, in the key field MontaCampoChavePdv builds; DecifraPinPdv
 * and MontaCampoPinHost turn a PDV password into a clear PIN or into the host's PIN field. The
 * helpers redo each PDV step on their own: decipher the published text under the master key,
 * encipher a format-0 PIN block under the result, append the check letters. TearDown turns the
 * keys off before the drive fixture's teardown, so no test inherits a started key.
 */
#include "module/chaves.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "basico/crypto.h"
#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

using Bloco = std::array<uint8_t, 8>;

// Key field of a PDV that gets no key: "99" and 18 zeros, 20 characters, the same length as "50"
// plus the published text, so whole fields compare.
const std::string kSemChave = "99" + std::string(18, '0');
constexpr char kGerPdv[] = "/zorev/config/gerpdv.ini";
// File where IniciaChaves writes the working key; the tests look for it under a "[00000000]"
// section as "208=" plus the text, 208 being the number passed to IniciaChaves.
constexpr char kArquivoWk[] = "/zorev/tmp/___WK___.ini";

// Turns the first 16 hex digits into 8 bytes, two digits per byte; later characters are ignored,
// and shorter or non-hex input makes the standard conversions throw.
Bloco DeHex(const std::string& hex) {
  Bloco b{};
  for (size_t i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return b;
}

std::string ParaHex(const Bloco& b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t x : b) s += {kHex[x >> 4], kHex[x & 0x0F]};
  return s;
}

// As the helpers use it, mode 0 enciphers one block and mode 1 deciphers it.
Bloco Des(int modo, const Bloco& bloco, const Bloco& chave) {
  Bloco saida{};
  ExecutaDes(modo, bloco.data(), chave.data(), saida.data());
  return saida;
}

// The master key the PDVs hold: the built-in text deciphered under the fixed key.
Bloco MestraClara() { return Des(1, DeHex("5D2B90C4E7A1F836"), DeHex("3C91E04B7D2A58F6")); }

// Keeps exactly kTamCampoChavePdv characters without stopping at a NUL, so comparisons see the
// whole field.
std::string CampoChave(const char* empresa, const char* pdv) {
  char campo[kTamCampoChavePdv + 1] = {};
  MontaCampoChavePdv(empresa, pdv, campo);
  return std::string(campo, kTamCampoChavePdv);
}

// Check letters computed here from their definition.
std::string Digitos(const std::string& texto16) {
  // Running value v = (v * 7 + low nibble of the character) mod 256; for 'A' to 'F' the low nibble
  // is 1 to 6, not 10 to 15. Example: fifteen '0' then '1' leaves v = 1, and the high and low
  // nibbles give "ab", so each letter lies in 'a' to 'p'.
  unsigned v = 0;
  for (char c : texto16) v = (v * 7 + (static_cast<unsigned>(c) & 0x0F)) % 256;
  return {static_cast<char>('a' + (v >> 4)), static_cast<char>('a' + (v & 0x0F))};
}

// PIN block of ISO 9564 format 0, built from its definition: length, PIN digits, 'F' fill,
// XOR 0000 and the 12 account digits before the last one.
Bloco BlocoPinFormato0(const std::string& pin, const std::string& digitosConta) {
  // First half: '0', the PIN length and the PIN, padded with 'F' to 16 digits; PIN "1234" gives
  // "041234FFFFFFFFFF".
  std::string campoPin = "0" + std::to_string(pin.size()) + pin;
  campoPin.resize(16, 'F');
  // Needs at least 13 account digits: "1234567890123456" gives "456789012345", XORed in as
  // "0000456789012345".
  std::string doze = digitosConta.substr(digitosConta.size() - 13, 12);
  Bloco a = DeHex(campoPin), b = DeHex("0000" + doze), r{};
  for (int i = 0; i < 8; ++i) r[i] = a[i] ^ b[i];
  return r;
}

class ChavesTest : public zorev::testing::DriveTest {
 protected:
  // The working-key file and the failure report are written under /zorev/tmp, so the folder must
  // exist before any start.
  void SetUp() override { std::filesystem::create_directories(drive_.Real("/zorev/tmp")); }
  void TearDown() override {
    DesligaChaves();
    DriveTest::TearDown();
  }

  // Starts the keys and returns the 18-character working-key text as published.
  std::string Inicia() {
    // 1 means a start with everything written; the unwritable-file test shows 0 when the file
    // write fails.
    EXPECT_EQ(IniciaChaves(208), 1);
    return TextoPublicado();
  }
  // The text every PDV gets when ConfiguraPorTerminal is 0.
  static std::string TextoPublicado() {
    // Under the default configuration any company and PDV get the same field, so one pair stands
    // for all; the "50" head is dropped.
    std::string campo = CampoChave("EMPRESA1", "PDV00001");
    EXPECT_EQ(campo.substr(0, 2), "50");
    return campo.substr(2);
  }
  // The clear working key, recovered the way a PDV does.
  static Bloco ChaveTrabalho(const std::string& texto) { return Des(1, DeHex(texto.substr(0, 16)), MestraClara()); }
  // A password as a PDV sends it: PIN block under the working key, hex, check letters.
  static std::string Senha(const std::string& texto, const Bloco& blocoPin) {
    // 16 hex digits of the enciphered block followed by the published text's own check letters, 18
    // characters in all.
    return ParaHex(Des(0, blocoPin, ChaveTrabalho(texto))) + texto.substr(16);
  }
  static std::string Pin(const char* conta, const std::string& senha) {
    // The '#' fill shows any byte DecifraPinPdv leaves alone; the result is read up to the
    // terminator the routine writes.
    char pin[kTamPinPdv];
    std::memset(pin, '#', sizeof pin);
    DecifraPinPdv(conta, senha.c_str(), pin);
    return pin;
  }
};

TEST_F(ChavesTest, PublishesTheWorkingKeyInTheFileAndTheKeyField) {
  std::string texto = Inicia();
  ASSERT_EQ(texto.size(), 18u);
  // Only the first 16 characters are upper-case hex; the check letters at 16 and 17 are lower
  // case.
  EXPECT_EQ(texto.find_first_not_of("0123456789ABCDEF"), 16u);
  EXPECT_EQ(texto.substr(16), Digitos(texto.substr(0, 16)));

  std::string arquivo = drive_.ReadFile(kArquivoWk);
  EXPECT_NE(arquivo.find("[00000000]"), std::string::npos) << arquivo;
  EXPECT_NE(arquivo.find("208=" + texto), std::string::npos) << arquivo;
}

TEST_F(ChavesTest, EveryStartDrawsAFreshKeyWithEvenBitCounts) {
  std::set<std::string> vistas;
  // Each of 32 starts gives a key whose every byte has an even number of set bits, and no two keys
  // are alike.
  for (int i = 0; i < 32; ++i) {
    std::string texto = Inicia();
    Bloco chave = ChaveTrabalho(texto);
    for (uint8_t b : chave) ASSERT_EQ(std::popcount(b) % 2, 0) << texto;
    vistas.insert(ParaHex(chave));
  }
  EXPECT_EQ(vistas.size(), 32u);
}

TEST_F(ChavesTest, FileThatCannotBeWrittenIsReportedButKeysStayOn) {
  plat::InstallFakeClock(zorev::testing::NoonUtcNs(2024, 3, 5));
  std::filesystem::create_directories(drive_.Real(kArquivoWk));  // a folder where the file goes
  EXPECT_EQ(IniciaChaves(208), 0);

  // The failure is written as a 264-byte report starting "ZORKAP", its NUL-ended text from byte 8.
  std::string msg = drive_.ReadFile("/zorev/tmp/arq_0000.msg");
  ASSERT_EQ(msg.size(), 264u);
  EXPECT_EQ(msg.substr(0, 6), "ZORKAP");
  EXPECT_EQ(std::string(msg.c_str() + 8), "ERRO GRAVACAO WK Debito Bloqueado");

  // Although IniciaChaves returned 0, the key field still carries a text with valid check letters.
  std::string texto = TextoPublicado();
  EXPECT_EQ(texto.substr(16), Digitos(texto.substr(0, 16)));
}

TEST_F(ChavesTest, KeysOffGiveNoKeyField) {
  EXPECT_EQ(CampoChave("EMPRESA1", "PDV00001"), kSemChave);
  Inicia();
  DesligaChaves();
  EXPECT_EQ(CampoChave("EMPRESA1", "PDV00001"), kSemChave);
}

struct CasoCampo {
  const char* nome;
  const char* gerpdv;      // content of gerpdv.ini, null: absent
  const char* terminais;   // content of EMPRESA1's Terminais.ini, null: absent
  const char* empresa;
  const char* pdv;
  bool recebe;
};

// With no gerpdv.ini or ConfiguraPorTerminal at 0 every PDV gets the key; at 1 the company's
// TipoConfiguracaoMk 0 refuses it, 1 refuses a PDV whose HabilitaMkKS is 0 and 2 grants it, and a
// missing Terminais.ini grants it unless ConfiguracaoPadraoPorTerminal is 0. Company codes other
// than 8 letters or digits, and empty or odd PDV ids under per-terminal rules, get no key.
const CasoCampo kCasosCampo[] = {
    {"sem gerpdv", nullptr, nullptr, "EMPRESA1", "PDV00001", true},
    {"todos", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=0\r\n", "[Geral]\r\nTipoConfiguracaoMk=0\r\n",
     "EMPRESA1", "PDV00001", true},
    {"empresa nenhum", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", "[Geral]\r\nTipoConfiguracaoMk=0\r\n",
     "EMPRESA1", "PDV00001", false},
    {"padroes", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", "[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1",
     "PDV00001", true},
    {"sem terminais", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", nullptr, "EMPRESA1", "PDV00001", true},
    {"padrao nenhum", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\nConfiguracaoPadraoPorTerminal=0\r\n",
     nullptr, "EMPRESA1", "PDV00001", false},
    {"padrao por terminal recusa",
     "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\nConfiguracaoPadraoPorTerminal=1\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=-1\r\n[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1", "PDV00001", false},
    {"padrao por terminal sem secao",
     "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\nConfiguracaoPadraoPorTerminal=1\r\n", nullptr, "EMPRESA1",
     "PDV00001", true},
    {"terminal recusado", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=1\r\n[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1", "PDV00001", false},
    {"outro terminal", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=1\r\n[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1", "PDV00002", true},
    {"terminal habilitado", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=1\r\n[PDV00001]\r\nHabilitaMkKS=7\r\n", "EMPRESA1", "PDV00001", true},
    {"todos da empresa", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=2\r\n[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1", "PDV00001", true},
    {"outro valor", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=3\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=5\r\n[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1", "PDV00001", true},
    {"valor negativo", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n",
     "[Geral]\r\nTipoConfiguracaoMk=-5\r\n[PDV00001]\r\nHabilitaMkKS=0\r\n", "EMPRESA1", "PDV00001", true},
    {"outra empresa", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", "[Geral]\r\nTipoConfiguracaoMk=0\r\n",
     "EMPRESA2", "PDV00001", true},
    // Hostile PDV ids under per-terminal rules, and hostile company codes in any mode.
    {"pdv vazio", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", "[Geral]\r\nTipoConfiguracaoMk=1\r\n",
     "EMPRESA1", "", false},
    {"pdv colchete", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", "[Geral]\r\nTipoConfiguracaoMk=1\r\n",
     "EMPRESA1", "PDV]0001", false},
    {"pdv controle", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", "[Geral]\r\nTipoConfiguracaoMk=1\r\n",
     "EMPRESA1", "PDV\r0001", false},
    {"empresa caminho", "[MasterKeyKestrani]\r\nConfiguraPorTerminal=1\r\n", nullptr, "../../x1", "PDV00001",
     false},
    {"empresa separador", nullptr, nullptr, "EMP\\0001", "PDV00001", false},
    {"empresa curta", nullptr, nullptr, "EMPRESA", "PDV00001", false},
    {"empresa longa", nullptr, nullptr, "EMPRESA12", "PDV00001", false},
    {"empresa branco", nullptr, nullptr, "EMP 0001", "PDV00001", false},
    {"empresa vazia", nullptr, nullptr, "", "PDV00001", false},
    {"empresa nula", nullptr, nullptr, nullptr, "PDV00001", false},
};

TEST_F(ChavesTest, KeyFieldFollowsTheConfiguration) {
  for (const CasoCampo& c : kCasosCampo) {
    SCOPED_TRACE(c.nome);
    // Both files are removed before each case writes only those it names, so nothing carries over;
    // the keys are started again so each case's files are read.
    std::filesystem::remove(drive_.Real(kGerPdv));
    std::filesystem::remove(drive_.Real("/zorev/config/empresas/EMPRESA1/Terminais.ini"));
    if (c.gerpdv) drive_.WriteFile(kGerPdv, c.gerpdv);
    if (c.terminais) drive_.WriteFile("/zorev/config/empresas/EMPRESA1/Terminais.ini", c.terminais);
    ASSERT_EQ(IniciaChaves(208), 1);
    std::string texto = drive_.ReadFile(kArquivoWk);
    std::string campo = CampoChave(c.empresa, c.pdv);
    if (c.recebe) {
      EXPECT_EQ(campo.substr(0, 2), "50");
      EXPECT_NE(texto.find("208=" + campo.substr(2)), std::string::npos);
    } else {
      EXPECT_EQ(campo, kSemChave);
    }
  }
}

struct CasoPin {
  const char* nome;
  const char* conta;        // account text given to the routine
  const char* digitos;      // account digits the PIN block is built with (null: none)
  const char* pin;          // PIN in the block
  const char* esperado;     // null: the password's first 8 characters
};

// Accounts may be bare digits or track text from ';' to '='; a 12-digit account gains a leading
// '0' in its block and of a 20-digit one only the first 19 count. A nine-digit PIN, 11 digits
// before '=', or an empty or non-decimal account leave the password's first 8 characters.
const CasoPin kCasosPin[] = {
    {"quatro digitos", "1234567890123456", "1234567890123456", "1234", "1234"},
    {"oito digitos", "1234567890123456", "1234567890123456", "98765432", "98765432"},
    {"pin vazio", "1234567890123456", "1234567890123456", "", ""},
    {"nove digitos", "1234567890123456", "1234567890123456", "123456789", nullptr},
    {"trilha", ";4000123456789010=2512", "4000123456789010", "5555", "5555"},
    {"vinte digitos", "12345678901234567890=99", "1234567890123456789", "0042", "0042"},
    {"trilha de vinte", ";12345678901234567890=99", "1234567890123456789", "0042", "0042"},
    {"treze digitos", "1234567890123", "1234567890123", "314159", "314159"},
    {"doze digitos", "123456789012", "0123456789012", "2718", "2718"},
    {"onze antes do igual", "12345678901=2512", nullptr, "1234", nullptr},
    {"conta vazia", "", nullptr, "1234", nullptr},
    {"conta nao decimal", "1234A67890123456", nullptr, "1234", nullptr},
};

TEST_F(ChavesTest, PasswordsBecomeTheClearPin) {
  std::string texto = Inicia();
  for (const CasoPin& c : kCasosPin) {
    SCOPED_TRACE(c.nome);
    // With no valid account the block is built over some account all the same.
    Bloco bloco = BlocoPinFormato0(c.pin, c.digitos ? c.digitos : "1234567890123456");
    std::string senha = Senha(texto, bloco);
    EXPECT_EQ(Pin(c.conta, senha), c.esperado ? c.esperado : senha.substr(0, 8));
  }
}

TEST_F(ChavesTest, PasswordsThatAreNoPinBlockPassThrough) {
  std::string texto = Inicia();
  std::string boa = Senha(texto, BlocoPinFormato0("1234", "1234567890123456"));
  ASSERT_EQ(Pin("1234567890123456", boa), "1234");

  // Either check letter wrong on its own, a non-hex digit, the wrong length, plain text.
  std::string primeiraErrada = boa, segundaErrada = boa;
  // Check letters run 'a' to 'p', so 'p' wraps to 'a' to stay a possible letter yet differ.
  primeiraErrada[16] = boa[16] == 'p' ? 'a' : static_cast<char>(boa[16] + 1);
  segundaErrada[17] = boa[17] == 'p' ? 'a' : static_cast<char>(boa[17] + 1);
  std::string naoHex = "G" + boa.substr(1);
  const std::string senhas[] = {primeiraErrada, segundaErrada, naoHex, boa.substr(0, 17), boa + "0", "abc", ""};
  for (const std::string& s : senhas) {
    SCOPED_TRACE(s);
    // substr(0, 8) of a shorter password is the whole of it, so "abc" and "" come back unchanged.
    EXPECT_EQ(Pin("1234567890123456", s), s.substr(0, 8));
  }

  DesligaChaves();
  EXPECT_EQ(Pin("1234567890123456", boa), boa.substr(0, 8));
}

// "S0:" plus 16 hex digits is a block enciphered under the account's first 8 characters taken as
// key bytes: account "12345678901" gives key "12345678".
TEST_F(ChavesTest, AccountKeyFormNeedsItsSixteenHexDigits) {
  Inicia();
  Bloco claro = {'P', 'I', 'N', '0', '0', '4', '2', '!'};
  Bloco chaveConta = {'1', '2', '3', '4', '5', '6', '7', '8'};
  std::string cifrado = ParaHex(Des(0, claro, chaveConta));
  EXPECT_EQ(Pin("12345678901", "S0:" + cifrado), "PIN0042!");

  // A short account is NUL-padded into the key.
  Bloco chaveCurta = {'1', '2', '3', 0, 0, 0, 0, 0};
  EXPECT_EQ(Pin("123", "S0:" + ParaHex(Des(0, claro, chaveCurta))), "PIN0042!");

  // Fewer than 16 hex digits after the prefix, or a non-hex one: the password as it came.
  for (const std::string& s : {"S0:" + cifrado.substr(0, 15), "S0:" + cifrado.substr(0, 9),
                               "S0:" + cifrado.substr(0, 15) + "Z"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Pin("12345678901", s), s.substr(0, 8));
  }
}

TEST_F(ChavesTest, HostPinFieldIsThePaddedPinUnderTheTransportKey) {
  const Bloco transporte = DeHex("4A71C39E2B6F0D85");
  Bloco chave{};
  ChavePinHost(chave.data());
  EXPECT_EQ(chave, transporte);

  std::string texto = Inicia();
  // The account is the CPF followed by '0' up to 16 characters.
  std::string senha = Senha(texto, BlocoPinFormato0("4321", "1234567890100000"));
  Bloco campo{};
  // The host field is the clear PIN "4321" padded with spaces to 8 bytes and enciphered under the
  // transport key.
  MontaCampoPinHost("12345678901", senha.c_str(), campo.data());
  EXPECT_EQ(campo, Des(0, Bloco{'4', '3', '2', '1', ' ', ' ', ' ', ' '}, transporte));

  // A password that is not a PIN block goes as its first 8 characters.
  MontaCampoPinHost("12345678901", "abc", campo.data());
  EXPECT_EQ(campo, Des(0, Bloco{'a', 'b', 'c', ' ', ' ', ' ', ' ', ' '}, transporte));
  // Copied before DesligaChaves: with the keys off the 18-character password is not deciphered,
  // and its first 8 characters fill the block with no padding.
  Bloco oito{};
  std::memcpy(oito.data(), senha.data(), 8);
  DesligaChaves();
  MontaCampoPinHost("12345678901", senha.c_str(), campo.data());
  EXPECT_EQ(campo, Des(0, oito, transporte));
}

}  // namespace
