// kvmem: the protected configuration files (.bin). A protected file is an INI text scrambled
// byte by byte with an 8-byte key and a chain; the library keeps up to 256 of them open as
// plain copies in memory, answers lookups from those copies and converts files both ways.
//
// libkvmem.so exports exactly these seven functions (C names, 32-bit results). ksKAP carries
// the library inside itself and binds them by name after loading it (TIniSeg), so the
// pointer types below are the contract between the two.
#pragma once
#include <stdint.h>

// The longest value LerArquivoVar hands out; its caller's area holds this plus the NUL.
#define KVMEM_VALOR_MAX 3071

#ifdef __cplusplus
extern "C" {
#endif

// Slot 0..255 of the opened file; -1 no free slot or no memory; -2 the file cannot be
// opened, is empty or cannot be read whole.
int32_t AbrirArquivo(const char* arquivo, const char* chave);
// 0, the slot's plain copy wiped and freed; -1 for a slot outside the table.
int32_t FecharArquivo(int16_t slot);
// Length of the value copied into saida (KVMEM_VALOR_MAX + 1 bytes), or -1.
int32_t LerArquivoVar(int16_t slot, const char* secao, const char* chave, char* saida,
                      const char* padrao);
// Number of section names written into saida (tamanho bytes, names NUL-ended, the list
// ended by an empty name), or -1.
int32_t LerArquivoSecs(int16_t slot, char* saida, uint16_t tamanho);
// 1 when the value is written into the protected file, else 0.
int32_t EscreverArquivoVar(const char* arquivo, const char* chave, const char* secao,
                           const char* chaveIni, const char* valor);
// Scrambles arquivo into "<base name>.bin" in the current folder: 1, or 0 on failure.
int32_t KvMem(const char* arquivo, const char* chave);
// Unscrambles arquivo into "<base name>.ini" in the current folder: 1, or 0 on failure.
int32_t OpMem(const char* arquivo, const char* chave);

typedef int32_t (*TAbrirArquivo)(const char*, const char*);
typedef int32_t (*TFecharArquivo)(int16_t);
typedef int32_t (*TLerArquivoVar)(int16_t, const char*, const char*, char*, const char*);
typedef int32_t (*TLerArquivoSecs)(int16_t, char*, uint16_t);
typedef int32_t (*TEscreverArquivoVar)(const char*, const char*, const char*, const char*,
                                       const char*);
typedef int32_t (*TKvMem)(const char*, const char*);
typedef int32_t (*TOpMem)(const char*, const char*);

#ifdef __cplusplus
}
#endif
