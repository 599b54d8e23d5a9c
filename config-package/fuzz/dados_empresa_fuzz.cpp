// ksKAP's bulk interface as a fuzz target: whatever buffer a host hands to DadosEmpresa, of
// any size and content, the package walks it inside its TamBuffer bytes, writes into it only
// inside them, and answers every question it asks through the message service.
//
// One input is four logical files cut at fuzz::kSeparador: options, the record's company
// field (its 9 bytes), the KAP.ini found at the start, and the buffer. Option byte 0 is the
// operation (0 export, 1 import, 2 erase, 3 export with empty codes; values above 3 are
// imports too, the case that reads the buffer); byte 1: bit 0 one company instead of
// several, bit 1 duplicated codes allowed, bit 2 no KAP.ini at the start, bit 3 a null
// buffer; bytes 2 and 3 say, bit by bit, how the first 16 questions are answered (1 yes,
// 0 no). The buffer is a block of exactly its size, so a read or write past TamBuffer is one
// past the block.
//
// CI runs it through dados_empresa_replay.cpp over the seeds in sementes/dados_empresa and
// their mutations; with clang and ZOREV_FUZZ it is also the libFuzzer target
// dados_empresa_fuzz.
#include "config-package/fuzz/dados_empresa_fuzz.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config-package/plugin/dados_empresa.h"
#include "forms/mensagens.h"
#include "module/fuzz/sementes.h"
#include "platform/paths.h"

namespace {

// The host program's path: no CfZorev.ini beside it, so the configuration root is \Zorev.
constexpr char kExecutavel[] = "/host/config-host";

struct Ambiente {
  fuzz::RaizTemporaria raiz;
  forms::MensagensRoteiro mensagens;

  Ambiente() {
    plat::SetDriveRoot(raiz.raiz());
    // Three registered companies (format word 272 at the start of each .cnf).
    std::string cnf(688, '\0');
    cnf[0] = 0x10;
    cnf[1] = 0x01;
    for (const char* e : {"EMPR0001", "EMPR0002", "LOJA0003"}) {
      raiz.Grava(std::string("/zorev/config/") + e + ".cnf", cnf);
    }
  }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

// An export of n companies: n records "EMPRESA;CODIGO", each ended by its NUL, then the empty
// record, all inside the buffer.
void ConfereExportacao(const char* buffer, size_t tamanho, int n) {
  size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    const char* registro = buffer + pos;
    const size_t largura = strnlen(registro, tamanho - pos);
    if (pos + largura >= tamanho || std::memchr(registro, ';', largura) == nullptr) __builtin_trap();
    pos += largura + 1;
  }
  if (pos >= tamanho || buffer[pos] != '\0') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  const std::vector<std::string> p = fuzz::Partes(data, size, 4);
  const uint8_t operacao = fuzz::Byte(p[0], 0);
  const uint8_t opcoes = fuzz::Byte(p[0], 1);
  const unsigned respostas = fuzz::Byte(p[0], 2) | fuzz::Byte(p[0], 3) << 8;

  a.raiz.Grava("/zorev/config/ZorevCfg.ini", std::string("[config]\r\nTipoConfZorev=") +
                                                 ((opcoes & 1) ? "monoempresa" : "multiempresa") +
                                                 "\r\nPermiteDuplEstab=" + ((opcoes & 2) ? "SIM" : "NAO") + "\r\n");
  std::error_code ec;
  std::filesystem::remove(a.raiz.Real("/zorev/config/KAP.ini"), ec);
  if (!(opcoes & 4)) a.raiz.Grava("/zorev/config/KAP.ini", p[2]);

  a.mensagens.mostradas.clear();
  a.mensagens.respostas.clear();
  for (int i = 0; i < 16; ++i) a.mensagens.Responde((respostas >> i & 1) ? forms::BotaoSim : forms::BotaoNao);

  const std::string& conteudo = p[3];
  std::unique_ptr<char[]> buffer;
  if (!(opcoes & 8) && !conteudo.empty()) {
    buffer = std::make_unique<char[]>(conteudo.size());
    std::memcpy(buffer.get(), conteudo.data(), conteudo.size());
  }
  TDadosCfg dados{};
  dados.Opcao = operacao <= Info::kExportaVazios ? operacao : uint8_t{Info::kImporta};
  std::memcpy(dados.Empresa, p[1].data(), std::min(p[1].size(), sizeof dados.Empresa));
  dados.TamBuffer = buffer ? static_cast<int32_t>(conteudo.size()) : 0;
  dados.Buffer = buffer.get();
  Info::DadosEmpresa(dados, kExecutavel);
  if ((dados.Opcao == Info::kExporta || dados.Opcao == Info::kExportaVazios) && dados.Retorno > 0) {
    ConfereExportacao(buffer.get(), conteudo.size(), dados.Retorno);
  }
  return 0;
}
