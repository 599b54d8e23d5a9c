/*
 * Provides TZorevIni without touching the disk. Each method defined here returns false, 0 or empty
 * text, so callers take their failure paths, and the constructor only stores its three arguments.
 */
#include "config-package/util/zorev_ini.h"

// The arguments are kept whole, with no 255-character cut and no templates, so Nome, Empresa and
// Raiz return exactly what was passed in.
TZorevIni::TZorevIni(const std::string& Raiz, const std::string& Nome, const std::string& Empresa)
    : nome_(Nome), empresa_(Empresa), raiz_(Raiz) {}
TZorevIni::~TZorevIni() = default;
bool TZorevIni::ArquivoSec(const std::string&, const std::string&, std::string&, std::string&, const std::string&) { return false; }
bool TZorevIni::Inicializa(const std::string&) { return false; }
int64_t TZorevIni::TamanhoArquivo(const std::string&) { return 0; }
// Existe reports false and deletes nothing, unlike the disk version, which removes zero-length
// files.
bool TZorevIni::Existe() { return false; }
bool TZorevIni::Existe(const std::string&) { return false; }
bool TZorevIni::Existe(const std::string&, const std::string&) { return false; }
bool TZorevIni::Remove() { return false; }
bool TZorevIni::Remove(const std::string&) { return false; }
bool TZorevIni::Remove(const std::string&, const std::string&) { return false; }
bool TZorevIni::GravaVar(const std::string&, const std::string&, const std::string&) { return false; }
std::string TZorevIni::LeVar(const std::string&, const std::string&, const std::string&) { return {}; }
int TZorevIni::LeVars(const std::string&, std::vector<std::string>&) { return 0; }
int TZorevIni::LeSecs(std::vector<std::string>&) { return 0; }
bool TZorevIni::RemoveVar(const std::string&, const std::string&) { return false; }
bool TZorevIni::RemoveSec(const std::string&) { return false; }
bool TZorevIni::ExisteSetor(const std::string&) { return false; }
