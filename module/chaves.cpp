// Master key, working key and PIN block.
#include "module/chaves.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string.h>  // explicit_bzero

#include "basico/crypto.h"
#include "basico/ini.h"
#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "platform/process.h"

namespace {

// The master key as built in: its 16 hex digits are the master key enciphered under the
// fixed key. Both must match what the PDVs hold.
constexpr char kMestraCifrada[] = "5D2B90C4E7A1F836";
constexpr uint8_t kChaveFixa[8] = {0x3C, 0x91, 0xE0, 0x4B, 0x7D, 0x2A, 0x58, 0xF6};
constexpr char kIndiceChave[] = "50";
constexpr char kSemChave[] = "99000000000000000000";  // "99" and 18 '0'
static_assert(sizeof kSemChave - 1 == kTamCampoChavePdv);

// Host PIN transport key, kept as 16 half-bytes and packed only when used.
constexpr uint8_t kMeiosChavePinHost[16] = {0x4, 0xA, 0x7, 0x1, 0xC, 0x3, 0x9, 0xE,
                                           0x2, 0xB, 0x6, 0xF, 0x0, 0xD, 0x8, 0x5};

constexpr char kArquivoGerPdv[] = "\\zorev\\config\\gerpdv.ini";
constexpr char kSecaoGerPdv[] = "MasterKeyKestrani";
constexpr char kArquivoWk[] = "\\zorev\\tmp\\___WK___.ini";
constexpr char kSecaoWk[] = "00000000";
constexpr char kErroGravacaoWk[] = "ERRO GRAVACAO WK Debito Bloqueado";
constexpr int kTentativasWk = 4;
constexpr uint32_t kEsperaWkMs = 250;

// Working-key text: 16 upper-case hex digits of the enciphered working key, then its two
// check letters.
constexpr size_t kTamTextoWk = 18;
// Longest password and account looked at; anything longer is neither a PIN block nor needed.
constexpr size_t kMaxSenha = 64;
constexpr size_t kMaxDigitosConta = 19;

struct EstadoChaves {
  bool ligadas = false;  // the keys-on marker
  uint32_t rede = 0;     // network recorded when the keys went on
  int32_t configuraPorTerminal = 0;
  uint8_t chaveTrabalho[8] = {};         // ChaveTrabalho, clear
  char textoWk[kTamTextoWk + 1] = {};    // working-key text and a NUL
};

EstadoChaves g_chaves;

void Apaga(void* p, size_t n) { explicit_bzero(p, n); }

// One key byte from a random draw: bit 3 cleared, then set when the other seven bits hold an
// odd number of ones, so every byte has an even number of one bits.
uint8_t ByteComParidade(uint32_t sorteio) {
  auto b = static_cast<uint8_t>(sorteio & 0xF7u);
  if (std::popcount(b) % 2 != 0) b |= 0x08;
  return b;
}

// 8 draws from the kernel's random source; false when it cannot be had.
bool SorteiaDoSistema(uint32_t* sorteios) { return plat::RandomBytes(sorteios, 8 * sizeof *sorteios); }

// GeraChaveTrabalho: 8 bytes with the parity rule; false (nothing left in chave) when no
// random source can be had.
bool GeraChaveTrabalho(uint8_t* chave) {
  uint32_t sorteios[8];
  bool ok = SorteiaDoSistema(sorteios);
  for (int i = 0; i < 8; ++i) chave[i] = ok ? ByteComParidade(sorteios[i]) : 0;
  Apaga(sorteios, sizeof sorteios);
  return ok;
}

// Writes the working-key text under the network's key and reads it back, up to 4 times.
bool GravaConfereArquivoWk(uint32_t rede, const char* texto) {
  char chave[16];
  std::snprintf(chave, sizeof chave, "%u", static_cast<unsigned>(rede));
  for (int tentativa = 0; tentativa < kTentativasWk; ++tentativa) {
    if (tentativa > 0) KS_Sleep(kEsperaWkMs);
    char lido[32] = {};
    GravaIniString(kSecaoWk, chave, texto, kArquivoWk);
    LeIniString(kSecaoWk, chave, "", lido, sizeof lido, kArquivoWk);
    bool confere = std::strcmp(lido, texto) == 0;
    Apaga(lido, sizeof lido);
    if (confere) return true;
  }
  return false;
}

bool EhAlfanumerico(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A company code used in a path: exactly 8 ASCII letters or digits.
bool CodigoEmpresaValido(const char* empresa) {
  if (empresa == nullptr || strnlen(empresa, 9) != 8) return false;
  return std::all_of(empresa, empresa + 8, EhAlfanumerico);
}

// A PDV id used as a section name: 1 to 8 printable ASCII characters other than brackets.
bool CopiaIdPdv(const char* pdv, char* saida) {
  if (pdv == nullptr) return false;
  size_t n = strnlen(pdv, 8);
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (pdv[i] < 0x20 || pdv[i] > 0x7E || pdv[i] == '[' || pdv[i] == ']') return false;
  std::memcpy(saida, pdv, n);
  saida[n] = '\0';
  return true;
}

// Does the configuration give this PDV of the company the working key?
bool PdvRecebeChave(const char* empresa, const char* pdv) {
  if (g_chaves.configuraPorTerminal == 0) return true;
  char terminais[64];
  std::snprintf(terminais, sizeof terminais, "\\zorev\\config\\empresas\\%.8s\\Terminais.ini", empresa);
  int32_t tipo = LeIniInt("Geral", "TipoConfiguracaoMk", -1, terminais);
  if (tipo == -1) tipo = LeIniInt(kSecaoGerPdv, "ConfiguracaoPadraoPorTerminal", 2, kArquivoGerPdv);
  if (tipo == 0) return false;
  if (tipo != 1) return true;
  char secao[9];
  if (!CopiaIdPdv(pdv, secao)) return false;
  return LeIniInt(secao, "HabilitaMkKS", 1, terminais) != 0;
}

// PAN block of ISO 9564 format 0: 0x00, 0x00 and the 12 account digits that precede the
// last one, packed two per byte. false when the account is short or not decimal.
bool MontaBlocoPan(const char* conta, uint8_t* pan) {
  if (conta == nullptr) return false;
  if (*conta != '\0' && (*conta < '0' || *conta > '9')) ++conta;
  // The account ends at the first '=' or at the end; only 19 characters count.
  size_t n = 0;
  while (n <= kMaxDigitosConta && conta[n] != '\0' && conta[n] != '=') ++n;
  if (n < 12) return false;
  n = std::min(n, kMaxDigitosConta);
  // A 12-character account has only 11 digits before its last: pad on the left with '0'.
  char digitos[12];
  size_t inicio = n >= 13 ? n - 13 : 0;
  size_t quantos = n - 1 - inicio;
  std::memset(digitos, '0', sizeof digitos);
  std::memcpy(digitos + (12 - quantos), conta + inicio, quantos);
  pan[0] = pan[1] = 0;
  for (int i = 0; i < 12; ++i)
    if (digitos[i] < '0' || digitos[i] > '9') return false;
  for (int i = 0; i < 6; ++i)
    pan[2 + i] = static_cast<uint8_t>(((digitos[2 * i] - '0') << 4) | (digitos[2 * i + 1] - '0'));
  return true;
}

// DecifraPinChaveConta: "S0:" and 16 hex digits, deciphered under the first 8 characters of
// the account (NUL-padded). false when the 16 digits are not there.
bool DecifraPinChaveConta(const char* conta, const char* senha, size_t tamSenha, char* pin) {
  uint8_t bloco[8];
  if (tamSenha < 3 + 16 || KS_HexToBin(bloco, sizeof bloco, senha + 3, 16) != KS_OK) return false;
  uint8_t chave[8] = {};
  if (conta != nullptr) std::memcpy(chave, conta, strnlen(conta, 8));
  ExecutaDes(1, bloco, chave, bloco);
  std::memcpy(pin, bloco, 8);
  pin[8] = '\0';
  Apaga(bloco, sizeof bloco);
  Apaga(chave, sizeof chave);
  return true;
}

// The PIN of an 18-character password enciphered under the working key. false when it is
// not one (wrong check letters, not hex, bad account, length above 8).
bool DecifraPinTrabalho(const char* conta, const char* senha, size_t tamSenha, char* pin) {
  if (tamSenha != kTamTextoWk || senha[16] != g_chaves.textoWk[16] || senha[17] != g_chaves.textoWk[17])
    return false;
  uint8_t bloco[8], pan[8];
  bool ok = KS_HexToBin(bloco, sizeof bloco, senha, 16) == KS_OK;
  if (ok) {
    ExecutaDes(1, bloco, g_chaves.chaveTrabalho, bloco);
    ok = MontaBlocoPan(conta, pan);
  }
  if (ok) {
    for (int i = 0; i < 8; ++i) bloco[i] ^= pan[i];
    ok = bloco[0] <= 8;  // the PIN length
  }
  if (ok) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const int tamanho = bloco[0];
    for (int i = 0; i < tamanho; ++i) {
      uint8_t b = bloco[1 + i / 2];
      pin[i] = kHex[i % 2 == 0 ? b >> 4 : b & 0x0F];
    }
    pin[tamanho] = '\0';
  }
  Apaga(bloco, sizeof bloco);
  Apaga(pan, sizeof pan);
  return ok;
}

}  // namespace

void DesligaChaves() {
  Apaga(&g_chaves, sizeof g_chaves);
  g_chaves = EstadoChaves{};
}

int IniciaChaves(uint32_t rede) {
  DesligaChaves();
  g_chaves.configuraPorTerminal = LeIniInt(kSecaoGerPdv, "ConfiguraPorTerminal", 0, kArquivoGerPdv);

  uint8_t mestra[8];
  if (KS_HexToBin(mestra, sizeof mestra, kMestraCifrada, 16) != KS_OK) return 0;
  uint8_t trabalho[8];
  if (!GeraChaveTrabalho(trabalho)) {
    Apaga(mestra, sizeof mestra);
    return 0;
  }
  g_chaves.ligadas = true;
  g_chaves.rede = rede;

  ExecutaDes(1, mestra, kChaveFixa, mestra);  // now the clear master key
  std::memcpy(g_chaves.chaveTrabalho, trabalho, sizeof trabalho);
  uint8_t cifrada[8];
  ExecutaDes(0, trabalho, mestra, cifrada);
  Apaga(mestra, sizeof mestra);
  Apaga(trabalho, sizeof trabalho);

  KS_BinToHex(g_chaves.textoWk, sizeof g_chaves.textoWk, cifrada, sizeof cifrada);
  ConfereDigitoChave(g_chaves.textoWk, g_chaves.textoWk + 16);
  g_chaves.textoWk[kTamTextoWk] = '\0';
  Apaga(cifrada, sizeof cifrada);

  if (GravaConfereArquivoWk(rede, g_chaves.textoWk)) return 1;
  GravaMsgMonitor(kErroGravacaoWk);
  return 0;
}

void MontaCampoChavePdv(const char* empresa, const char* pdv, char* campo) {
  std::memcpy(campo, kSemChave, kTamCampoChavePdv);
  if (!g_chaves.ligadas || !CodigoEmpresaValido(empresa) || !PdvRecebeChave(empresa, pdv)) return;
  std::memcpy(campo, kIndiceChave, 2);
  std::memcpy(campo + 2, g_chaves.textoWk, kTamTextoWk);
}

void DecifraPinPdv(const char* conta, const char* senha, char* pin) {
  if (senha == nullptr) senha = "";
  const size_t tamSenha = strnlen(senha, kMaxSenha);
  const size_t n = std::min<size_t>(tamSenha, 8);
  std::memcpy(pin, senha, n);
  pin[n] = '\0';
  if (!g_chaves.ligadas) return;

  char decifrado[kTamPinPdv];
  bool ok = tamSenha > 11 && std::memcmp(senha, "S0:", 3) == 0
                ? DecifraPinChaveConta(conta, senha, tamSenha, decifrado)
                : DecifraPinTrabalho(conta, senha, tamSenha, decifrado);
  if (ok) std::memcpy(pin, decifrado, sizeof decifrado);
  Apaga(decifrado, sizeof decifrado);
}

void ChavePinHost(uint8_t* chave) {
  for (int i = 0; i < 8; ++i)
    chave[i] = static_cast<uint8_t>(kMeiosChavePinHost[2 * i] << 4 | kMeiosChavePinHost[2 * i + 1]);
}

void MontaCampoPinHost(const char* cpf, const char* senha, uint8_t* campo) {
  char conta[17];
  std::memset(conta, '0', 16);
  conta[16] = '\0';
  if (cpf != nullptr) std::memcpy(conta, cpf, strnlen(cpf, 16));

  char pin[kTamPinPdv];
  DecifraPinPdv(conta, senha, pin);
  uint8_t claro[kTamCampoPinHost];
  std::memset(claro, ' ', sizeof claro);
  std::memcpy(claro, pin, strnlen(pin, kTamCampoPinHost));

  uint8_t chave[8];
  ChavePinHost(chave);
  ExecutaDes(0, claro, chave, campo);
  Apaga(chave, sizeof chave);
  Apaga(claro, sizeof claro);
  Apaga(pin, sizeof pin);
  Apaga(conta, sizeof conta);
}
