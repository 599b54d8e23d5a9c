// Lib::PegaNome_REDES_IFS: names of networks and institutions from the protected table
// ".\ComunicCnf.bin" (in the current folder), read through TIniSeg.
#pragma once
#include <string>

namespace Lib {

// The name of network Codigo (IFS false) or institution Codigo (IFS true): underscores and
// blanks removed, then formatting characters and accents. Empty text when the table is
// missing, the number is above the table's maximum or has no entry.
std::string PegaNome_REDES_IFS(int Codigo, bool IFS);

}  // namespace Lib
