// Audit trail: the per-process binary file into which every layer copies what crosses its
// borders. Nothing is returned to callers: audit failures never reach them.
#pragma once
#include <cstddef>
#include <cstdint>

// A region of a record's data that the copy shows as '*'. Callers keep lists of up to 16.
struct MascaraAudit {
  uint16_t offset;
  uint16_t length;
};
static_assert(sizeof(MascaraAudit) == 4);
static_assert(offsetof(MascaraAudit, length) == 2);

// Opens the trail with the default directory "/zorev/audit"; called once at start-up.
void IniciaAudit();
// Closes the file when one is open.
void FechaAudit();
// One record of n data bytes with the code, masked by the count entries of lista.
void GravaAuditMascarado(uint8_t codigo, const void* dados, uint16_t n, const MascaraAudit* lista,
                         uint16_t count);
// One record without a mask list.
void GravaAudit(uint8_t codigo, uint16_t n, const void* dados);
void GravaAuditDados(uint8_t codigo, uint16_t n, const void* dados);
