/*
 * Checks the post-dated limit dates of the enabled-transactions form and maps the ticked boxes to
 * the fields they enable. FormaData strips the format characters and passes the digits to
 * VerificaData. VerificaData splits ddmmaaaa, asks UltimoDia for the month's last day and rebuilds
 * the date as dd/mm/aaaa. TextoErroData turns a refusal into the text of its box.
 */
#include "config-package/bins/regras_trans_hab.h"

#include <algorithm>
#include <cctype>

#include "config-package/util/lib.h"

namespace CfgTransHab {

namespace {

bool DoisDigitos(const std::string& s) {
  return s.size() == 2 && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1]));
}

// Returns 0 for any text that is not one of the twelve two-digit month codes, and VerificaData
// reads 0 as MesInvalido; for example "13" or "2 " give 0.
int UltimoDia(const std::string& mes, const std::string& ano) {
  static const char* const k31[] = {"01", "03", "05", "07", "08", "10", "12"};
  static const char* const k30[] = {"04", "06", "09", "11"};
  for (const char* m : k31)
    if (mes == m) return 31;
  for (const char* m : k30)
    if (mes == m) return 30;
  if (mes != "02") return 0;
  // The digit check keeps std::stoi from throwing on a year such as "20a4". February of such a
  // year simply gets 28 days.
  const bool numerico = std::all_of(ano.begin(), ano.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
  // Every fourth year is a leap year here, 1900 and 2100 included.
  return numerico && std::stoi(ano) % 4 == 0 ? 29 : 28;
}

}  // namespace

ResultadoData FormaData(const std::string& texto) { return VerificaData(Lib::RemoveFormato(texto)); }

ResultadoData VerificaData(const std::string& ddmmaaaa) {
  if (ddmmaaaa.empty()) return {ErroData::Vazia, ""};
  if (ddmmaaaa.size() != 8) return {ErroData::TamanhoInvalido, ""};
  const std::string dia = ddmmaaaa.substr(0, 2);
  const std::string mes = ddmmaaaa.substr(2, 2);
  const std::string ano = ddmmaaaa.substr(4, 4);
  const int ultimo = UltimoDia(mes, ano);
  if (ultimo == 0) return {ErroData::MesInvalido, ""};
  // DoisDigitos runs before std::stoi, so "ab" cannot throw and "3a" is not read as 3. For
  // example, day "30" with month "02" and year "2024" exceeds 29 and is DiaInvalido.
  if (!DoisDigitos(dia) || dia == "00" || std::stoi(dia) > ultimo) return {ErroData::DiaInvalido, ""};
  return {ErroData::Nenhum, dia + "/" + mes + "/" + ano};
}

const char* TextoErroData(ErroData erro) {
  switch (erro) {
    case ErroData::TamanhoInvalido:
      return "Data com tamanho inválido";
    case ErroData::MesInvalido:
      return "Mês inválido";
    case ErroData::DiaInvalido:
      return "Dia inválido";
    case ErroData::Nenhum:
    case ErroData::Vazia:
      break;
  }
  return "";
}

// Either credit option enables the credit installment field. The other two boxes each map straight
// to one field.
Habilitacao Habilita(const Escolhas& e) {
  return {e.parceladaSemJurosC || e.parceladoJurosAdmC, e.parceladaSemJurosCon, e.preDatada};
}

}  // namespace CfgTransHab
