// Rules of the enabled-transactions form, free of Qt: the date check of the post-dated debit
// limits and which fields the ticked boxes enable.
#pragma once
#include <string>

namespace CfgTransHab {

inline constexpr const char* kTitulo = "Configurador KAP";
// Caption of the date boxes.
inline constexpr const char* kTituloErroData = "Erro";

enum class ErroData {
  Nenhum,           // a valid date
  Vazia,            // nothing typed: no date and no message
  TamanhoInvalido,  // not 8 characters
  MesInvalido,
  DiaInvalido,
};

struct ResultadoData {
  ErroData erro = ErroData::Vazia;
  std::string data;  // dd/mm/aaaa when valid, else empty
};

// The date as ddmmaaaa with the format characters removed (Lib::RemoveFormato),
// then checked by VerificaData.
ResultadoData FormaData(const std::string& texto);
// Checks ddmmaaaa: the month gives the last day (February has 29 days in every year divisible
// by 4), the day lies between 01 and that day.
ResultadoData VerificaData(const std::string& ddmmaaaa);
// The text of the box for a refused date ("" for Nenhum and Vazia).
const char* TextoErroData(ErroData erro);

// The boxes that decide what is enabled.
struct Escolhas {
  bool parceladaSemJurosC = false;  // "Crédito": with the store's interest
  bool parceladoJurosAdmC = false;  // "Crédito": with the card issuer's interest
  bool parceladaSemJurosCon = false;
  bool preDatada = false;
};

struct Habilitacao {
  bool parcelasC = false;    // ParcelasC and its label
  bool parcelasCon = false;  // ParcelasCon and its label
  bool datas = false;        // the six date fields and their labels
};

Habilitacao Habilita(const Escolhas& e);

}  // namespace CfgTransHab
