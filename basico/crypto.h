// Ciphers and scramblers of the base library.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Byte scrambling --------------------------------------------------------------------
// Keyless, in-place, length-preserving scramblers. The frame pair hides host frames on the
// driver channel; the digit pair hides the leading region of a log record on disk and marks
// its result by turning the leading digit into 'a'..'j'. Bytes are unsigned, arithmetic is
// modulo 256. Length 0 does nothing; none of them allocates or fails.
//
// The on-disk form is read by other programs: every routine here is part of a file format.

// Swap pass shared by both pairs: with m = (n - 1) / 2 and s = b[m] % modulus + 1, exchanges
// b[i] and b[n - i] for i = 1, 1 + s, ... while i < m. b[0] and b[m] never move, so the
// pass undoes itself while b[m] is unchanged. Modulus 0 does nothing.
void KS_SwapBytes(void* buffer, size_t length, unsigned modulus);

// Frame pair: chain, then swap pass (modulus 5); the inverse runs them backwards.
void KS_Scramble(void* buffer, size_t length);
void KS_Unscramble(void* buffer, size_t length);

// Digit pair: acts only when b[0] is '0'..'9' (scramble) or 'a'..'j' (unscramble); swap
// pass (modulus 3) before the chain when scrambling, after the unchain when unscrambling.
void KS_ScrambleDigits(void* buffer, size_t length);
void KS_UnscrambleDigits(void* buffer, size_t length);
// Another name of KS_UnscrambleDigits.
void KS_RestoreDigits(void* buffer, size_t length);

// Frame pair with the swap pass first when scrambling (and last when unscrambling).
void KS_ScrambleSwapFirst(void* buffer, size_t length);
void KS_UnscrambleSwapLast(void* buffer, size_t length);

// The bare chain and unchain steps of the frame pair, without the swap pass.
void KS_ScrambleChain(void* buffer, size_t length);
void KS_UnscrambleChain(void* buffer, size_t length);

// ---- DES --------------------------------------------------------------------------------
// One 8-byte block under an 8-byte key; modo 0 enciphers, any other value deciphers. The
// output may be the input block.
void ExecutaDes(int modo, const uint8_t* bloco, const uint8_t* chave, uint8_t* saida);
// Two-letter check value of a 16-character key text: 1 when digito matches; digito always
// receives the computed value.
int ConfereDigitoChave(const char* texto, char* digito);
