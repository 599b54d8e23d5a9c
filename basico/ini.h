// INI access: the profile wrappers every INI read of the module goes through.
#pragma once
#include <cstdint>

// The platform's profile integer read with a default.
int32_t LeIniInt(const char* secao, const char* chave, int32_t padrao, const char* caminho);
// The platform's profile string read with a default; returns the characters stored.
uint32_t LeIniString(const char* secao, const char* chave, const char* padrao, char* saida,
                     uint32_t tamanho, const char* caminho);
// Writes a key with the platform's profile function; 1 on success, 0 on failure.
int GravaIniString(const char* secao, const char* chave, const char* valor, const char* caminho);
