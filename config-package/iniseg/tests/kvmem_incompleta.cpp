// A library that loads but lacks one of kvmem's seven functions (EscreverArquivoVar).
#include <stdint.h>

extern "C" {
int32_t AbrirArquivo(const char*, const char*) { return 0; }
int32_t FecharArquivo(int16_t) { return 0; }
int32_t LerArquivoVar(int16_t, const char*, const char*, char*, const char*) { return -1; }
int32_t LerArquivoSecs(int16_t, char*, uint16_t) { return -1; }
int32_t KvMem(const char*, const char*) { return 0; }
int32_t OpMem(const char*, const char*) { return 0; }
}
