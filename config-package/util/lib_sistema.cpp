// The machine, the user, user rights and event-log lines.
#include <cstdio>

#include "config-package/util/interno.h"
#include "config-package/util/lib.h"
#include "forms/eventos.h"
#include "forms/mensagens.h"
#include "platform/machine.h"

#ifndef ZOREV_KSKAP_VERSAO
#define ZOREV_KSKAP_VERSAO "0.0.0.0"
#endif

namespace Lib {

namespace {

// The error box of the routines that ask the system; "" for the caller to return.
std::string Falha(const std::string& texto, const std::string& erro) {
  forms::MostraMensagem("Configurador KAP", texto + "\nMsg: " + erro, forms::Icone::Erro);
  return {};
}

}  // namespace

std::string MinhaMaquina() {
  std::string nome;
  std::string erro;
  // The computer name is the host name.
  if (!plat::ComputerName(&nome, &erro)) return Falha("Erro ao tentar capturar o Nome da M\xC3\xA1quina.", erro);
  return kskap_util::Maiusculas(nome);
}

std::string MeuIP() {
  uint8_t ip[4];
  std::string erro;
  // The host's own name resolved by the system's resolver, first IPv4 address.
  if (!plat::HostIPv4(ip, &erro)) return Falha("Erro ao tentar capturar o IP", erro);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  return texto;
}

std::string MeuUsuario() {
  std::string nome;
  std::string erro;
  // The network user is the process's user in the password database.
  if (!plat::UserName(&nome, &erro)) return Falha("Erro ao tentar capturar o Nome do Usu\xC3\xA1rio.", erro);
  if (nome.empty()) return "Usu\xC3\xA1rio desconhecido";
  return kskap_util::Maiusculas(nome);
}

std::string RetornaUsuarioLogado() {
  std::string nome;
  std::string erro;
  return plat::UserName(&nome, &erro) ? nome : std::string();
}

std::string strBuildInfo() {
  // No file-version resource on this platform: the version is the one the package is built with.
  return ZOREV_KSKAP_VERSAO;
}

std::string MacAddress() {
  // Two time-based UUIDs of the system's generator carry the machine's node bytes; when they
  // disagree the generator made them up.
  uint8_t a[6];
  uint8_t b[6];
  if (!plat::UuidTimeNode(a) || !plat::UuidTimeNode(b)) return {};
  std::string r;
  for (int i = 0; i < 6; ++i) {
    if (a[i] != b[i]) return {};
    char par[4];
    std::snprintf(par, sizeof par, i ? "-%02X" : "%02X", a[i]);
    r += par;
  }
  return r;
}

std::string ObtemDriveLetras() {
  // There are no drive letters here: the system's paths all live under one drive root.
  return {};
}

bool VerificaGrupoTrabalho(const std::string& Grupo) {
  // The groups of the process stand for the groups of its Windows token.
  std::vector<std::string> grupos;
  std::string erro;
  if (!plat::GroupNames(&grupos, &erro)) return false;
  for (const std::string& g : grupos) {
    if (kskap_util::IgualSemCaixa(g, Grupo)) return true;
  }
  return false;
}

bool VerPrivilegio(int Opcao, int Nivel) { return !((Opcao != 0 && Nivel == 2) || (Opcao == 1 && Nivel == 4)); }

void GravaRegistroEW(const std::string& Fonte, const std::string& Mensagem, TTipoRegistro Tipo) {
  plat::EventType tipo = plat::EventType::Information;
  if (Tipo == TTipoRegistro::Aviso) tipo = plat::EventType::Warning;
  if (Tipo == TTipoRegistro::Erro) tipo = plat::EventType::Error;
  // The Windows event log is syslog here, through the desktop programs' event-log sink.
  forms::Eventos().Escreve(Fonte, tipo, Mensagem);
}

}  // namespace Lib
