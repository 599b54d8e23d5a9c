/*
 * Holds the module description and the host's callback state. PreencheInfoModulo zeroes the record
 * and then fills fixed fields. GuardaTabCallBack keeps a copy of the host's table and sets
 * bControleCB, which CallBack checks before every call. EsqueceTabCallBack clears both, so
 * notifications reach the host only between the table being handed over and its being forgotten.
 */
#include "config-package/plugin/info.h"

#include <cstring>
#include <vector>

namespace Info {

TTabCallBack TabCB{};
bool bControleCB = false;

namespace {

void Copia(char* destino, size_t tamanho, const char* texto) {
  // A text longer than tamanho - 1 is cut; the last byte is left as the memset set it.
  std::strncpy(destino, texto, tamanho - 1);  // the record is zero already: NUL-ended
}

}  // namespace

void PreencheInfoModulo(TInfoModulo& info) {
  std::memset(&info, 0, sizeof info);
  Copia(info.Versao, sizeof info.Versao, "1.0.0.1");
  Copia(info.Sigla, sizeof info.Sigla, "KAP");
  Copia(info.Descricao, sizeof info.Descricao, "Configurador da rede KAP.\n\n\n\n\n\n(Zorev)");
  info.Identificador = 205;
  info.Rede = 208;
  info.Valor323 = 0;
  info.Valor325 = 100;
  info.NumItens = 1;
  Copia(info.Item1.Legenda, sizeof info.Item1.Legenda, "Estabelecimento");
  info.Item1.Valor1 = 1;
  info.Item1.Valor2 = 0;
  Copia(info.Item1.NomeClasse, sizeof info.Item1.NomeClasse, kClasseEstabelecimento);
  Copia(info.Titulo, sizeof info.Titulo, "Configurador KAP");
  info.Valor10383 = 1;
}

void GuardaTabCallBack(const TTabCallBack& tab) {
  std::memcpy(&TabCB, &tab, sizeof TabCB);
  bControleCB = true;
}

void EsqueceTabCallBack() {
  std::memset(&TabCB, 0, sizeof TabCB);
  bControleCB = false;
}

void CallBack(int32_t Indice, int32_t Codigo, char* Dados) {
  if (!bControleCB || Indice != 0) return;
  TProcHost proc = nullptr;
  // The table is packed and slot 0 sits at offset 67, so the pointer is copied out byte-wise
  // instead of being read in place.
  std::memcpy(&proc, &TabCB.Procedimentos[0], sizeof proc);
  if (proc == nullptr) return;  // a host that handed no procedure is not called
  reinterpret_cast<TProcNotificacao>(proc)(0, Codigo, Dados);
}

void Notifica(int32_t Codigo, const std::string& Dados) {
  // CallBack takes a writable char*, so the text is copied with a NUL added; an empty Dados passes
  // a one-byte "".
  std::vector<char> copia(Dados.begin(), Dados.end());
  copia.push_back('\0');
  CallBack(0, Codigo, copia.data());
}

// The level is read even before the table arrives, and it is 0 then because TabCB starts zeroed
// and EsqueceTabCallBack zeroes it again.
int16_t Nivel() { return TabCB.Nivel; }

}  // namespace Info
