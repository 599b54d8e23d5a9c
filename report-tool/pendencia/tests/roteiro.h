// Scripted stand-ins for the pending-maintenance tests: the client library and the window,
// and a log file's records as the module writes them.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "basico/crypto.h"
#include "report-tool/pendencia/pendencia.h"
#include "txlog/registro.h"

namespace rkap::testing {

// Answers each call from its fields and records what it was given.
struct EnlaceRoteiro : EnlaceZorev {
  int32_t resultadoConecta = 0;
  int32_t resultadoEnvia = 12;
  std::optional<int32_t> falhaRecebe;  // a receive result instead of the answer below
  std::vector<uint8_t> resposta;       // the answer's blocks
  uint16_t palavraResultado = 0;
  uint16_t proximaSequencia = 1;
  std::function<void()> aoReceber;  // runs first in each receive (a test may hold it there)

  int conexoes = 0, desconexoes = 0, envios = 0, recepcoes = 0;
  std::string endereco, terminal, corpo, empresa;
  uint16_t servico = 0, instancia = 0, codigo = 0, sequencia = 0, tamanho = 0;
  int32_t tipo = 0, tamanhoBuffer = 0;
  std::vector<uint16_t> sequenciasEnviadas;

  int32_t ConectaZorev(const char* e, const char* t, uint16_t s, uint16_t i) override {
    ++conexoes;
    endereco = e;
    terminal = t;
    servico = s;
    instancia = i;
    return resultadoConecta;
  }
  int32_t EnviaFimTrnZorevZ(uint16_t c, int32_t tp, uint16_t sq, const char* b, uint16_t n, const char* emp) override {
    ++envios;
    codigo = c;
    tipo = tp;
    sequencia = sq;
    sequenciasEnviadas.push_back(sq);
    corpo.assign(b, n);
    tamanho = n;
    empresa = emp;
    return resultadoEnvia;
  }
  int32_t RecebeTrnZorev(char* buffer, int32_t n, uint16_t* resultado, uint16_t* seq) override {
    if (aoReceber) aoReceber();
    ++recepcoes;
    tamanhoBuffer = n;
    if (falhaRecebe) return *falhaRecebe;
    const size_t copia = std::min(resposta.size(), static_cast<size_t>(n));
    if (copia > 0) std::memcpy(buffer, resposta.data(), copia);
    *resultado = palavraResultado;
    *seq = proximaSequencia;
    return static_cast<int32_t>(copia);
  }
  void DisconectaZorev() override { ++desconexoes; }
};

// Never waits; counts what it was asked.
struct AmbienteRoteiro : AmbienteJanela {
  std::vector<uint32_t> esperas;
  int mensagensProcessadas = 0;
  int cursorLigado = 0;  // hourglass switched on and not yet off
  bool cursorNaEspera = false;

  void ProcessaMensagens() override { ++mensagensProcessadas; }
  void Espera(uint32_t ms) override {
    esperas.push_back(ms);
    cursorNaEspera = cursorLigado > 0;
  }
  void CursorOcupado(bool ocupado) override { cursorLigado += ocupado ? 1 : -1; }
};

// A record as the module writes it; the leading 20 bytes stored scrambled when the PDV id
// begins with a digit.
inline RegistroLog Registro(const std::string& pdv, const std::string& nsu, uint8_t estado, uint8_t tipo,
                            const std::string& empresa, uint8_t rede = 208) {
  RegistroLog r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.identPdv, pdv.data(), std::min(pdv.size(), sizeof r.identPdv - 1));
  std::memcpy(r.rotaResposta, "007", 3);
  std::memcpy(r.nsu, nsu.data(), std::min(nsu.size(), sizeof r.nsu - 1));
  r.estado = estado;
  r.tipo = tipo;
  std::memcpy(r.empresa, empresa.data(), std::min(empresa.size(), sizeof r.empresa - 1));
  std::memcpy(r.mmdd, "1231", 4);
  r.rede = rede;
  return r;
}

inline std::string BytesGravados(RegistroLog r) {
  KS_ScrambleDigits(&r, kTamRegiaoEmbaralhada);
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// A day's file: the header record, then the records.
inline std::string ArquivoLog(const std::vector<RegistroLog>& registros) {
  std::string bytes(kTamRegistroLog, '\0');
  for (const RegistroLog& r : registros) bytes += BytesGravados(r);
  return bytes;
}

// An answer's first block in the short form.
inline std::vector<uint8_t> Bloco(char tipo, const std::string& texto) {
  std::vector<uint8_t> b(2 + texto.size());
  b[0] = static_cast<uint8_t>(texto.size() + 1);
  b[1] = static_cast<uint8_t>(tipo);
  std::copy(texto.begin(), texto.end(), b.begin() + 2);
  return b;
}

}  // namespace rkap::testing
