#include "basico/audit.h"

// Audit records are not written by this build yet; the trail lands with its own unit.

void IniciaAudit() {}

void FechaAudit() {}

void GravaAuditMascarado(uint8_t, const void*, uint16_t, const MascaraAudit*, uint16_t) {}

void GravaAudit(uint8_t codigo, uint16_t n, const void* dados) {
  GravaAuditMascarado(codigo, dados, n, nullptr, 0);
}

void GravaAuditDados(uint8_t codigo, uint16_t n, const void* dados) {
  GravaAuditMascarado(codigo, dados, n, nullptr, 0);
}
