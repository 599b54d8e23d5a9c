// The records that cross the boundary between the configuration host and ksKAP. Byte layouts
// for this 64-bit platform: packed, little-endian, pointers 8 bytes. The host relies on every
// offset, so each one is checked at compile time.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One screen offered to the host (item 1 of the module record).
struct TItemModulo {
  char Legenda[33];     // menu caption
  uint16_t Valor1;      // host's meaning
  uint16_t Valor2;      // host's meaning
  uint8_t Reservado[4];
  char NomeClasse[33];  // registered form class the host creates
};

// What the package offers, filled by ObtemInformacoes. Bytes the package does not write stay
// zero; their meaning is the host's.
struct TInfoModulo {
  char Versao[11];
  char Sigla[51];
  char Descricao[257];
  uint16_t Identificador;
  uint16_t Rede;
  uint16_t Valor323;
  uint16_t Valor325;
  char Texto327[65];
  uint16_t NumItens;
  TItemModulo Item1;
  uint8_t OutrosItens[9944 - 468];  // room for further items, in the host's layout
  char Titulo[10383 - 9944];
  uint16_t Valor10383;
  uint8_t Reservado10385[10459 - 10385];
};

// Host procedure, as carried in the callback table; slot 0 is the notification procedure.
using TProcHost = void (*)();
using TProcNotificacao = void (*)(int32_t indice, int32_t codigo, char* dados);

constexpr int kNumProcedimentos = 11;

// The host's callback table, handed to CallBackInformacoes and copied whole.
struct TTabCallBack {
  uint8_t Reservado0[63];
  int16_t Nivel;  // privilege level of the user logged on to the host
  uint8_t Reservado65[2];
  TProcHost Procedimentos[kNumProcedimentos];
};

// A bulk operation over the establishment codes of all companies (DadosEmpresa).
struct TDadosCfg {
  uint16_t Opcao;    // 0 export, 1 import, 2 erase, 3 export including empty codes
  int16_t Retorno;   // set by the package
  char Empresa[9];   // company code (at most 9 characters read)
  int32_t TamBuffer; // size of Buffer in bytes
  char* Buffer;      // company records "EMPRESA;CODIGO\0...\0"
};

#pragma pack(pop)

static_assert(sizeof(void*) == 8, "the host records are laid out for 64-bit pointers");

static_assert(sizeof(TItemModulo) == 74);
static_assert(offsetof(TItemModulo, Legenda) == 0);
static_assert(offsetof(TItemModulo, Valor1) == 33);
static_assert(offsetof(TItemModulo, Valor2) == 35);
static_assert(offsetof(TItemModulo, Reservado) == 37);
static_assert(offsetof(TItemModulo, NomeClasse) == 41);

static_assert(sizeof(TInfoModulo) == 10459);
static_assert(offsetof(TInfoModulo, Versao) == 0);
static_assert(offsetof(TInfoModulo, Sigla) == 11);
static_assert(offsetof(TInfoModulo, Descricao) == 62);
static_assert(offsetof(TInfoModulo, Identificador) == 319);
static_assert(offsetof(TInfoModulo, Rede) == 321);
static_assert(offsetof(TInfoModulo, Valor323) == 323);
static_assert(offsetof(TInfoModulo, Valor325) == 325);
static_assert(offsetof(TInfoModulo, Texto327) == 327);
static_assert(offsetof(TInfoModulo, NumItens) == 392);
static_assert(offsetof(TInfoModulo, Item1) == 394);
static_assert(offsetof(TInfoModulo, Item1) + offsetof(TItemModulo, NomeClasse) == 435);
static_assert(offsetof(TInfoModulo, OutrosItens) == 468);
static_assert(offsetof(TInfoModulo, Titulo) == 9944);
static_assert(offsetof(TInfoModulo, Valor10383) == 10383);
static_assert(offsetof(TInfoModulo, Reservado10385) == 10385);

static_assert(sizeof(TTabCallBack) == 155);
static_assert(offsetof(TTabCallBack, Nivel) == 63);
static_assert(offsetof(TTabCallBack, Procedimentos) == 67);
static_assert(sizeof(TProcHost) == 8);

static_assert(sizeof(TDadosCfg) == 25);
static_assert(offsetof(TDadosCfg, Opcao) == 0);
static_assert(offsetof(TDadosCfg, Retorno) == 2);
static_assert(offsetof(TDadosCfg, Empresa) == 4);
static_assert(offsetof(TDadosCfg, TamBuffer) == 13);
static_assert(offsetof(TDadosCfg, Buffer) == 17);

// Notification codes the screens send to the host (Info::CallBack, always with index 0).
namespace notif {
constexpr int32_t kFechada = 0;         // closed with Retornar
constexpr int32_t kMostrada = 1;        // the screen has been shown
constexpr int32_t kDica = 100;          // status-line hint (empty text clears it)
constexpr int32_t kEmpresaEscolhida = 300;
constexpr int32_t kEmpresaAtual = 301;
constexpr int32_t kModo = 501;          // the host writes the screen mode into the buffer
constexpr int kTamBufferModo = 255;
}  // namespace notif
