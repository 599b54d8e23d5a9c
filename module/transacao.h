// Transaction requests and validation: a PDV's loyalty-points request (function 0xF0) is
// checked, logged, registered as pending and sent to the host; type 21 is answered locally.
#pragma once
#include <cstddef>
#include <cstdint>

struct ContextoModulo;

// Transaction types of the request (string 2 of the data area).
constexpr int kTipoConfigColeta = 21;  // collection settings and key field, no host

constexpr int kMaxItensResgate = 99;
constexpr size_t kTamItemResgate = 6;  // quantity (2) then item code (4), right-aligned, '0'-filled

// The transaction in progress, rewritten by each request and read by the host-request
// builders. All fields but `tipo` and `local` are NUL-terminated texts; the validators store
// only decimal digits in the fields that go packed to the host.
struct DadosTransacao {
  uint8_t tipo;                  // low byte of the decimal type
  char codProcessamento[7];      // "600000"
  char codFuncionario[5];        // 4, right-aligned, '0'-filled
  char cpf[12];                  // 11, right-aligned, '0'-filled
  char telefone[12];             // 11
  char valor[13];                // 12, right-aligned, '0'-filled, cents
  char local;                    // '0'..'3', no terminator
  char codPrograma[13];          // 12, right-aligned, '0'-filled
  char senha[19];                // 18, as received
  char qtdItens[3];              // 2, right-aligned, '0'-filled
  char listaItensResgate[kMaxItensResgate * kTamItemResgate + 1];  // packed entries, then NUL
};

// Where the request builder left the placeholders of bits 11, 12 and 13 (offsets into the
// host message), -1 when the message has none. The log append writes NSU, time and date
// there.
struct PosicoesLog {
  int nsu = -1;
  int hora = -1;
  int data = -1;
};

// The unit's share of the module context.
struct EstadoTransacaoPdv {
  DadosTransacao dados{};
  PosicoesLog posicoes;
};

// Function 0xF0 of message type 0x01, on the request copy. Answers every refusal itself;
// on success the answer comes later from the host reply or the time-out.
void TrataTransacao(ContextoModulo& ctx);
// Clears the transaction work area (at the start of every PDV message).
void LimpaDadosTransacao(ContextoModulo& ctx);

// A run of NUL-terminated strings [p, fim): the part of the data area not yet read.
// Invariant: p <= fim, and nothing at or after fim is ever read.
struct CamposPdv {
  const char* p;
  const char* fim;
  // Bytes left (the data length still to walk).
  int32_t Restante() const { return static_cast<int32_t>(fim - p); }
};

// Next string of the run: 1 and *s (with *n characters, NUL-terminated in place) when a
// whole string is there; 0 when the run is exhausted (*s = "" then) or the string has no
// NUL before the end (*s = nullptr then: the request is malformed).
int ProximoCampo(CamposPdv& c, const char** s, size_t* n);

// Parses the operator data "Adm:f1;f2;f3;f4;f5;f6" into the non-null outputs (21 bytes each,
// left untouched for fields not stored). Never fails.
void AnalisaDadosAdm(const char* texto, char* saida1, char* saida2, char* saida3, char* saida5,
                     char* saida6);

// Validators: 1 when the fields are valid (stored in d), 0 when refused with the display
// text in *texto and "S4" in *codigo.
int ValidaCadastro(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo);
int ValidaAcumulo(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo);
int ValidaEstorno(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo);
int ValidaResgate(CamposPdv& campos, DadosTransacao& d, const char** texto, const char** codigo);

// The fixed text and 2-character code of a request-builder result.
void TextoErroInterno(int codigo, const char** texto, const char** codigo2);

// Fills the working log record from the request header (everything else zero).
void PreparaRegistroLog(ContextoModulo& ctx);

// Appends the working record to today's log of its company; the append writes the NSU, time
// and date into the record and, packed, over the placeholders of the host message in
// ctx.montagem. 0 or the log's code.
int AnexaRegistroLog(ContextoModulo& ctx);

// Type 21: builds the answer ('5' collection settings, '3' key field) in the answer area and
// gives its total length; RespondeConfigColeta also sends it.
uint16_t MontaRespostaConfigColeta(ContextoModulo& ctx, const char* empresa, const char* pdv);
void RespondeConfigColeta(ContextoModulo& ctx, const char* empresa, const char* pdv);
