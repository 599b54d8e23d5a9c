// State and helpers shared by the log library's units (not for callers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "basico/files.h"
#include "basico/threads.h"
#include "txlog/log.h"

struct ConfigLog {
  char extensao[4];
  int tamRegistro;  // 0: not defined
  char extensaoSecundaria[4];
  int tamSecundario;  // 0: no secondary file
  int offsetLigacao;
  TemComplementoLog temComplemento;
  int rede;
  int offsetEmbaralhado;
  int tamEmbaralhado;
  int offsetEmbaralhadoSecundario;
  int tamEmbaralhadoSecundario;
  int espelhaComplemento;     // secondary mirroring on
  int tamEspelhoComplemento;  // bytes of the secondary record the mirror takes
  int tipoLog;
  int tipoLogBase;
  char pathLogs[257];
  char dataInicio[9];  // YYYYMMDD
  int habilitaOffsetNsu;
  int offsetNsu;
  int comparaRegistroGravado;
  int permiteHorarioGmt;
  int offsetGmt;  // seconds
};

extern ConfigLog g_configLog;
extern KS_Mutex* g_travaLog;
extern int g_gravacaoDuravel;

constexpr size_t kTamCaminhoLog = 512;
constexpr int kTentativasTrava = 300;
constexpr uint32_t kEsperaTravaMs = 50;
constexpr int kTentativasEs = 5;
constexpr uint32_t kEsperaEsMs = 100;

// Valid calendar date "YYYYMMDD" (8 digits).
bool DataValida(const char* data);
// The 8-character company part of the file choice into out (9 bytes): "00000000" in modes
// 1 and 2. false when the code cannot name a folder.
bool EmpresaDoArquivo(const char* empresa, char* out);
// The date of the file of an NSU (YYYYMMDD + NUL); false for a bad NSU or a date that does
// not exist.
bool DataDoArquivo(const char* nsu, const char* mmdd, char* data);

// One write of all n bytes at the current position (a short write is KS_EIO).
KS_ErrorCode EscreveTudo(KS_File** f, const void* dados, uint32_t n);
// Opens an existing log file for reading and writing.
KS_ErrorCode AbreArquivoExistente(const char* caminho, KS_File** out);
// Makes a new file at caminho (KS_EEXIST when there is one) from what escreve writes into it:
// written under a temporary name of this process, flushed and renamed into place, the folder
// synced, so no one ever opens it half made.
KS_ErrorCode ConstroiArquivoLog(const char* caminho, const std::function<KS_ErrorCode(KS_File**)>& escreve);
// Makes the entry of a log file in its folder durable (fsync of the folder); KS_EIO when the
// folder cannot be synced.
KS_ErrorCode SincronizaPastaLog(const char* caminho);
// Header (when de lies in slot 0) and zeros from byte de up to byte ate.
KS_ErrorCode CompletaArquivoLog(KS_File** f, int64_t de, int64_t ate, int tamRegistro, const char* data);
// After an append: the files hold whole records of the module up to these ends.
void AnotaAnexados(ArquivoLogAberto* arquivo, int64_t fimPrincipal, int64_t fimSecundario);
// Bytes of whole records the main file is known to hold (as checked when the entry was last
// looked up, and the module's own appends since).
int64_t TamanhoConhecido(const ArquivoLogAberto* arquivo);

// AbreArquivoLog that also gives the main file's path (kTamCaminhoLog bytes).
int AbreArquivosLog(const char* empresa, const char* data, int cria, ArquivoLogAberto* entrada,
                    char* caminho);
// The secondary file's path beside a main file's: "LOG" of the name becomes "EXT" and the
// extension the secondary one. false when it does not fit or the name is not a log's.
bool CaminhoSecundario(const char* principal, char* destino, size_t tam);

// Byte-0 lock of a main file, with its retries.
KS_ErrorCode TravaArquivoLog(KS_File** f);
KS_ErrorCode DestravaArquivoLog(KS_File** f);
// One record at byte pos, every try the whole length at that position. The write stores the
// region scrambled and restores the caller's buffer; the read unscrambles a scrambled region.
KS_ErrorCode EscreveRegistroLog(KS_File** f, int64_t pos, uint8_t* buf, uint32_t len,
                                int regOff, int regLen);
int LeRegistroLog(KS_File** f, int64_t pos, uint8_t* buf, uint32_t len, int regOff, int regLen);
// The header of the file of data (YYYYMMDD).
void MontaCabecalhoLog(CabecalhoLog* cab, const char* data);
// Append (slot < 0: the slot found; a torn last record is cut away and its slot taken, and a
// file shorter than one record gets the header of data first, so an append never lands on
// slot 0) or an existing slot (1 when it does not lie wholly inside the file). *pos receives
// the record's byte position. conhecido: bytes the caller knows the file holds (its checked
// size); an existing slot inside them is placed without asking the file again.
int PosicionaSlotLog(KS_File** f, int* slot, int tamRegistro, int64_t* pos, const char* data,
                     int64_t conhecido = 0);
// A main or secondary record at byte pos, with its own scrambled region (the buffer is
// zeroed before a read).
KS_ErrorCode EscrevePrincipal(KS_File** f, int64_t pos, uint8_t* buf);
KS_ErrorCode EscreveSecundario(KS_File** f, int64_t pos, uint8_t* buf);
int LePrincipal(KS_File** f, int64_t pos, uint8_t* buf);
int LeSecundario(KS_File** f, int64_t pos, uint8_t* buf);
// The link field of a main record (4 bytes little-endian at the link offset).
int32_t LeLigacao(const uint8_t* principal);
void PoeLigacao(uint8_t* principal, int32_t slot);
// The position of the secondary record a main record links to: a slot inside the secondary
// file (1 for a link of 0 or less, or beyond the file).
int PosicaoSecundaria(KS_File** f, const uint8_t* principal, const char* data, int64_t* pos);
// Hands written records to the mirror as they lie on disk (the secondary one only while
// secondary mirroring is on).
void EspelhaGravado(int operacao, const char* data, const char* empresa, const char* nsu,
                    const uint8_t* registro, const uint8_t* secundario);

// The open-file table entry of (company, date), opening the files when absent (creating
// them only with cria set). Returns 0 and the entry, or the open code.
int ProcuraOuAbreArquivo(const char* empresa, const char* data, int cria, ArquivoLogAberto** out);
void FechaArquivosAbertos();
