// INI files: the profile wrappers every INI read of the module goes through, and the base
// library's own INI library for files in the KS_IniFormat dialect.
#pragma once
#include <cstddef>
#include <cstdint>

#include "basico/errors.h"

struct KS_File;

// The KS_IniFormat dialect, stated once:
//  - a line ends with CR LF or LF; a rewrite uses the line end of the file's first line end
//    (CR LF when it is CR LF, else LF; LF for a file without one);
//  - lines compare trimmed: cut at the first CR or LF, leading and trailing spaces removed;
//  - "[name]" opens a section (names case-blind, at most 126 characters);
//  - inside a section, "{name}" or "{low-high}" opens a subsection; a value v matches the
//    name case-blind, or a range when low <= v <= high in case-blind string order;
//  - "key=value" sets a key: the key is the trimmed text before the first '=', case-blind;
//  - a line beginning with ';' is a comment;
//  - as written: section headers in column 0, every other non-empty line indented by two
//    spaces, empty lines dropped except one kept before a '[' or '{' line that had one;
//  - readers see at most 1127 characters of a line; the rest of a longer line is skipped
//    (never taken as a line of its own), and a rewrite keeps such lines whole.
struct KS_IniFormat {
  static constexpr uint32_t kTamBufferLinha = 1128;  // line buffer, NUL included
  static constexpr uint32_t kMaxLinha = kTamBufferLinha - 1;
  static constexpr uint32_t kMaxSecao = 126;         // section and subsection names
  static constexpr int64_t kMaxArquivo = 0x4000000;  // 64 MiB: file plus the text added
  static constexpr const char* kRecuo = "  ";        // indent of every non-header line
  static constexpr uint32_t kFlagsLeitura = 0x2A;    // read, existing file
  static constexpr uint32_t kShareLeitura = 4;       // others may read and delete
  static constexpr uint32_t kFlagsEscrita = 0x3E;    // read-write, open or create
  static constexpr uint32_t kShareEscrita = 6;       // others may only delete
  static constexpr int kTentativasAbertura = 50;     // retries while the file is held
  static constexpr uint32_t kPausaAberturaMs = 100;
};

// ---- Profile wrappers ----------------------------------------------------------------------
// The platform's profile integer read with a default. Blanks around keys are ignored, so
// files in KS_IniFormat (indented keys) read as written.
int32_t LeIniInt(const char* secao, const char* chave, int32_t padrao, const char* caminho);
// The platform's profile string read with a default; returns the characters stored.
uint32_t LeIniString(const char* secao, const char* chave, const char* padrao, char* saida,
                     uint32_t tamanho, const char* caminho);
// Writes the key with the platform's profile function, then again through KS_IniWriteString,
// which leaves the whole file in the dialect's layout. 1 when that rewrite succeeded, else 0
// (also for a null section, with nothing written).
int GravaIniString(const char* secao, const char* chave, const char* valor, const char* caminho);
// GravaIniString of the value printed with "%d".
int GravaIniInt(const char* secao, const char* chave, int32_t valor, const char* caminho);

// ---- Writers --------------------------------------------------------------------------------
// Sets a key, adding it at the end of its section (and the section at the end of the file)
// when missing; an empty value empties an existing key and never adds one. A null key
// deletes the section, a null value the key (KS_IniDelete). 1 when the file was rewritten,
// 0 when nothing was written: null section, a name, key or value holding CR or LF, a key
// that is empty or holds '=' (or starts with '[', '{', ';'), a section name over 126
// characters, a key line that with its indent passes 1127 characters, the file not opened,
// read or rewritten, or the 64 MiB cap.
int KS_IniWriteString(const char* secao, const char* chave, const char* valor, const char* caminho);
int KS_IniWriteInt(const char* secao, const char* chave, int32_t valor, const char* caminho);
// Deletes a key of a section, or with a null key the whole section. 0 for a null or empty
// section, or when the file cannot be opened, read, held in memory or rewritten; else 1
// (also when the section is missing, with the file left untouched).
int KS_IniDelete(const char* secao, const char* chave, const char* caminho);
// Replaces the whole content of an open file by length bytes of texto, growing the file
// before its old content is overwritten. The first failing step's code.
KS_ErrorCode KS_IniRewrite(KS_File** arquivo, const char* texto, size_t length);
// For files without sections: replaces the first line of the key or appends one. 1 when the
// file was rewritten, else 0 (null key or value included).
int KS_IniWriteStringNoSection(const char* chave, const char* valor, const char* caminho);

// ---- Readers ----------------------------------------------------------------------------------
// The key's value as a decimal integer (blanks, sign, digits up to the first other
// character, saturated to 32 bits), or the default for any miss, an empty value or a file
// that cannot be opened.
int32_t KS_IniReadInt(const char* secao, const char* chave, int32_t padrao, const char* caminho);
// Copies the key's value (at most size - 1 characters, trimmed) into saida, or the default
// for any miss. A null section gives the section list, a null key the section's key list
// (NUL-separated names ended by an empty string). Returns the length stored.
uint32_t KS_IniReadString(const char* secao, const char* chave, const char* padrao, char* saida,
                          uint32_t tamanho, const char* caminho);
// As above, with the key looked up in the first matching subsection of the section.
int32_t KS_IniReadIntSub(const char* secao, const char* sub, const char* chave, int32_t padrao,
                         const char* caminho);
uint32_t KS_IniReadStringSub(const char* secao, const char* sub, const char* chave,
                             const char* padrao, char* saida, uint32_t tamanho,
                             const char* caminho);
// The key looked up from the start of the file.
uint32_t KS_IniReadStringNoSection(const char* chave, const char* padrao, char* saida,
                                   uint32_t tamanho, const char* caminho);
int KS_IniFileExists(const char* caminho);

// ---- Line-level lookups on an open file --------------------------------------------------------
// Reads up to the header of the section and leaves the file after it: 1 found, 0 not.
int KS_IniFindSection(KS_File** arquivo, const char* nome);
// Reads up to a subsection line matching valor, stopping at a section header: 1 / 0.
int KS_IniFindSubsection(KS_File** arquivo, const char* valor);
// Reads up to the key, stopping at a '[' or '{' line; copies at most size - 1 characters of
// the text after '=' (untrimmed) and a NUL: 1 found, 0 not.
int KS_IniFindKey(KS_File** arquivo, const char* chave, char* saida, uint32_t tamanho);
// Section names of the file as a list (see KS_IniReadString); the length stored, separators
// counted. A name that does not fit whole ends the list.
uint32_t KS_IniListSections(char* saida, uint32_t tamanho, const char* caminho);
// Key names from the current position to the next section header, as a list; closes the file.
uint32_t KS_IniListKeys(KS_File** arquivo, char* saida, uint32_t tamanho);

// ---- Helpers -------------------------------------------------------------------------------------
// Cuts the line at its first CR or LF and strips leading and trailing spaces, in place.
char* KS_TrimLine(char* linha);
// Splits the text between the braces of a subsection line at its first '-'. 1 with the two
// parts when it is a range whose parts are at most 126 characters each, else 0.
int KS_IniParseRange(const char* texto, size_t length, const char** baixo, size_t* tamBaixo,
                     const char** alto, size_t* tamAlto);
// Opens with the dialect's flags and share code, retrying while the file is held by another
// handle (KS_EACCES) up to 50 times, 100 ms apart.
KS_ErrorCode KS_IniOpenRetry(KS_File** saida, const char* caminho, uint32_t flags, uint32_t share);
KS_ErrorCode KS_IniOpenRead(KS_File** saida, const char* caminho);
KS_ErrorCode KS_IniOpenWrite(KS_File** saida, const char* caminho);
KS_ErrorCode KS_IniClose(KS_File** arquivo);
