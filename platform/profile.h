// INI files with the Windows profile semantics: sections and keys case-blind, blanks around
// keys and values trimmed, a value in matching quotes unquoted, CR LF kept on rewrite, lines
// a write does not touch kept whole, every rewrite atomic (temporary file + rename).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/secret.h"

namespace plat {

// Copies the value into buf (at most size - 1 characters and a NUL) and returns the count
// copied without the NUL; a missing file, section or key gives the default. A null section
// lists the section names, a null key the key names of the section, each NUL-ended and
// the list ended by a second NUL (size - 2 on truncation).
uint32_t ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                          uint32_t size, const char* file);

// The value as a signed decimal integer (leading sign, digits up to the first other
// character; none: 0), or the default when the key is missing.
int32_t ProfileGetInt(const char* section, const char* key, int32_t def, const char* file);

// Writes a key (creating the file and the section as needed). A null value deletes the key,
// a null key deletes the whole section. A section, key or value holding CR or LF is refused
// with kErrInvalidParameter.
bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file);

// Whether ProfileWriteString would take this write (no line break anywhere, names that read
// back as written).
bool ProfileWriteAllowed(const char* section, const char* key, const char* value);

// The write ProfileWriteString would make, made on a file's text in memory: nothing is read or
// written on disk. A refused write leaves the text as it was (kErrInvalidParameter). The text
// may be a secret file's plain text: every copy made of it on the way wipes itself when let go,
// on every way out.
bool ProfileEditText(SecretString* text, const char* section, const char* key, const char* value);

// Deletes each listed section as ProfileWriteString(section, nullptr, nullptr, file) would one
// by one (names it would refuse, and names holding a NUL, are passed over), with one read and
// one rewrite of the file.
bool ProfileDeleteSections(const std::vector<std::string>& sections, const char* file);

// Many lookups of one file, read once: for every section, the value of key that
// ProfileGetString would give for that section's name, keyed by the name in lower case;
// sections without the key are left out. False, with an empty map, when the file could not be
// read (a missing one included).
bool ProfileReadKeyOfSections(const char* key, const char* file,
                              std::unordered_map<std::string, std::string>* values);

struct ProfileWrite {
  std::string section;
  std::string key;
  std::string value;
};

// The writes in order, with one read and one rewrite of the file (atomic, as for
// ProfileWriteString): the file ends as the same writes made one by one would leave it. When
// any of them would be refused, or holds a NUL, none is made (kErrInvalidParameter).
bool ProfileWriteStrings(const std::vector<ProfileWrite>& writes, const char* file);

}  // namespace plat
