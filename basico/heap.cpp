// The library heap: every block carries its total size in an 8-byte prefix, so KS_Free can
// wipe the whole allocation before handing it back.
#include <cstdlib>
#include <cstring>

#include "basico/memtext.h"

namespace {

// Byte layout of the prefix in front of every block.
constexpr size_t kPrefixSize = 8;
constexpr size_t kPrefixTotalOffset = 0;  // u32 total size, prefix included
constexpr size_t kPrefixZeroOffset = 4;   // u32, always 0

// The zero-size result: constant zero bytes, enough for any small read as an empty string.
alignas(16) constexpr unsigned char kBlocoVazio[16] = {};

unsigned char* PrefixOf(void* block) { return static_cast<unsigned char*>(block) - kPrefixSize; }

uint32_t StoredTotal(const unsigned char* prefix) {
  uint32_t total;
  std::memcpy(&total, prefix + kPrefixTotalOffset, sizeof total);
  return total;
}

void* FinishBlock(unsigned char* base, uint32_t total) {
  const uint32_t zero = 0;
  std::memcpy(base + kPrefixTotalOffset, &total, sizeof total);
  std::memcpy(base + kPrefixZeroOffset, &zero, sizeof zero);
  return base + kPrefixSize;
}

bool IsBlocoVazio(const void* block) { return block == KS_BlocoVazio; }

}  // namespace

const unsigned char* const KS_BlocoVazio = kBlocoVazio;

uint32_t KS_AllocSize(uint32_t n) {
  const uint64_t total = uint64_t{n} - n % 8 + 16;
  return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}

void* KS_Malloc(uint32_t size) {
  if (size == 0) return const_cast<unsigned char*>(KS_BlocoVazio);
  const uint32_t total = KS_AllocSize(size);
  if (total == 0) return nullptr;  // the total would wrap 32 bits
  auto* base = static_cast<unsigned char*>(std::calloc(total, 1));
  if (base == nullptr) return nullptr;
  return FinishBlock(base, total);
}

void KS_Free(void* block) {
  if (block == nullptr || IsBlocoVazio(block)) return;
  unsigned char* base = PrefixOf(block);
  explicit_bzero(base, StoredTotal(base));
  std::free(base);
}

void* KS_Realloc(void* block, uint32_t size) {
  if (size == 0) {
    KS_Free(block);
    return const_cast<unsigned char*>(KS_BlocoVazio);
  }
  if (block == nullptr || IsBlocoVazio(block)) return KS_Malloc(size);
  // A new block rather than realloc, so the old area is wiped like any freed block. The old
  // block stays valid when the new one cannot be had.
  void* grown = KS_Malloc(size);
  if (grown == nullptr) return nullptr;
  const uint32_t oldUsable = StoredTotal(PrefixOf(block)) - kPrefixSize;
  const uint32_t newUsable = KS_AllocSize(size) - kPrefixSize;
  std::memcpy(grown, block, oldUsable < newUsable ? oldUsable : newUsable);
  KS_Free(block);
  return grown;
}
