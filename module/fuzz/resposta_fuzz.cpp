// The whole host reply as a fuzz target: byte 0 chooses what the reply meets, the rest is
// a reply handed to the module (TrataMsgHost) while a points accumulation of the store waits
// for the host. Whatever the reply holds, the module parses it inside its bytes, answers the
// terminal with whole messages, and changes no field of the record but those a reply may set.
//
// The transaction is made once, by a real request ("today" is 7 March 2024, so it is NSU
// 070001 of terminal 12345678, the seeds' bits 11 and 41); before every input its record
// and pending entry are put back. Byte 0: bit 0 the terminal asked to undo meanwhile, bit 1
// the record was already cancelled by its time-out, bit 2 the record cannot be rewritten.
//
// Replayed by resposta_replay in every build; the libFuzzer target resposta_fuzz of a clang
// build with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/contexto.h"
#include "module/fuzz/instalacao_fuzz.h"
#include "module/kap.h"
#include "module/pdvmsg.h"
#include "module/pendentes.h"
#include "module/respostahost.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

enum : uint8_t {
  kDesfazer = 0x01,
  kCanceladaPorTempo = 0x02,
  kRegravacaoFalha = 0x04,
};

int RegravaFalha(const char*, void*, void*, const char*, const char*) { return -1; }

struct Transacao {
  RegPendente pendente{};
  RegistroLog registro{};
};

// A points accumulation sent to the host and waiting for it.
Transacao Inicia(fuzz::Instalacao& inst) {
  ContextoModulo& ctx = *inst.ctx;
  std::string dados;
  for (const char* item : {"", "Adm:12345678;654321;CAIXA 3;x;OPER;", "2", "42", "12345678901", "1187654321", "1500", "2"}) {
    dados += item;
    dados += '\0';
  }
  const std::vector<uint8_t> pedido = fuzz::Pedido(kFuncTransacao, dados);
  TrataMsgPdv(ctx, pedido.data(), static_cast<uint16_t>(pedido.size()));
  inst.Esvazia();
  Transacao t;
  const RegPendente* p = Pendente(ctx, 0);
  if (ctx.pendentes.quantidade != 1 || p == nullptr) std::abort();
  t.pendente = *p;
  if (LeLog(t.pendente.empresa, &t.registro, nullptr, t.pendente.nsu, t.pendente.dataLog) != 0 ||
      t.registro.estado != kEstadoAguardaHost) {
    std::abort();
  }
  return t;
}

// The record and its pending entry as the situation byte says.
void Prepara(ContextoModulo& ctx, const Transacao& t, uint8_t situacao) {
  RegistroLog r = t.registro;
  if (situacao & kCanceladaPorTempo) r.estado = kEstadoDesfeitoTempo;
  if (RegravaLog(t.pendente.empresa, &r, nullptr, t.pendente.nsu, t.pendente.dataLog) != 0) std::abort();
  LimpaPendentes(ctx);
  const RegPendente& e = t.pendente;
  if (IncluiPendente(ctx, e.pdv, e.nsu, e.timeout, e.empresa, e.tipo, e.estabelecimento, e.terminalLogico,
                     e.dataLog, e.bytePdv, &t.registro) != 1) {
    std::abort();
  }
  Pendente(ctx, 0)->desfazer = (situacao & kDesfazer) ? 1 : 0;
  ctx.regravaLog = (situacao & kRegravacaoFalha) ? RegravaFalha : RegravaLog;
}

bool Dentro(const uint8_t* p, size_t n, const uint8_t* inicio, size_t tamanho) {
  return p >= inicio && p <= inicio + tamanho && n <= static_cast<size_t>(inicio + tamanho - p);
}

template <size_t N>
bool Igual(const char (&a)[N], const char (&b)[N]) { return std::memcmp(a, b, N) == 0; }

// The fields no reply handler writes are those of the request.
bool SoCamposDaResposta(const RegistroLog& antes, const RegistroLog& depois) {
  return Igual(antes.identPdv, depois.identPdv) && Igual(antes.rotaResposta, depois.rotaResposta) &&
         Igual(antes.nsu, depois.nsu) && antes.tipo == depois.tipo && Igual(antes.valor, depois.valor) &&
         Igual(antes.estabelecimento, depois.estabelecimento) && Igual(antes.empresa, depois.empresa) &&
         Igual(antes.terminalLogico, depois.terminalLogico) && Igual(antes.cpf, depois.cpf) &&
         antes.rede == depois.rede && std::memcmp(antes.reservado, depois.reservado, sizeof antes.reservado) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Instalacao& inst = fuzz::Instala(true);
  static const Transacao t = Inicia(inst);
  ContextoModulo& ctx = *inst.ctx;
  if (size == 0) return 0;

  Prepara(ctx, t, data[0]);
  // The receiver never hands over more than its buffer.
  const size_t n = size - 1 < sizeof ctx.recebidoHost ? size - 1 : sizeof ctx.recebidoHost;
  std::memset(ctx.recebidoHost, 0, sizeof ctx.recebidoHost);
  std::memcpy(ctx.recebidoHost, data + 1, n);
  TrataMsgHost(ctx, static_cast<uint16_t>(n));
  inst.Esvazia();

  // Every field the parser found lies inside the reply or its side buffer.
  const RespostaHost& r = ctx.respostaHost;
  for (int i = 0; i < kNumBitsHost; ++i) {
    if (r.dados[i] == nullptr) continue;
    if (!Dentro(r.dados[i], r.tamanhos[i], ctx.recebidoHost, n) &&
        !Dentro(r.dados[i], r.tamanhos[i], r.auxiliar, r.usoAuxiliar)) {
      __builtin_trap();
    }
  }
  RegistroLog depois{};
  if (LeLog(t.pendente.empresa, &depois, nullptr, t.pendente.nsu, t.pendente.dataLog) != 0) __builtin_trap();
  if (!SoCamposDaResposta(t.registro, depois)) __builtin_trap();
  return 0;
}
