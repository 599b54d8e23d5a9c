// Directory streams with a name pattern, and the recursive directory operations.
#include <cstring>

#include "basico/files.h"
#include "basico/memtext.h"
#include "basico/texto_interno.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lasterror.h"

struct KS_Dir {
  char* path;
  char* pattern;  // null: none
  uint32_t mode;
  plat::Find* find;  // null until the first read, and after a first read that found nothing
  plat::FindData data;  // the entry the last read stopped at
  int notStarted;       // 1 from open until the first read
  int hasEntry;         // 1 while `data` holds an entry that KS_DirRead returned
};

namespace {

// Whether the last component of path[0, len) is "." or "..".
bool IsDotName(const char* path, size_t len) {
  size_t start = len;
  while (start > 0 && !basico::IsPathSeparator(path[start - 1])) --start;
  size_t n = len - start;
  return (n == 1 && path[start] == '.') || (n == 2 && path[start] == '.' && path[start + 1] == '.');
}

// The end of a listing (no more entries, or none at all) is KS_FINISHED.
KS_ErrorCode ListingError() {
  uint32_t err = plat::GetLastError();
  if (err == plat::kErrNoMoreFiles || err == plat::kErrFileNotFound) return KS_FINISHED;
  return ConverteErroWin32(err);
}

// The platform listing pattern: the stored pattern with '?' widened to '*' (the exact
// match is KS_WildMatch's job), or "*" for every entry.
char* SearchString(const KS_Dir* d) {
  if (!(d->mode & KS_DIR_MATCH) || !d->pattern || !*d->pattern) {
    return AlocaJuntaCaminho(d->path, "*");
  }
  char* wide = KS_StrDup(d->pattern);
  if (!wide) return nullptr;
  for (char* p = wide; *p; ++p) {
    if (*p == '?') *p = '*';
  }
  char* search = AlocaJuntaCaminho(d->path, wide);
  KS_Free(wide);
  return search;
}

bool Wanted(const KS_Dir* d) {
  if (d->mode == KS_DIR_ALL) return true;
  if (!(d->mode & KS_DIR_MATCH)) return false;
  int exact = (d->mode & KS_DIR_NOCASE) ? 0 : 1;
  return KS_WildMatch(d->pattern, d->data.name, exact) != 0;
}

void SetTime(KS_FileInfo* info, uint32_t mask, uint32_t bit, int64_t ns, DataHora* out) {
  if (!(mask & bit)) return;
  plat::SystemTime st = plat::ToSystemTime(ns, true);
  SystemTimeParaDataHora(out, &st);
  info->valid |= bit;
}

}  // namespace

KS_ErrorCode KS_DirOpen(KS_Dir** out, const char* path) {
  if (!out || !path) return KS_EINVAL;
  uint32_t attrs = plat::FileAttributes(path);
  if (attrs == plat::kInvalidAttributes) return UltimoErroPlataforma();
  if (!(attrs & plat::kAttrDirectory)) return KS_ENOTDIR;
  auto* d = static_cast<KS_Dir*>(KS_Malloc(sizeof(KS_Dir)));
  char* copy = KS_StrDup(path);
  if (!d || !copy) {
    KS_Free(d);
    KS_Free(copy);
    return KS_ENOMEM;
  }
  d->path = copy;
  d->notStarted = 1;
  *out = d;
  return KS_OK;
}

KS_ErrorCode KS_DirSetPattern(KS_Dir** ref, uint32_t mode, const char* pattern) {
  if (!ref || !*ref || !(*ref)->notStarted) return KS_EINVAL;
  KS_Dir* d = *ref;
  char* copy = nullptr;
  if (mode == KS_DIR_ALL) {
    if (pattern && *pattern) return KS_EINVAL;
  } else if (mode & KS_DIR_MATCH) {
    if (!pattern || std::strpbrk(pattern, "/\\")) return KS_EINVAL;
    copy = KS_StrDup(pattern);
    if (!copy) return KS_ENOMEM;
  } else {
    return KS_EINVAL;
  }
  KS_Free(d->pattern);
  d->pattern = copy;
  d->mode = mode;
  return KS_OK;
}

KS_ErrorCode KS_DirRead(KS_Dir** ref) {
  if (!ref || !*ref) return KS_EINVAL;
  KS_Dir* d = *ref;
  bool found;
  if (d->notStarted) {
    char* search = SearchString(d);
    if (!search) return KS_ENOMEM;
    d->notStarted = 0;
    d->find = plat::FindFirst(search, &d->data);
    KS_Free(search);
    found = d->find != nullptr;
  } else {
    // A first read that found nothing leaves no search to go on with.
    if (!d->find) return KS_FINISHED;
    found = plat::FindNext(d->find, &d->data);
  }
  while (found && !Wanted(d)) found = plat::FindNext(d->find, &d->data);
  d->hasEntry = found ? 1 : 0;
  return found ? KS_OK : ListingError();
}

KS_ErrorCode KS_DirEntryInfo(KS_Dir** ref, KS_FileInfo* info, uint32_t mask) {
  if (!ref || !*ref || !info) return KS_EINVAL;
  const KS_Dir* d = *ref;
  if (!d->hasEntry) return KS_ENOENT;
  const plat::FindData& e = d->data;
  if (mask & KS_FINFO_TYPE) {
    if (e.attributes & plat::kAttrDirectory) {
      info->type = KS_FTYPE_DIR;
    } else if (e.attributes & plat::kAttrNormal) {
      info->type = KS_FTYPE_FILE;
    } else if (e.attributes & plat::kAttrDevice) {
      info->type = KS_FTYPE_OTHER;
    } else {
      info->type = KS_FTYPE_FILE;
    }
    info->valid |= KS_FINFO_TYPE;
  }
  if (mask & KS_FINFO_SIZE) {
    info->size = e.size;
    info->valid |= KS_FINFO_SIZE;
  }
  SetTime(info, mask, KS_FINFO_MODIFIED, e.writtenNs, &info->modified);
  SetTime(info, mask, KS_FINFO_CREATED, e.createdNs, &info->created);
  SetTime(info, mask, KS_FINFO_ACCESSED, e.accessedNs, &info->accessed);
  if (mask & KS_FINFO_NAME) {
    size_t n = strnlen(e.name, KS_NAME_MAX - 1);
    std::memcpy(info->name, e.name, n);
    info->name[n] = '\0';
    info->valid |= KS_FINFO_NAME;
  }
  return KS_OK;
}

KS_ErrorCode KS_DirClose(KS_Dir** ref) {
  if (!ref || !*ref) return KS_EINVAL;
  KS_Dir* d = *ref;
  KS_ErrorCode rc = KS_OK;
  if (d->find && !plat::FindClose(d->find)) rc = UltimoErroPlataforma();
  KS_Free(d->path);
  KS_Free(d->pattern);
  KS_Free(d);
  *ref = nullptr;
  return rc;
}

// ---- Recursive operations ---------------------------------------------------------------------

namespace {

// One prefix of KS_MkDir's walk: passed over when it is a directory, created when missing.
KS_ErrorCode MakePrefix(const char* prefix) {
  KS_FileInfo info{};
  KS_ErrorCode rc = KS_Stat(&info, prefix, KS_FINFO_CLEAR | KS_FINFO_TYPE);
  if (rc == KS_ENOENT) {
    if (plat::CreateDir(prefix)) return KS_OK;
    rc = UltimoErroPlataforma();
    // Another thread or process may have made it in between: that is what we wanted.
    if (rc != KS_EEXIST) return rc;
    rc = KS_Stat(&info, prefix, KS_FINFO_CLEAR | KS_FINFO_TYPE);
  }
  if (rc != KS_OK) return rc;
  return info.type == KS_FTYPE_DIR ? KS_OK : KS_ENOTDIR;
}

}  // namespace

KS_ErrorCode KS_MkDir(const char* path, int recursive) {
  if (!path) return KS_EINVAL;
  if (!recursive) return plat::CreateDir(path) ? KS_OK : UltimoErroPlataforma();
  if (!*path) return KS_ENOENT;
  size_t len = std::strlen(path);
  if (len >= UINT32_MAX - 2) return KS_ENOMEM;
  char* work = static_cast<char*>(KS_Malloc(static_cast<uint32_t>(len + 2)));
  if (!work) return KS_ENOMEM;
  // Each separator (a run counts once) and the end of the path close a prefix, written with
  // a trailing '/': "/zorev/tmp" walks "/", "/zorev/", "/zorev/tmp/".
  KS_ErrorCode rc = KS_OK;
  size_t w = 0;
  for (size_t i = 0; i <= len && rc == KS_OK; ++i) {
    bool closes = i == len || basico::IsPathSeparator(path[i]);
    if (!closes) {
      work[w++] = path[i];
      continue;
    }
    if (w > 0 && work[w - 1] == '/') continue;  // a repeated separator, or the path's last
    if (i == len && w == 0) break;               // empty path
    work[w++] = '/';
    work[w] = '\0';
    rc = MakePrefix(work);
  }
  KS_Free(work);
  return rc;
}

KS_ErrorCode KS_RmDir(const char* path, int recursive) {
  if (!path) return KS_EINVAL;
  if (!plat::RemoveDir(path)) return UltimoErroPlataforma();
  if (!recursive) return KS_OK;
  char* work = KS_StrDup(path);
  if (!work) return KS_ENOMEM;
  size_t len = std::strlen(work);
  // A root is never removed: the walk ends at "/" or "X:\" or at the top of a relative path.
  size_t root = (len >= 2 && work[1] == ':') ? 2 : 0;
  if (len > root && basico::IsPathSeparator(work[root])) ++root;
  KS_ErrorCode rc = KS_OK;
  for (;;) {
    while (len > root && basico::IsPathSeparator(work[len - 1])) --len;  // trailing separators
    while (len > root && !basico::IsPathSeparator(work[len - 1])) --len;  // the last component
    while (len > root && basico::IsPathSeparator(work[len - 1])) --len;  // its separators
    if (len <= root) break;
    work[len] = '\0';
    if (IsDotName(work, len)) break;  // "." and ".." are not ours to remove
    if (!plat::RemoveDir(work)) {
      rc = UltimoErroPlataforma();
      if (rc == KS_ENOTEMPTY || rc == KS_EEXIST) rc = KS_OK;  // a parent still in use
      break;
    }
  }
  KS_Free(work);
  return rc;
}

KS_ErrorCode KS_CopyDirTree(const char* from, const char* to) {
  if (!from || !to) return KS_EINVAL;
  KS_ErrorCode rc = KS_MkDir(to, 1);
  if (rc != KS_OK) return rc;
  KS_Dir* d = nullptr;
  rc = KS_DirOpen(&d, from);
  if (rc != KS_OK) return rc;
  while ((rc = KS_DirRead(&d)) == KS_OK) {
    KS_FileInfo info{};
    KS_DirEntryInfo(&d, &info, KS_FINFO_TYPE | KS_FINFO_NAME);
    if (!std::strcmp(info.name, ".") || !std::strcmp(info.name, "..")) continue;
    char* src = AlocaJuntaCaminho(from, info.name);
    char* dst = AlocaJuntaCaminho(to, info.name);
    if (!src || !dst) {
      rc = KS_ENOMEM;
    } else if (info.type == KS_FTYPE_DIR) {
      rc = KS_CopyDirTree(src, dst);
    } else {
      rc = KS_CopyFile(src, dst, 0);
    }
    KS_Free(src);
    KS_Free(dst);
    if (rc != KS_OK) break;
  }
  KS_ErrorCode closed = KS_DirClose(&d);
  if (rc == KS_FINISHED) rc = KS_OK;
  return rc != KS_OK ? rc : closed;
}
