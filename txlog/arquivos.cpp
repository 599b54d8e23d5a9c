// Open-file table, the byte-0 file lock, slot positioning and record I/O with retries.
#include <algorithm>
#include <cstring>

#include "basico/crypto.h"
#include "basico/files.h"
#include "basico/threads.h"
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
