#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ascii.h"
#include "platform/eintr.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/paths.h"
#include "platform/secret.h"

// How a profile file is read:
//  - a line ends at its first CR or LF: the line end is the run of CRs there with the LF
//    right after it, or the LF alone. The base library's line reader splits lines the same
//    way, so a file it rewrites means to this reader what it meant before (a stray CR
//    taken as part of a line here and as a line end there could bring a section header
//    to light that shadows a key just written);
//  - a line whose first non-blank is '[' opens a section named by the text up to the first
//    ']' (or the line end), trimmed;
//  - a line whose first non-blank is ';' is a comment;
//  - any other line holding '=' is "key = value": key and value trimmed of blanks (space,
//    tab), a value in matching double or single quotes unquoted; an empty key is no key;
//  - lines before the first section and lines without '=' belong to no key;
//  - names compare case-blind (ASCII); the first matching section is the section, and in
//    it the first matching key is the key. Later duplicates are shadowed.
// A write edits that model: lines it does not touch are copied byte for byte.

namespace plat {
namespace {

// A profile bigger than this is refused rather than held in memory.
constexpr size_t kMaxProfileBytes = size_t{64} << 20;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::mutex gWriteMutex;  // serialises read-modify-rename cycles of this process

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// One line of the file. Invariant: the texts and line ends of all lines, in order, are
// the whole file.
struct Line {
  std::string_view text;  // without its line end
  std::string_view eol;   // CRs and an LF, CRs, an LF, or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view data) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t textEnd = data.find_first_of("\r\n", pos);
    if (textEnd == std::string_view::npos) {
      lines.push_back({data.substr(pos), {}});
      break;
    }
    size_t end = textEnd;
    while (end < data.size() && data[end] == '\r') ++end;
    if (end < data.size() && data[end] == '\n') ++end;
    lines.push_back({data.substr(pos, textEnd - pos), data.substr(textEnd, end - textEnd)});
    pos = end;
  }
  return lines;
}

// The line end new lines get: the file's first one, CR LF when it has none.
std::string_view FileEol(const std::vector<Line>& lines) {
  if (!lines.empty() && lines.front().eol == "\n") return "\n";
  return "\r\n";
}

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed and unquoted
};

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

Parsed Classify(std::string_view text) {
  Parsed p;
  std::string_view t = TrimLeft(text);
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    size_t close = t.find(']');
    p.kind = Kind::kSection;
    p.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return p;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.name = TrimRight(t.substr(0, eq));
  if (p.name.empty()) return p;
  p.kind = Kind::kKey;
  p.value = Unquote(Trim(t.substr(eq + 1)));
  return p;
}

// The parsed file: lines and their classification side by side.
struct Profile {
  std::vector<Line> lines;
  std::vector<Parsed> parsed;
};

Profile Parse(std::string_view data) {
  Profile p;
  p.lines = SplitLines(data);
  p.parsed.reserve(p.lines.size());
  for (size_t i = 0; i < p.lines.size(); ++i) {
    std::string_view text = p.lines[i].text;
    if (i == 0 && text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    p.parsed.push_back(Classify(text));
  }
  return p;
}

// Line range [first, end) of a section's body (the lines after its header).
struct Range {
  size_t header;
  size_t first;
  size_t end;
};

size_t SectionEnd(const Profile& p, size_t first) {
  size_t i = first;
  while (i < p.parsed.size() && p.parsed[i].kind != Kind::kSection) ++i;
  return i;
}

std::optional<Range> FindSection(const Profile& p, std::string_view section, size_t from = 0) {
  for (size_t i = from; i < p.parsed.size(); ++i) {
    if (p.parsed[i].kind == Kind::kSection && EqualsCaseBlind(p.parsed[i].name, section)) {
      return Range{i, i + 1, SectionEnd(p, i + 1)};
    }
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const Profile& p, const Range& r, std::string_view key) {
  for (size_t i = r.first; i < r.end; ++i) {
    if (p.parsed[i].kind == Kind::kKey && EqualsCaseBlind(p.parsed[i].name, key)) return i;
  }
  return std::nullopt;
}

// Reads a whole file. A missing file is reported as ENOENT. The open never waits (a FIFO at
// the name would hold the reader for ever) and only a regular file is read: anything else
// is EACCES, what a folder opened as a file gives on Windows.
bool ReadWhole(const std::string& path, std::string* out, struct stat* st, int* err) {
  int fd = RetryEintr([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (fd < 0) {
    *err = errno == ENXIO ? EACCES : errno;
    return false;
  }
  // Closed on every way out, a failed allocation of the text included.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  bool ok = fstat(fd, st) == 0;
  if (!ok) {
    *err = errno;
  } else if (!S_ISREG(st->st_mode)) {
    ok = false;
    *err = EACCES;
  }
  out->clear();
  char chunk[16384];
  while (ok) {
    ssize_t n = RetryEintr([&] { return read(fd, chunk, sizeof chunk); });
    if (n < 0) {
      *err = errno;
      ok = false;
    } else if (n == 0) {
      break;
    } else if (out->size() + static_cast<size_t>(n) > kMaxProfileBytes) {
      *err = ENOMEM;
      ok = false;
    } else {
      out->append(chunk, static_cast<size_t>(n));
    }
  }
  return ok;
}

// Loads the profile for reading; on failure sets the last error and returns false.
bool LoadForRead(const char* file, std::string* data) {
  if (!file) return Fail(kErrInvalidParameter);
  struct stat st;
  int err = 0;
  if (!ReadWhole(ResolvePath(file), data, &st, &err)) return FailErrno(err);
  return true;
}

// Copies a value: at most size - 1 characters and a NUL. size > 0.
uint32_t CopyValue(std::string_view v, char* buf, uint32_t size) {
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  if (n > 0) std::memcpy(buf, v.data(), n);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

// Copies a list of NUL-ended names plus the closing NUL. Cut short, the buffer still ends
// with two NULs and the result is size - 2. size > 0.
uint32_t CopyList(const std::string& list, char* buf, uint32_t size) {
  if (list.size() < size) {
    if (!list.empty()) std::memcpy(buf, list.data(), list.size());
    buf[list.size()] = '\0';
    if (list.empty() && size >= 2) buf[1] = '\0';
    return static_cast<uint32_t>(list.size());
  }
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, list.data(), size - 2);
  buf[size - 2] = '\0';
  buf[size - 1] = '\0';
  return size - 2;
}

// Appends a name to a list unless the list holds it already (case-blind). Empty names
// would end the list early and are left out.
void AddName(std::string_view name, std::string* list, std::unordered_set<std::string>* seen) {
  if (name.empty() || !seen->insert(AsciiLowerCopy(name)).second) return;
  list->append(name);
  list->push_back('\0');
}

std::string SectionList(const Profile& p) {
  std::string list;
  std::unordered_set<std::string> seen;
  for (const Parsed& line : p.parsed) {
    if (line.kind == Kind::kSection) AddName(line.name, &list, &seen);
  }
  return list;
}

std::string KeyList(const Profile& p, std::string_view section) {
  std::string list;
  std::optional<Range> r = FindSection(p, section);
  if (!r) return list;
  std::unordered_set<std::string> seen;
  for (size_t i = r->first; i < r->end; ++i) {
    if (p.parsed[i].kind == Kind::kKey) AddName(p.parsed[i].name, &list, &seen);
  }
  return list;
}

// The value of section/key in data, or nothing when either is missing.
std::optional<std::string_view> Lookup(const Profile& p, const char* section, const char* key) {
  std::optional<Range> r = FindSection(p, Trim(section));
  if (!r) return std::nullopt;
  std::optional<size_t> k = FindKey(p, *r, Trim(key));
  if (!k) return std::nullopt;
  return p.parsed[*k].value;
}

// Optional blanks, optional sign, decimal digits up to the first other character. Values
// beyond the 32-bit range saturate at INT32_MIN / INT32_MAX instead of wrapping.
int32_t ParseInt(std::string_view v) {
  v = TrimLeft(v);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  int64_t magnitude = 0;
  constexpr int64_t kCap = int64_t{INT32_MAX} + 1;  // |INT32_MIN|; the accumulator stops here
  for (char c : v) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Names that would not read back as written are refused: a section holding ']', a key
// that is empty, holds '=' or starts like a section header or a comment.
bool ValidNames(std::string_view section, const char* key) {
  if (section.find(']') != std::string_view::npos) return false;
  if (!key) return true;
  std::string_view k = Trim(key);
  return !k.empty() && k.find('=') == std::string_view::npos && k.front() != '[' &&
         k.front() != ';';
}

// The edited file image, or nothing when the write changes nothing. Every text built here may
// hold the plain text of a secret file (ProfileEditText), so all of it wipes itself when let go.
std::optional<SecretString> Edit(std::string_view data, std::string_view section, const char* key,
                                 const char* value) {
  Profile p = Parse(data);
  const std::vector<Line>& lines = p.lines;
  std::vector<bool> drop(lines.size(), false);
  const std::string_view eol = FileEol(lines);
  std::optional<size_t> insertAfter;  // index of the line the new lines follow; none: at end
  std::vector<SecretString> added;
  SecretString replacement;
  std::optional<size_t> replaced;

  if (!key) {
    // Every copy of the section goes, so no later duplicate surfaces in its place.
    bool any = false;
    for (std::optional<Range> r = FindSection(p, section); r; r = FindSection(p, section, r->end)) {
      for (size_t i = r->header; i < r->end; ++i) drop[i] = true;
      any = true;
    }
    if (!any) return std::nullopt;
  } else {
    std::string_view k = Trim(key);
    std::optional<Range> r = FindSection(p, section);
    if (!value) {
      // Every matching key line of the section goes, so a duplicate cannot resurface.
      bool any = false;
      for (size_t i = r ? r->first : 0; r && i < r->end; ++i) {
        if (p.parsed[i].kind == Kind::kKey && EqualsCaseBlind(p.parsed[i].name, k)) {
          drop[i] = true;
          any = true;
        }
      }
      if (!any) return std::nullopt;
    } else {
      SecretString keyLine;
      keyLine.append(k).append("=").append(value);
      std::optional<size_t> found = r ? FindKey(p, *r, k) : std::nullopt;
      if (found) {
        replaced = *found;
        replacement = std::move(keyLine);
      } else {
        if (r) {
          size_t last = r->header;
          for (size_t i = r->first; i < r->end; ++i) {
            if (p.parsed[i].kind == Kind::kKey) last = i;
          }
          insertAfter = last;
        } else {
          added.emplace_back().append("[").append(section).append("]");
        }
        added.push_back(std::move(keyLine));
      }
    }
  }

  // Reserved whole, so no growth leaves a copy of the text behind in freed memory.
  size_t room = data.size() + replacement.size() + eol.size();
  for (const SecretString& s : added) room += s.size() + eol.size();
  SecretString out;
  out.reserve(room);
  auto emitAdded = [&] {
    for (const SecretString& s : added) {
      out.append(s);
      out.append(eol);
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (drop[i]) continue;
    out.append(replaced == i ? std::string_view(replacement) : lines[i].text);
    // A last line without a line end gets one when something follows it.
    bool followed = insertAfter == i || (!insertAfter && !added.empty());
    out.append(lines[i].eol.empty() && followed && i + 1 == lines.size() ? eol : lines[i].eol);
    if (insertAfter == i) emitAdded();
  }
  if (!insertAfter) emitAdded();
  if (std::string_view(out) == data) return std::nullopt;
  return out;
}

// The file image without the named sections (every copy of each, header and body), or nothing
// when none is there: what deleting them one by one with Edit would leave, in any order. A
// line's meaning does not change on the way: the first line kept after a deleted first line
// is a header, and a header is never the line a byte-order mark at its start would hide.
std::optional<std::string> WithoutSections(std::string_view data, const std::vector<std::string_view>& sections) {
  std::unordered_set<std::string> names;  // lower case, as the headers compare
  for (std::string_view s : sections) names.insert(AsciiLowerCopy(s));
  const Profile p = Parse(data);
  std::string out;
  out.reserve(data.size());
  bool dropping = false;  // lines before the first section belong to none
  for (size_t i = 0; i < p.lines.size(); ++i) {
    if (p.parsed[i].kind == Kind::kSection) dropping = names.contains(AsciiLowerCopy(p.parsed[i].name));
    if (dropping) continue;
    out.append(p.lines[i].text);
    out.append(p.lines[i].eol);
  }
  if (out.size() == data.size()) return std::nullopt;
  return out;
}

// The edited file image of a series of key writes, as Edit one by one would leave it, in
// one pass: each section's keys indexed once, new lines kept per section until the file is
// written out. Nothing when the writes change nothing.
class EditSeries {
 public:
  explicit EditSeries(std::string_view data) : data_(data), p_(Parse(data)), eol_(FileEol(p_.lines)) {
    for (size_t i = 0; i < p_.parsed.size(); ++i) {
      if (p_.parsed[i].kind == Kind::kSection) existing_.emplace(AsciiLowerCopy(p_.parsed[i].name), i);
    }
  }

  void Write(std::string_view section, std::string_view key, std::string_view value) {
    std::string keyLine = std::string(key) + "=" + std::string(value);
    const std::string lowerKey = AsciiLowerCopy(key);
    auto found = existing_.find(AsciiLowerCopy(section));
    Added* added;
    if (found != existing_.end()) {
      Touched& t = Touch(found->second);
      if (auto k = t.keys.find(lowerKey); k != t.keys.end()) {
        if (auto r = replaced_.find(k->second); r != replaced_.end()) {
          r->second = std::move(keyLine);
        } else {
          replaced_.emplace(k->second, std::move(keyLine));
        }
        return;
      }
      added = &t.added;
    } else {
      auto [n, fresh] = newIndex_.emplace(AsciiLowerCopy(section), newSections_.size());
      if (fresh) newSections_.push_back({"[" + std::string(section) + "]", {}});
      added = &newSections_[n->second].second;
    }
    if (auto k = added->index.find(lowerKey); k != added->index.end()) {
      added->lines[k->second] = std::move(keyLine);
    } else {
      added->index.emplace(lowerKey, added->lines.size());
      added->lines.push_back(std::move(keyLine));
    }
  }

  std::optional<std::string> Result() const {
    std::unordered_map<size_t, const Added*> after;  // line index -> the key lines that follow it
    for (const auto& [header, t] : touched_) {
      if (!t.added.lines.empty()) after.emplace(t.insertAfter, &t.added);
    }
    const std::vector<Line>& lines = p_.lines;
    std::string out;
    out.reserve(data_.size() + 64 * (newSections_.size() + after.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
      auto r = replaced_.find(i);
      out.append(r != replaced_.end() ? std::string_view(r->second) : lines[i].text);
      auto a = after.find(i);
      // A last line without a line end gets one when something follows it.
      const bool followed = a != after.end() || !newSections_.empty();
      out.append(lines[i].eol.empty() && followed && i + 1 == lines.size() ? eol_ : lines[i].eol);
      if (a != after.end()) AppendLines(a->second->lines, &out);
    }
    for (const auto& [header, added] : newSections_) {
      out.append(header);
      out.append(eol_);
      AppendLines(added.lines, &out);
    }
    if (out == data_) return std::nullopt;
    return out;
  }

 private:
  struct Added {
    std::vector<std::string> lines;
    std::unordered_map<std::string, size_t> index;  // lower-case key -> its line
  };
  // A section of the file that a write reached: its keys (first of each name) and the line
  // new keys follow, the last key line or the header.
  struct Touched {
    std::unordered_map<std::string, size_t> keys;
    size_t insertAfter = 0;
    Added added;
  };

  Touched& Touch(size_t header) {
    auto [it, fresh] = touched_.emplace(header, Touched{});
    if (fresh) {
      Touched& t = it->second;
      t.insertAfter = header;
      for (size_t i = header + 1; i < SectionEnd(p_, header + 1); ++i) {
        if (p_.parsed[i].kind != Kind::kKey) continue;
        t.keys.emplace(AsciiLowerCopy(p_.parsed[i].name), i);
        t.insertAfter = i;
      }
    }
    return it->second;
  }

  void AppendLines(const std::vector<std::string>& lines, std::string* out) const {
    for (const std::string& l : lines) {
      out->append(l);
      out->append(eol_);
    }
  }

  std::string_view data_;
  Profile p_;
  std::string_view eol_;
  std::unordered_map<std::string, size_t> existing_;  // lower-case name -> first header line
  std::unordered_map<size_t, Touched> touched_;       // by header line
  std::unordered_map<size_t, std::string> replaced_;  // key line -> its new text
  std::vector<std::pair<std::string, Added>> newSections_;  // header line and keys, in order
  std::unordered_map<std::string, size_t> newIndex_;        // lower-case name -> new section
};

}  // namespace

uint32_t ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                          uint32_t size, const char* file) {
  if (size == 0) return 0;
  if (!buf) {
    SetLastError(kErrInvalidParameter);
    return 0;
  }
  std::string data;
  bool loaded = LoadForRead(file, &data);
  Profile p = Parse(data);  // a file that could not be read is an empty profile
  if (!section) return CopyList(SectionList(p), buf, size);
  if (!key) return CopyList(KeyList(p, Trim(section)), buf, size);
  if (std::optional<std::string_view> v = Lookup(p, section, key)) return CopyValue(*v, buf, size);
  if (loaded) SetLastError(kErrFileNotFound);  // what Windows reports for a missing key
  return CopyValue(TrimRight(def ? def : ""), buf, size);
}

// An empty value reads as the default, as a missing one does.
int32_t ProfileGetInt(const char* section, const char* key, int32_t def, const char* file) {
  if (!section || !key) {
    SetLastError(kErrInvalidParameter);
    return def;
  }
  std::string data;
  if (!LoadForRead(file, &data)) return def;
  Profile p = Parse(data);
  std::optional<std::string_view> v = Lookup(p, section, key);
  if (!v) {
    SetLastError(kErrFileNotFound);
    return def;
  }
  if (v->empty()) return def;
  return ParseInt(*v);
}

namespace {

// The read -> edit -> replace of a profile write; the caller holds the folder lock. edit
// gives the new image, or nothing when the file stays as it is.
template <class EditFn>
bool EditLocked(const char* file, EditFn edit) {
  const std::string path = ResolvePath(file);
  std::string data;
  struct stat st;
  int err = 0;
  if (ReadWhole(path, &data, &st, &err)) {
    // A read-only file stays as it is, as on Windows (the rename alone would not stop us).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(kErrAccessDenied);
  } else if (err != ENOENT) {
    return FailErrno(err);
  }
  auto edited = edit(data);
  if (!edited) return true;  // nothing to add, replace or delete
  return FileReplaceLocked(file, edited->data(), edited->size());
}

// Writers in other processes (and the base library's own INI writer) take turns at
// read -> edit -> replace under the folder lock. The lock goes on every way out: one left held
// by a failed allocation would make every later write of the folder wait for ever.
template <class EditFn>
bool EditUnderLock(const char* file, EditFn edit) {
  std::lock_guard<std::mutex> lock(gWriteMutex);
  std::unique_ptr<FolderLock, void (*)(FolderLock*)> folder(FolderLockAcquire(file), FolderLockRelease);
  if (!folder) return false;
  const bool ok = EditLocked(file, edit);
  const uint32_t err = GetLastError();
  folder.reset();
  SetLastError(err);
  return ok;
}

}  // namespace

bool ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
  if (!file || !ProfileWriteAllowed(section, key, value)) return Fail(kErrInvalidParameter);
  const std::string_view sec = Trim(section);
  return EditUnderLock(file, [&](std::string_view data) { return Edit(data, sec, key, value); });
}

bool ProfileWriteAllowed(const char* section, const char* key, const char* value) {
  return section && !HasLineBreak(section) && !HasLineBreak(key) && !HasLineBreak(value) &&
         ValidNames(Trim(section), key);
}

bool ProfileEditText(SecretString* text, const char* section, const char* key, const char* value) {
  if (!text || !ProfileWriteAllowed(section, key, value)) return Fail(kErrInvalidParameter);
  std::optional<SecretString> edited = Edit(*text, Trim(section), key, value);
  if (edited) text->swap(*edited);  // the old text is wiped with edited
  return true;
}

namespace {

// A name or value holding a NUL is no text the one-write functions could be given: they would
// see it cut there.
bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

bool ProfileDeleteSections(const std::vector<std::string>& sections, const char* file) {
  if (!file) return Fail(kErrInvalidParameter);
  std::vector<std::string_view> names;
  for (const std::string& s : sections) {
    if (!HasNul(s) && ProfileWriteAllowed(s.c_str(), nullptr, nullptr)) names.push_back(Trim(s));
  }
  if (names.empty()) return true;
  return EditUnderLock(file, [&](std::string_view data) { return WithoutSections(data, names); });
}

bool ProfileReadKeyOfSections(const char* key, const char* file,
                              std::unordered_map<std::string, std::string>* values) {
  values->clear();
  if (!key) return Fail(kErrInvalidParameter);
  std::string data;
  if (!LoadForRead(file, &data)) return false;
  const Profile p = Parse(data);
  const std::string_view k = Trim(key);
  std::unordered_set<std::string> seen;  // only the first section of a name counts
  for (size_t i = 0; i < p.parsed.size(); ++i) {
    if (p.parsed[i].kind != Kind::kSection) continue;
    std::string name = AsciiLowerCopy(p.parsed[i].name);
    if (!seen.insert(name).second) continue;
    if (std::optional<size_t> at = FindKey(p, Range{i, i + 1, SectionEnd(p, i + 1)}, k)) {
      values->emplace(std::move(name), std::string(p.parsed[*at].value));
    }
  }
  return true;
}

bool ProfileWriteStrings(const std::vector<ProfileWrite>& writes, const char* file) {
  if (!file) return Fail(kErrInvalidParameter);
  for (const ProfileWrite& w : writes) {
    if (HasNul(w.section) || HasNul(w.key) || HasNul(w.value) ||
        !ProfileWriteAllowed(w.section.c_str(), w.key.c_str(), w.value.c_str())) {
      return Fail(kErrInvalidParameter);
    }
  }
  if (writes.empty()) return true;
  return EditUnderLock(file, [&](std::string_view data) {
    EditSeries series(data);
    for (const ProfileWrite& w : writes) series.Write(Trim(w.section), Trim(w.key), w.value);
    return series.Result();
  });
}

}  // namespace plat
