// PDV queues: the module's input queue, the answer queue and the helpers of their messages.
#pragma once
#include <cstdint>

// ---- PDV queue interface ------------------------------------------------------------------

// Writes value as exactly `width` decimal digits, '0'-padded on the left, into field; no
// terminator. A value with more digits than width keeps its low-order digits.
void PreencheNumeroZeros(uint16_t value, char* field, uint8_t width);
