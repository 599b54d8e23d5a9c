#include "basico/ini.h"

#include "platform/profile.h"

int32_t LeIniInt(const char* secao, const char* chave, int32_t padrao, const char* caminho) {
  return plat::ProfileGetInt(secao, chave, padrao, caminho);
}

uint32_t LeIniString(const char* secao, const char* chave, const char* padrao, char* saida,
                     uint32_t tamanho, const char* caminho) {
  return plat::ProfileGetString(secao, chave, padrao, saida, tamanho, caminho);
}

int GravaIniString(const char* secao, const char* chave, const char* valor, const char* caminho) {
  return plat::ProfileWriteString(secao, chave, valor, caminho) ? 1 : 0;
}
