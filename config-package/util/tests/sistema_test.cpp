// The machine, the user and event-log lines of unit Lib.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "config-package/util/lib.h"
#include "forms/eventos.h"
#include "forms/mensagens.h"

namespace {

// Each char goes through unsigned char because std::toupper of a negative value is undefined.
std::string Maiusculas(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Maquina, NameUserAndVersion) {
  forms::MensagensRoteiro roteiro;
  char host[256] = {};
  // One byte is kept back, so host stays zero-terminated even if the name is cut short.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(Lib::MinhaMaquina(), Maiusculas(host));

  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // RetornaUsuarioLogado gives the login name as the system spells it; MeuUsuario gives it in
  // upper case.
  EXPECT_EQ(Lib::RetornaUsuarioLogado(), pw->pw_name);
  EXPECT_EQ(Lib::MeuUsuario(), Maiusculas(pw->pw_name));

  EXPECT_EQ(Lib::strBuildInfo(), "1.0.0.1");
  EXPECT_EQ(Lib::ObtemDriveLetras(), "");
  // None of these calls shows a box.
  EXPECT_TRUE(roteiro.mostradas.empty());
}

TEST(Maquina, IPIsADottedQuadOrAnErrorBox) {
  forms::MensagensRoteiro roteiro;
  // Either outcome passes, because it depends on whether the host's own name resolves to an IPv4
  // address.
  const std::string ip = Lib::MeuIP();
  if (ip.empty()) {
    // A host whose own name has no IPv4 address: the error box, and empty text.
    ASSERT_EQ(roteiro.mostradas.size(), 1u);
    // rfind at position 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(roteiro.mostradas[0].texto.rfind("Erro ao tentar capturar o IP\nMsg: ", 0), 0u);
    EXPECT_EQ(roteiro.mostradas[0].icone, forms::Icone::Erro);
  } else {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})"))) << ip;
    EXPECT_TRUE(roteiro.mostradas.empty());
  }
}

TEST(Maquina, MacAddressIsStableOrEmpty) {
  const std::string mac = Lib::MacAddress();
  if (!mac.empty()) {
    // Six upper-case hex pairs joined by '-', and the same on a second call.
    EXPECT_TRUE(std::regex_match(mac, std::regex("[0-9A-F]{2}(-[0-9A-F]{2}){5}"))) << mac;
    EXPECT_EQ(Lib::MacAddress(), mac);
  }
}

TEST(Maquina, GroupsOfTheProcess) {
  const group* gr = getgrgid(getegid());
  ASSERT_NE(gr, nullptr);
  // The process's effective group matches whatever the case of its name; an unknown name and an
  // empty one do not match.
  EXPECT_TRUE(Lib::VerificaGrupoTrabalho(gr->gr_name));
  EXPECT_TRUE(Lib::VerificaGrupoTrabalho(Maiusculas(gr->gr_name)));
  EXPECT_FALSE(Lib::VerificaGrupoTrabalho("grupo-que-nao-existe-kskap"));
  EXPECT_FALSE(Lib::VerificaGrupoTrabalho(""));
}

TEST(Eventos, GravaRegistroEWUnderTheSourceName) {
  forms::EventosGravados gravados;
  Lib::GravaRegistroEW("KAP", "um", Lib::TTipoRegistro::Informacao);
  Lib::GravaRegistroEW("KAP", "dois", Lib::TTipoRegistro::Aviso);
  Lib::GravaRegistroEW("Outro", "tres", Lib::TTipoRegistro::Erro);
  // EventosGravados captures each line written while it lives; the tests below check each line's
  // type, source and text.
  ASSERT_EQ(gravados.linhas.size(), 3u);
  EXPECT_EQ(gravados.linhas[0].tipo, plat::EventType::Information);
  EXPECT_EQ(gravados.linhas[1].tipo, plat::EventType::Warning);
  EXPECT_EQ(gravados.linhas[2].tipo, plat::EventType::Error);
  EXPECT_EQ(gravados.linhas[2].fonte, "Outro");
  EXPECT_EQ(gravados.linhas[1].texto, "dois");
}

}  // namespace
