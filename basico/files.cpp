// Files on platform handles: open flag word, I/O, line reading, locks, single-call path
// operations and KS_Stat.
#include "basico/files.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "basico/monitor.h"
#include "basico/texto_interno.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "platform/process.h"

// Heap object behind each KS_File reference: KS_FileOpen allocates it and hands it out only with a
// live handle, and KS_FileClose frees it.
struct KS_File {
  plat::File* handle;
};

namespace {


// The open handle behind a reference, or null.
plat::File* HandleOf(KS_File** ref) { return ref && *ref ? (*ref)->handle : nullptr; }

// Platform open arguments worked out from the flag word and the attribute object.
struct OpenArgs {
  // plat::kAccess* bits taken from the access field of the flag word.
  uint32_t access;
  // plat::kShare* bits; full sharing unless the attribute object names another share code.
  uint32_t share;
  plat::Creation creation;
  // plat::kOpt* bits from the access hint and the write-through option.
  uint32_t options;
};

// Any bit outside the two masks is rejected first, then each field must hold one listed value.
// Example: 0x04 | 0x38 = 0x3C gives write access and OpenAlways, while 0x02 | 0x30 fails because
// creation value 0x30 has bit 3 clear and matches no case.
KS_ErrorCode DecodeFlags(uint32_t flags, OpenArgs* a) {
  if (flags & ~(KS_FOPEN_ACCESS_MASK | KS_FOPEN_CREATION_MASK)) return KS_EINVAL;
  switch (flags & KS_FOPEN_ACCESS_MASK) {
    case KS_FOPEN_READ: a->access = plat::kAccessRead; break;
    case KS_FOPEN_WRITE: a->access = plat::kAccessWrite; break;
    case KS_FOPEN_READWRITE: a->access = plat::kAccessRead | plat::kAccessWrite; break;
    default: return KS_EINVAL;
  }
  switch (flags & KS_FOPEN_CREATION_MASK) {
    case KS_FOPEN_CREATE_NEW: a->creation = plat::Creation::CreateNew; break;
    case KS_FOPEN_CREATE_ALWAYS: a->creation = plat::Creation::CreateAlways; break;
    case KS_FOPEN_OPEN_EXISTING: a->creation = plat::Creation::OpenExisting; break;
    case KS_FOPEN_OPEN_ALWAYS: a->creation = plat::Creation::OpenAlways; break;
    default: return KS_EINVAL;
  }
  return KS_OK;
}

// Defaults are set before the null check, so a null attr still yields full sharing and no options.
// The reserved field, bufferSize and the buffering bits are never read.
KS_ErrorCode DecodeAttr(const KS_FileAttr* attr, OpenArgs* a) {
  a->share = plat::kShareAll;
  a->options = 0;
  if (!attr) return KS_OK;
  switch (attr->share) {
    case KS_SHARE_ALL:
    case KS_SHARE_ALL_ALT: a->share = plat::kShareAll; break;
    case KS_SHARE_WRITE_DELETE: a->share = plat::kShareWrite | plat::kShareDelete; break;
    case KS_SHARE_READ_DELETE: a->share = plat::kShareRead | plat::kShareDelete; break;
    case KS_SHARE_DELETE_ONLY: a->share = plat::kShareDelete; break;
    default: return KS_EINVAL;
  }
  // The hints are compared with ==, so a value holding both bits matches neither and adds no
  // option.
  if (attr->accessHint == KS_HINT_SEQUENTIAL) a->options |= plat::kOptSequential;
  if (attr->accessHint == KS_HINT_RANDOM) a->options |= plat::kOptRandomAccess;
  if (attr->options & KS_OPT_WRITE_THROUGH) a->options |= plat::kOptWriteThrough;
  return KS_OK;
}

// Fills one time field of a KS_Stat record from a nanosecond stamp, in local time.
void StatTime(KS_FileInfo* info, uint32_t mask, uint32_t bit, int64_t ns, DataHora* out) {
  // An unrequested bit leaves both the field and its valid bit untouched.
  if (!(mask & bit)) return;
  std::time_t t = static_cast<std::time_t>(ns / 1000000000);
  // Division truncates toward zero. Example: ns = -1500000000 gives t = -1, remainder -500000000,
  // so t becomes -2, the floor of -1.5 s.
  if (ns % 1000000000 < 0) --t;  // floor for stamps before 1970
  std::tm tm{};
  if (plat::LocalTm(t, &tm)) {
    TmParaDataHora(out, &tm);
    info->valid |= bit;
  } else {
    // Clearing the bit keeps one left by an earlier call from vouching for a field that was not
    // refilled.
    info->valid &= ~bit;
  }
}

// Outcome of this thread's latest KS_FileOpen, read by KS_OutOfDescriptors.
thread_local bool tSemDescritores = false;
thread_local bool tAvisando = false;  // the notice's own open must not give another one
// Time of the latest notice, shared by all threads; INT64_MIN means no notice has been given yet.
std::atomic<int64_t> gUltimoAvisoMs{INT64_MIN};
constexpr int64_t kIntervaloAvisoMs = 60000;

// At most one notice per 60000 ms across all threads; the flag in tAvisando stops the notice's own
// file use from re-entering.
void AvisaSemDescritores() {
  if (tAvisando) return;
  const int64_t agora = plat::MonotonicMs();
  int64_t ultimo = gUltimoAvisoMs.load();
  if (ultimo != INT64_MIN && agora - ultimo < kIntervaloAvisoMs) return;
  // When two threads pass the time check together, only the one whose exchange succeeds writes the
  // notice.
  if (!gUltimoAvisoMs.compare_exchange_strong(ultimo, agora)) return;
  tAvisando = true;
  char texto[64];
  // snprintf cuts the text to 63 characters plus the NUL.
  std::snprintf(texto, sizeof texto, "Limite de arquivos abertos esgotado (%llu)",
                static_cast<unsigned long long>(plat::DescriptorLimit()));
  GravaMsgMonitor(texto);
  tAvisando = false;
}

}  // namespace

// ---- Open and close ----------------------------------------------------------------------------

bool KS_OutOfDescriptors() { return tSemDescritores; }

// Every argument is validated before anything is allocated, and *out is written only on success.
KS_ErrorCode KS_FileOpen(KS_File** out, const char* path, uint32_t flags, KS_FileAttr** attr) {
  if (!out || !path) return KS_EINVAL;
  OpenArgs args{};
  KS_ErrorCode rc = DecodeFlags(flags, &args);
  if (rc == KS_OK) rc = DecodeAttr(attr ? *attr : nullptr, &args);
  if (rc != KS_OK) return rc;

  auto* file = static_cast<KS_File*>(KS_Malloc(sizeof(KS_File)));
  size_t len = std::strlen(path);
  // len < UINT32_MAX keeps len + 1 within KS_Malloc's 32-bit size.
  char* normal = len < UINT32_MAX ? static_cast<char*>(KS_Malloc(static_cast<uint32_t>(len + 1)))
                                  : nullptr;
  // Either allocation may be the one that failed, so both are freed before returning.
  if (!file || !normal) {
    KS_Free(file);
    KS_Free(normal);
    return KS_ENOMEM;
  }
  NormalizaSeparadores(normal, path, '/');
  file->handle = plat::FileOpen(normal, args.access, args.share, args.creation, args.options);
  // The failure is classified at once, before freeing or the notice can run other platform calls
  // that change the last error.
  rc = file->handle ? KS_OK : UltimoErroPlataforma();
  const bool semDescritores = !file->handle && plat::GetLastError() == plat::kErrTooManyOpenFiles;
  KS_Free(normal);
  if (rc != KS_OK) {
    KS_Free(file);
    if (semDescritores) AvisaSemDescritores();  // opens files of its own
    // Set after the notice, so whatever the notice opens cannot leave its own result in the flag.
    tSemDescritores = semDescritores;
    return rc;
  }
  tSemDescritores = false;
  *out = file;
  return KS_OK;
}

// The object is freed even when the close fails, so *ref dangles afterwards and must not be
// reused.
KS_ErrorCode KS_FileClose(KS_File** ref) {
  if (!ref || !*ref) return KS_EINVAL;
  KS_ErrorCode rc = plat::FileClose((*ref)->handle) ? KS_OK : UltimoErroPlataforma();
  KS_Free(*ref);
  return rc;
}

// ---- Reading, writing and positioning --------------------------------------------------------

KS_ErrorCode KS_FileRead(KS_File** ref, uint32_t* count, void* buf, uint32_t size) {
  plat::File* h = HandleOf(ref);
  // A null buffer is allowed only with size 0. *count is zeroed first, so a failed read reports 0
  // bytes.
  if (!h || !count || (!buf && size)) return KS_EINVAL;
  *count = 0;
  return plat::FileRead(h, buf, size, count) ? KS_OK : UltimoErroPlataforma();
}

KS_ErrorCode KS_FileWrite(KS_File** ref, uint32_t* count, const void* data, uint32_t size) {
  plat::File* h = HandleOf(ref);
  if (!h || !count || (!data && size)) return KS_EINVAL;
  *count = 0;
  return plat::FileWrite(h, data, size, count) ? KS_OK : UltimoErroPlataforma();
}

KS_ErrorCode KS_FileReadAt(KS_File** ref, int64_t offset, uint32_t* count, void* buf, uint32_t size) {
  plat::File* h = HandleOf(ref);
  // Negative offsets are rejected before the cast to unsigned, where they would become huge
  // positions.
  if (!h || !count || offset < 0 || (!buf && size)) return KS_EINVAL;
  *count = 0;
  return plat::FileReadAt(h, static_cast<uint64_t>(offset), buf, size, count) ? KS_OK : UltimoErroPlataforma();
}

KS_ErrorCode KS_FileWriteAt(KS_File** ref, int64_t offset, uint32_t* count, const void* data, uint32_t size) {
  plat::File* h = HandleOf(ref);
  if (!h || !count || offset < 0 || (!data && size)) return KS_EINVAL;
  *count = 0;
  return plat::FileWriteAt(h, static_cast<uint64_t>(offset), data, size, count) ? KS_OK : UltimoErroPlataforma();
}

// origin goes to the platform unchecked. The result lands in a local first, so *pos is untouched
// on failure.
KS_ErrorCode KS_FileSeek(KS_File** ref, int64_t* pos, int64_t offset, int origin) {
  plat::File* h = HandleOf(ref);
  if (!h) return KS_EINVAL;
  int64_t at = 0;
  if (!plat::FileSeek(h, offset, origin, &at)) return UltimoErroPlataforma();
  if (pos) *pos = at;
  return KS_OK;
}

// A move of 0 from the current position (origin 1) only reports where the position stands.
KS_ErrorCode KS_FileTell(KS_File** ref, int64_t* pos) { return KS_FileSeek(ref, pos, 0, 1); }

KS_ErrorCode KS_FileGetSize(KS_File** ref, int64_t* size) {
  plat::File* h = HandleOf(ref);
  if (!h || !size) return KS_EINVAL;
  uint64_t tamanho = 0;
  if (!plat::FileSize(h, &tamanho)) return UltimoErroPlataforma();
  *size = static_cast<int64_t>(tamanho);
  return KS_OK;
}

KS_ErrorCode KS_FileTruncate(KS_File** ref, int64_t length) {
  plat::File* h = HandleOf(ref);
  if (!h || length < 0) return KS_EINVAL;
  // FileSetEnd takes no length, so the cut happens at the position this seek sets.
  KS_ErrorCode rc = KS_FileSeek(ref, nullptr, length, 0);
  if (rc != KS_OK) return rc;
  // A failed cut must not pass for success, so its error wins over the seek that follows.
  rc = plat::FileSetEnd(h) ? KS_OK : UltimoErroPlataforma();
  // The second seek leaves the position at length whatever FileSetEnd did with it.
  KS_ErrorCode seek = KS_FileSeek(ref, nullptr, length, 0);
  return rc != KS_OK ? rc : seek;
}

KS_ErrorCode KS_FileFlush(KS_File** ref) {
  plat::File* h = HandleOf(ref);
  if (!h) return KS_EINVAL;
  return plat::FileFlush(h) ? KS_OK : UltimoErroPlataforma();
}

plat::File* KS_FileHandle(KS_File** ref) { return HandleOf(ref); }

// *same, and *size when given, are written even on failure, as 0 or whatever the platform left.
KS_ErrorCode KS_FileIsPath(KS_File** ref, const char* path, int* same, int64_t* size) {
  plat::File* h = HandleOf(ref);
  if (!h || !path || !same) return KS_EINVAL;
  char* normal = DuplicaNormalizado(path, '/');
  if (!normal) return KS_ENOMEM;
  bool mesmo = false;
  uint64_t tamanho = 0;
  const KS_ErrorCode rc = plat::FileIsAtPath(h, normal, &mesmo, &tamanho) ? KS_OK : UltimoErroPlataforma();
  KS_Free(normal);
  *same = mesmo ? 1 : 0;
  if (size) *size = static_cast<int64_t>(tamanho);
  return rc;
}

KS_ErrorCode KS_FileReadLine(KS_File** ref, char* buf, uint32_t size) {
  // Room for at least one byte and the NUL; with less the caller would read nothing forever.
  if (!buf || size < 2) {
    if (buf && size == 1) buf[0] = '\0';
    return KS_EINVAL;
  }
  uint32_t got = 0;
  // size - 1 keeps room for the terminating NUL.
  KS_ErrorCode rc = KS_FileRead(ref, &got, buf, size - 1);
  if (rc != KS_OK) return rc;
  if (got == 0) {
    buf[0] = '\0';
    return KS_FINISHED;
  }
  buf[got] = '\0';
  // The first CR or LF among the bytes read (a stray NUL does not hide the line end).
  uint32_t i = 0;
  while (i < got && buf[i] != '\r' && buf[i] != '\n') ++i;
  if (i == got) return KS_OK;  // no line end: a piece of a long line, or the last line
  uint32_t end = i;
  while (end < got && buf[end] == '\r') ++end;
  if (end < got && buf[end] == '\n') ++end;
  if (end < got) {
    // Bytes read past the line end are handed back to the file by seeking backward. Example: size
    // 10 and data "ab\r\ncd\nef" give got 9 and end 4, so the seek is -5 and the buffer holds
    // "ab\r\n". When a read stops inside a run of CRs, end equals got and the rest of the line end
    // arrives in the next call.
    rc = KS_FileSeek(ref, nullptr, -static_cast<int64_t>(got - end), 1);
    // This zeroes everything after the line end, which also terminates the string at end.
    std::memset(buf + end, 0, got - end);
  }
  return rc;
}

// ---- Byte-range locks -------------------------------------------------------------------------

KS_ErrorCode KS_FileLock(KS_File** ref, int64_t offset, int64_t length) {
  plat::File* h = HandleOf(ref);
  // Same negative check as the positioned reads, made before the unsigned casts.
  if (!h || offset < 0 || length < 0) return KS_EINVAL;
  return plat::FileLockRange(h, static_cast<uint64_t>(offset), static_cast<uint64_t>(length))
             ? KS_OK
             : UltimoErroPlataforma();
}

KS_ErrorCode KS_FileUnlock(KS_File** ref, int64_t offset, int64_t length) {
  plat::File* h = HandleOf(ref);
  if (!h || offset < 0 || length < 0) return KS_EINVAL;
  return plat::FileUnlockRange(h, static_cast<uint64_t>(offset), static_cast<uint64_t>(length))
             ? KS_OK
             : UltimoErroPlataforma();
}

// ---- Single-call path operations --------------------------------------------------------------

KS_ErrorCode KS_FileDelete(const char* path) {
  if (!path) return KS_EINVAL;
  return plat::FileDelete(path) ? KS_OK : UltimoErroPlataforma();
}

KS_ErrorCode KS_Rename(const char* from, const char* to) {
  if (!from || !to) return KS_EINVAL;
  return plat::FileMove(from, to) ? KS_OK : UltimoErroPlataforma();
}

int KS_FileExists(const char* path) {
  // Any attribute value other than the invalid marker counts as existing, whether file or
  // directory.
  return path && plat::FileAttributes(path) != plat::kInvalidAttributes ? 1 : 0;
}

KS_ErrorCode KS_CopyFile(const char* from, const char* to, uint32_t flags) {
  if (!from || !to) return KS_EINVAL;
  // The source is deleted only after a successful copy. If that delete fails, the copy stays and
  // the delete's error is returned.
  if (!plat::FileCopy(from, to, (flags & 1) != 0)) return UltimoErroPlataforma();
  if (flags & 2) return KS_FileDelete(from);
  return KS_OK;
}

KS_ErrorCode KS_ClearFileAttributes(const char* path) {
  if (!path) return KS_EINVAL;
  return plat::SetFileAttributes(path, plat::kAttrNormal) ? KS_OK : UltimoErroPlataforma();
}

KS_ErrorCode KS_FileTouch(const char* path) {
  KS_File* f = nullptr;
  // OpenAlways with write access creates a missing file without truncating an existing one; a null
  // path fails inside KS_FileOpen with KS_EINVAL.
  KS_ErrorCode rc = KS_FileOpen(&f, path, KS_FOPEN_WRITE | KS_FOPEN_OPEN_ALWAYS, nullptr);
  if (rc != KS_OK) return rc;
  return KS_FileClose(&f);
}

// ---- Attribute object ---------------------------------------------------------------------------

KS_ErrorCode KS_FileAttrCreate(KS_FileAttr** out) {
  if (!out) return KS_EINVAL;
  auto* attr = static_cast<KS_FileAttr*>(KS_Malloc(sizeof(KS_FileAttr)));
  if (!attr) return KS_ENOMEM;
  *out = attr;  // zero-filled by the heap
  return KS_OK;
}

KS_ErrorCode KS_FileAttrDestroy(KS_FileAttr** ref) {
  if (!ref) return KS_EINVAL;
  KS_Free(*ref);
  *ref = nullptr;
  return KS_OK;
}

namespace {
// A pointer-to-member selects the field, so all four setters share one null check and store the
// value without checking it.
KS_ErrorCode SetAttrField(KS_FileAttr** ref, uint32_t KS_FileAttr::*field, uint32_t value) {
  if (!ref || !*ref) return KS_EINVAL;
  (*ref)->*field = value;
  return KS_OK;
}
}  // namespace

KS_ErrorCode KS_FileAttrSetShare(KS_FileAttr** ref, uint32_t share) {
  return SetAttrField(ref, &KS_FileAttr::share, share);
}
KS_ErrorCode KS_FileAttrSetAccessHint(KS_FileAttr** ref, uint32_t hint) {
  return SetAttrField(ref, &KS_FileAttr::accessHint, hint);
}
KS_ErrorCode KS_FileAttrSetOptions(KS_FileAttr** ref, uint32_t options) {
  return SetAttrField(ref, &KS_FileAttr::options, options);
}
KS_ErrorCode KS_FileAttrSetBufferSize(KS_FileAttr** ref, uint32_t size) {
  return SetAttrField(ref, &KS_FileAttr::bufferSize, size);
}

// ---- KS_Stat ---------------------------------------------------------------------------------

KS_ErrorCode KS_Stat(KS_FileInfo* info, const char* path, uint32_t mask) {
  if (!info || !path) return KS_EINVAL;
  size_t len = std::strlen(path);
  // len + 2 bytes hold the copy and, for a bare drive, the appended "." Example: "C:" needs 4
  // bytes for 'C', ':', '.', NUL.
  if (len >= UINT32_MAX - 2) return KS_ENOMEM;
  char* work = static_cast<char*>(KS_Malloc(static_cast<uint32_t>(len + 2)));
  if (!work) return KS_ENOMEM;
  std::memcpy(work, path, len + 1);

  // Trailing separators go, but a root keeps its own: "/", "\", "." keep their first
  // character and "X:\" its three. A bare drive "X:" means its current directory.
  bool drive = len >= 2 && work[1] == ':' && std::isalpha(static_cast<unsigned char>(work[0]));
  // Examples: "C:\dir\\" keeps 3 and trims to "C:\dir"; "C:\" stays as is; "./" trims to ".";
  // "abc//" keeps 0 and becomes "abc".
  size_t keep = drive ? 3 : (len > 0 && (basico::IsPathSeparator(work[0]) || work[0] == '.')) ? 1 : 0;
  while (len > keep && basico::IsPathSeparator(work[len - 1])) work[--len] = '\0';
  if (drive && len == 2) std::memcpy(work + 2, ".", 2);

  // Without KS_FINFO_CLEAR, valid bits and fields from earlier calls remain beside the new ones.
  if (mask & KS_FINFO_CLEAR) info->valid = 0;
  plat::StatInfo st{};
  int err = plat::Stat(work, &st);
  KS_Free(work);
  // On failure only the optional clearing of valid has touched info.
  if (err != 0) return ConverteErrno(err);

  if (mask & KS_FINFO_TYPE) {
    info->type = st.isFile ? KS_FTYPE_FILE : st.isDir ? KS_FTYPE_DIR : KS_FTYPE_OTHER;
    info->valid |= KS_FINFO_TYPE;
  }
  if (mask & KS_FINFO_SIZE) {
    info->size = st.size;  // the whole 64-bit size, so files past 2 GiB read true
    info->valid |= KS_FINFO_SIZE;
  }
  StatTime(info, mask, KS_FINFO_MODIFIED, st.modifiedNs, &info->modified);
  // The created field is filled from the platform's changedNs stamp.
  StatTime(info, mask, KS_FINFO_CREATED, st.changedNs, &info->created);
  StatTime(info, mask, KS_FINFO_ACCESSED, st.accessedNs, &info->accessed);
  return KS_OK;
}

KS_ErrorCode KS_GetFileSize(const char* path, uint64_t* size) {
  // A null path is left to KS_Stat, which returns KS_EINVAL.
  if (!size) return KS_EINVAL;
  KS_FileInfo info{};
  KS_ErrorCode rc = KS_Stat(&info, path, KS_FINFO_CLEAR | KS_FINFO_SIZE);
  if (rc == KS_OK) *size = info.size;
  return rc;
}

// ---- Small wrappers ---------------------------------------------------------------------------

int KS_TempNameProbe(const char* dir) {
  if (!dir) return 0;
  // The temporary-file name of prefix "~ks" and unique number 31 (hex), as the system builds it.
  char* name = AlocaJuntaCaminho(dir, "~ks1F.TMP");
  if (!name) return 0;
  // The joined name must fit a KS_NAME_MAX field with its NUL. The delete's result is ignored, so
  // a missing file still counts as built.
  int built = std::strlen(name) < KS_NAME_MAX ? 1 : 0;
  if (built) plat::FileDelete(name);
  KS_Free(name);
  return built;
}

int KS_PathExists(const char* path) { return KS_FileExists(path); }

uint32_t KS_GetFileSizeLow(const char* path) {
  uint64_t size = 0;
  // Only the low 32 bits are returned. Example: 0x140000000 bytes gives 0x40000000, and an empty
  // file and a failure both give 0.
  return KS_GetFileSize(path, &size) == KS_OK ? static_cast<uint32_t>(size) : 0;
}

KS_ErrorCode KS_ForceDelete(const char* path) {
  KS_ErrorCode rc = KS_ClearFileAttributes(path);
  // Nothing is deleted when clearing fails; for a missing path the clear's error is returned.
  return rc == KS_OK ? KS_FileDelete(path) : rc;
}
