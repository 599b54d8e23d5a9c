// Master key, working key and PIN block.
//
// The keys are process-wide: IniciaChaves runs once on the main thread before any other
// thread exists; afterwards the working key and its check letters are only read, by callers
// holding the module mutex.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kTamCampoChavePdv = 20;  // key field of the type-21 answer, no NUL
constexpr size_t kTamPinPdv = 9;          // clear PIN: at most 8 characters and a NUL
constexpr size_t kTamCampoPinHost = 8;    // bit 52

// Takes the built-in master key, draws a fresh working key and publishes it, enciphered
// under the master key, in "\zorev\tmp\___WK___.ini". 1 when the working key is in place and
// the file confirmed it; 0 otherwise. When only the file failed, the keys stay on (PDVs still
// get the key field) and the monitor gets "ERRO GRAVACAO WK Debito Bloqueado".
int IniciaChaves(uint32_t rede);

// Keys off and the working key wiped.
void DesligaChaves();

// The key field for a PDV of a company (campo: 20 characters, no NUL): the key index and the
// 18-character working-key text, or "99" and 18 '0' when the PDV gets no key. empresa is the
// 8-character company code (letters and digits only, anything else gets no key and reads no
// file); pdv is the PDV id (up to 8 characters, NUL-terminated).
void MontaCampoChavePdv(const char* empresa, const char* pdv, char* campo);

// The clear PIN of a PDV password (pin: kTamPinPdv bytes, NUL-terminated). conta is the
// account text of the PIN block, senha the password as received. Whenever the password is
// not a PIN block under this working key, the result is its first 8 characters.
void DecifraPinPdv(const char* conta, const char* senha, char* pin);

// The 8-byte transport key of the host PIN field (agreed with the host); the caller wipes it.
void ChavePinHost(uint8_t* chave);

// Bit 52: the clear PIN of the password, padded with blanks to 8 bytes and enciphered under
// ChavePinHost. The account text is the CPF (up to 16 characters) followed by '0' up to 16.
void MontaCampoPinHost(const char* cpf, const char* senha, uint8_t* campo);
