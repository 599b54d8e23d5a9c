// Open-file table, the byte-0 file lock, slot positioning and record I/O with retries.
#include <algorithm>
#include <cstring>

#include "basico/crypto.h"
#include "basico/files.h"
#include "basico/threads.h"
#include "txlog/espelho.h"
#include "txlog/interno.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

constexpr int kCapacidadeModoUnico = 3;    // modes 1 and 2
constexpr int kCapacidadeModoEmpresa = 500;  // modes 3 and 4
constexpr uint32_t kTamBlocoZeros = 32768;

// Sorted by (date, company); used only under the log lock.
ArquivoLogAberto g_tabela[kCapacidadeModoEmpresa];
int g_ocupadas = 0;

bool Menor(const ArquivoLogAberto& a, const ArquivoLogAberto& b) {
  const int d = std::strcmp(a.data, b.data);
  return d != 0 ? d < 0 : std::strcmp(a.empresa, b.empresa) < 0;
}

ArquivoLogAberto* Procura(const char* empresa, const char* data) {
  ArquivoLogAberto chave{};
  std::memcpy(chave.empresa, empresa, sizeof chave.empresa);
  std::memcpy(chave.data, data, sizeof chave.data);
  ArquivoLogAberto* fim = g_tabela + g_ocupadas;
  ArquivoLogAberto* it = std::lower_bound(g_tabela, fim, chave, Menor);
  if (it == fim || Menor(chave, *it)) return nullptr;
  return it;
}

void Fecha(ArquivoLogAberto& e) {
  if (e.principal) KS_FileClose(&e.principal);
  if (e.secundario) KS_FileClose(&e.secundario);
  e = ArquivoLogAberto{};
}

}  // namespace

int ProcuraOuAbreArquivo(const char* empresa, const char* data, int cria, ArquivoLogAberto** out) {
  if ((*out = Procura(empresa, data)) != nullptr) return 0;
  ArquivoLogAberto nova{};
  const int modo = AbreArquivoLog(empresa, data, cria, &nova);
  if (modo < 0) return modo;
  const int capacidade = modo >= 3 ? kCapacidadeModoEmpresa : kCapacidadeModoUnico;
  if (g_ocupadas < capacidade) {
    g_tabela[g_ocupadas++] = nova;
  } else {
    Fecha(g_tabela[0]);  // the oldest date
    g_tabela[0] = nova;
  }
  std::sort(g_tabela, g_tabela + g_ocupadas, Menor);
  *out = Procura(nova.empresa, nova.data);
  return *out ? 0 : kLogTabelaArquivos;
}

void FechaArquivosAbertos() {
  for (int i = 0; i < g_ocupadas; ++i) Fecha(g_tabela[i]);
  g_ocupadas = 0;
}

KS_ErrorCode TravaArquivoLog(KS_File** f) {
  KS_ErrorCode rc = KS_OK;
  for (int tentativa = 0; tentativa < kTentativasTrava; ++tentativa) {
    rc = KS_FileLock(f, 0, 1);
    if (rc == KS_OK) return rc;
    KS_Sleep(kEsperaTravaMs);
  }
  return rc;
}

KS_ErrorCode DestravaArquivoLog(KS_File** f) { return KS_FileUnlock(f, 0, 1); }

KS_ErrorCode EscreveRegistroLog(KS_File** f, int64_t pos, uint8_t* buf, uint32_t len,
                                int regOff, int regLen) {
  const bool regiao = regLen > 0 && regLen <= static_cast<int>(kTamRegiaoEmbaralhada) &&
                      regOff >= 0 && static_cast<uint32_t>(regOff + regLen) <= len;
  uint8_t salvo[kTamRegiaoEmbaralhada];
  if (regiao) {
    std::memcpy(salvo, buf + regOff, static_cast<size_t>(regLen));
    KS_ScrambleDigits(buf + regOff, static_cast<size_t>(regLen));
  }
  KS_ErrorCode rc = KS_OK;
  for (int tentativa = 0; tentativa < kTentativasEs; ++tentativa) {
    if (tentativa > 0) KS_Sleep(kEsperaEsMs);
    uint32_t feito = 0;
    rc = KS_FileSeek(f, nullptr, pos, 0);
    if (rc == KS_OK) rc = KS_FileWrite(f, &feito, buf, len);
    if (rc == KS_OK && feito != len) rc = KS_EIO;
    if (rc == KS_OK) rc = KS_FileFlush(f);
    if (rc == KS_OK) break;
  }
  if (regiao) std::memcpy(buf + regOff, salvo, static_cast<size_t>(regLen));
  return rc;
}

int LeRegistroLog(KS_File** f, int64_t pos, uint8_t* buf, uint32_t len, int regOff, int regLen) {
  for (int tentativa = 0; tentativa < kTentativasEs; ++tentativa) {
    if (tentativa > 0) KS_Sleep(kEsperaEsMs);
    uint32_t lido = 0;
    KS_ErrorCode rc = KS_FileSeek(f, nullptr, pos, 0);
    if (rc == KS_OK) rc = KS_FileRead(f, &lido, buf, len);
    if (rc != KS_OK || lido != len) continue;
    if (regLen > 0 && static_cast<uint32_t>(regOff + regLen) <= len) {
      DesembaralhaRegiaoGravada(buf + regOff, static_cast<size_t>(regLen));
    }
    return 0;
  }
  return kLogErroLeitura;
}

int PosicionaSlotLog(KS_File** f, int* slot, int tamRegistro, int64_t* pos, const char* data) {
  int64_t tamanho = 0;
  KS_ErrorCode rc = KS_FileSeek(f, &tamanho, 0, 2);
  if (rc != KS_OK) return rc;
  const int64_t rs = tamRegistro;
  if (*slot >= 0) {
    // Only a slot wholly inside the file: never extend on a read or a rewrite.
    if (static_cast<int64_t>(*slot) * rs + rs > tamanho) return kLogNaoEncontrado;
    *pos = static_cast<int64_t>(*slot) * rs;
    return 0;
  }
  const int64_t inteiros = tamanho / rs;
  if (tamanho % rs == 0 && tamanho >= rs) {
    *slot = inteiros > INT32_MAX ? INT32_MAX : static_cast<int>(inteiros);
    *pos = tamanho;
    return 0;
  }
  if (tamanho >= rs) {
    // A torn last record (a write cut by a full disk or a kill): it was never reported to
    // anyone, so it is cut away and its slot is taken by this append.
    const int64_t fim = inteiros * rs;
    rc = KS_FileTruncate(f, fim);
    if (rc != KS_OK) return rc;
    *slot = inteiros > INT32_MAX ? INT32_MAX : static_cast<int>(inteiros);
    *pos = fim;
    return 0;
  }
  // A torn header (a file left empty or cut short): slot 0 is never a record, so the header
  // is written again and padded to a whole slot.
  static uint8_t zeros[kTamBlocoZeros] = {};
  CabecalhoLog cab{};
  MontaCabecalhoLog(&cab, data);
  rc = EscreveRegistroLog(f, 0, reinterpret_cast<uint8_t*>(&cab), sizeof cab, 0, 0);
  if (rc != KS_OK) return rc;
  for (int64_t at = sizeof cab; at < rs;) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(rs - at, kTamBlocoZeros));
    rc = EscreveRegistroLog(f, at, zeros, n, 0, 0);
    if (rc != KS_OK) return rc;
    at += n;
  }
  *slot = 1;
  *pos = rs;
  return 0;
}

namespace {

// A record as it lies on disk: a copy with its region scrambled (null when there is no
// record or no memory). Freed (wiped) by the caller.
uint8_t* ComoGravado(const void* registro, int tamanho, int regOff, int regLen) {
  if (!registro) return nullptr;
  auto* copia = static_cast<uint8_t*>(KS_Malloc(static_cast<uint32_t>(tamanho)));
  if (!copia) return nullptr;
  std::memcpy(copia, registro, static_cast<size_t>(tamanho));
  if (regLen > 0) KS_ScrambleDigits(copia + regOff, static_cast<size_t>(regLen));
  return copia;
}

}  // namespace

// Hands the records to the mirror as they lie on disk; the secondary one only when secondary
// mirroring is on.
void EspelhaGravado(int operacao, const char* data, const char* empresa, const char* nsu,
                    const uint8_t* registro, const uint8_t* secundario) {
  const ConfigLog& c = g_configLog;
  uint8_t* copia = ComoGravado(registro, c.tamRegistro, c.offsetEmbaralhado, c.tamEmbaralhado);
  if (!copia) return;  // the mirror never fails the log operation
  uint8_t* copiaSecundaria =
      c.espelhaComplemento ? ComoGravado(secundario, c.tamSecundario, c.offsetEmbaralhadoSecundario,
                                         c.tamEmbaralhadoSecundario)
                           : nullptr;
  EspelhaLog(operacao, 0, data, empresa, nsu, copia, copiaSecundaria);
  KS_Free(copiaSecundaria);
  KS_Free(copia);  // wipes
}

// The link field of a main record: the slot of its secondary record.
int32_t LeLigacao(const uint8_t* principal) {
  const uint8_t* p = principal + g_configLog.offsetLigacao;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void PoeLigacao(uint8_t* principal, int32_t slot) {
  uint8_t* p = principal + g_configLog.offsetLigacao;
  const auto v = static_cast<uint32_t>(slot);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

KS_ErrorCode EscrevePrincipal(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  return EscreveRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamRegistro), c.offsetEmbaralhado,
                            c.tamEmbaralhado);
}

KS_ErrorCode EscreveSecundario(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  return EscreveRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamSecundario),
                            c.offsetEmbaralhadoSecundario, c.tamEmbaralhadoSecundario);
}


int LePrincipal(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  std::memset(buf, 0, static_cast<size_t>(c.tamRegistro));
  return LeRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamRegistro), c.offsetEmbaralhado,
                       c.tamEmbaralhado);
}

int LeSecundario(KS_File** f, int64_t pos, uint8_t* buf) {
  const ConfigLog& c = g_configLog;
  std::memset(buf, 0, static_cast<size_t>(c.tamSecundario));
  return LeRegistroLog(f, pos, buf, static_cast<uint32_t>(c.tamSecundario),
                       c.offsetEmbaralhadoSecundario, c.tamEmbaralhadoSecundario);
}

int PosicaoSecundaria(KS_File** f, const uint8_t* principal, const char* data, int64_t* pos) {
  int slot = LeLigacao(principal);
  if (slot <= 0) return kLogNaoEncontrado;  // slot 0 is the header
  return PosicionaSlotLog(f, &slot, g_configLog.tamSecundario, pos, data);
}
