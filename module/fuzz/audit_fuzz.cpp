// The audit record reader as a fuzz target: the input is an audit file (byte 0 bit 0 set:
// the next 16 bytes are the master key and the strong cipher is used, else the simple
// one), walked record by record as a reader does: {u16 length n + 9, 8-character time, code,
// n data bytes}. Each record's data is deciphered by DecifraRegistroAudit in a block of
// exactly its size, with the time text in a block of its own, so a read past either is
// caught; enciphering it again must give the stored bytes back (no record of any content
// is read back wrongly). The walk stops at a length below 9 or past the end of the file.
//
// Replayed by audit_replay in every build; the libFuzzer target audit_fuzz of a clang build
// with ZOREV_FUZZ (see the README, "Fuzzing").
#include <cstdint>
#include <cstring>
#include <memory>

#include "basico/audit.h"

namespace {

constexpr uint8_t kComChave = 0x01;
constexpr size_t kTamHora = sizeof RegistroAudit::hora;

void LeRegistro(const uint8_t* registro, size_t n, const uint8_t* chave) {
  std::unique_ptr<char[]> hora(new char[kTamHora]);
  std::memcpy(hora.get(), registro + offsetof(RegistroAudit, hora), kTamHora);
  std::unique_ptr<uint8_t[]> dados(n ? new uint8_t[n] : nullptr);
  const uint8_t* cifrado = registro + kAuditTamCabecalho;
  if (n) std::memcpy(dados.get(), cifrado, n);

  DecifraRegistroAudit(dados.get(), n, hora.get(), chave);
  CifraRegistroAudit(dados.get(), n, hora.get(), chave);
  if (n && std::memcmp(dados.get(), cifrado, n) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* chave = nullptr;
  std::unique_ptr<uint8_t[]> copiaChave;
  size_t pos = 1;
  if (data[0] & kComChave) {
    if (size < 1 + kTamChaveMestraAudit) return 0;
    copiaChave.reset(new uint8_t[kTamChaveMestraAudit]);
    std::memcpy(copiaChave.get(), data + 1, kTamChaveMestraAudit);
    chave = copiaChave.get();
    pos += kTamChaveMestraAudit;
  }
  while (size - pos >= kAuditTamCabecalho) {
    const size_t comprimento = data[pos] | data[pos + 1] << 8;
    if (comprimento < kAuditTamCabecalho - 2 || comprimento + 2 > size - pos) break;
    LeRegistro(data + pos, comprimento + 2 - kAuditTamCabecalho, chave);
    pos += comprimento + 2;
  }
  return 0;
}
