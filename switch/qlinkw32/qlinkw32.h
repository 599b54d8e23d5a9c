/* The switch's client library: the four calls a desktop program makes to pass a
   transaction end to the switch and read its answer. Results: see libqlinkw32's cliente.h. */
#ifndef ZOREV_QLINKW32_H
#define ZOREV_QLINKW32_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when connected to the switch at the address (the port comes from ZOREV_QLINK_PORT,
   default 7768); any other value is a failure. */
int32_t _ConectaZorev(const char* endereco, const char* terminal, uint16_t servico, uint16_t instancia);
/* The body's length when sent, negative on failure. */
int32_t _EnviaFimTrnZorevZ(uint16_t codigo, int32_t tipo, uint16_t sequencia, const char* corpo,
                           uint16_t tamanho, const char* empresa);
/* Bytes of the answer copied into the buffer (0 nothing came, negative on a link error);
   *resultado = 0 accepted, non-zero refused; *sequencia = the next sequence word. */
int32_t _RecebeTrnZorev(char* buffer, int32_t tamanho, uint16_t* resultado, uint16_t* sequencia);
void _DisconectaZorev(void);

#ifdef __cplusplus
}
#endif
#endif
