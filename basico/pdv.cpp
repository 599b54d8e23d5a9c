#include <cstring>

#include "basico/memtext.h"
#include "basico/queues.h"

void PreencheNumeroZeros(uint16_t value, char* field, uint8_t width) {
  char digits[17];
  if (KS_LToA(digits, sizeof digits, value, 10) != KS_OK) digits[0] = '\0';
  size_t n = std::strlen(digits);
  std::memset(field, '0', width);
  // The last digit lands on field[width - 1]; digits beyond the width are dropped on the left.
  const size_t copy = n < width ? n : width;
  std::memcpy(field + (width - copy), digits + (n - copy), copy);
}
