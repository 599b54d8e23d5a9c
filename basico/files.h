// Files and directories: the base library's file-system layer over the platform's handles.
//
// Handle-level calls take the address of the caller's reference (KS_File**, KS_Dir**,
// KS_FileAttr**). Every call returns a KS_ErrorCode unless said otherwise; platform failures
// are converted with ConverteErroWin32, C-runtime-style ones (KS_Stat) with ConverteErrno.
// A KS_File or KS_Dir is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "basico/errors.h"
#include "basico/memtext.h"

// ---- Open flag word ------------------------------------------------------------------------
// Exactly one access value and one creation value; any other bit or value gives KS_EINVAL.
enum : uint32_t {
  KS_FOPEN_ACCESS_MASK = 0x06,
  KS_FOPEN_READ = 0x02,
  KS_FOPEN_WRITE = 0x04,
  KS_FOPEN_READWRITE = 0x06,

  KS_FOPEN_CREATION_MASK = 0x38,
  KS_FOPEN_CREATE_NEW = 0x08,     // fails with KS_EEXIST when the file exists
  KS_FOPEN_CREATE_ALWAYS = 0x18,  // creates or truncates
  KS_FOPEN_OPEN_EXISTING = 0x28,  // fails with KS_ENOENT when the file is missing
  KS_FOPEN_OPEN_ALWAYS = 0x38,    // opens, creating when missing
};

// ---- Attribute object ------------------------------------------------------------------------
// Share codes: what other handles may do while this one is open.
enum : uint32_t {
  KS_SHARE_ALL = 0,          // read, write and delete (8 means the same)
  KS_SHARE_WRITE_DELETE = 2,
  KS_SHARE_READ_DELETE = 4,
  KS_SHARE_DELETE_ONLY = 6,
  KS_SHARE_ALL_ALT = 8,
};
// Access hints; other values add nothing.
enum : uint32_t {
  KS_HINT_SEQUENTIAL = 0x08000000,
  KS_HINT_RANDOM = 0x10000000,
};
// Options: bit 0 write-through; bits 4-5 name a buffering mode without effect on a handle.
enum : uint32_t {
  KS_OPT_WRITE_THROUGH = 0x01,
  KS_OPT_BUFFER_MASK = 0x30,
  KS_BUFFER_SIZE_MAX = 262144,
};

// Made by KS_FileAttrCreate with every field 0.
struct KS_FileAttr {
  uint32_t share;
  uint32_t accessHint;
  uint32_t options;
  uint32_t reserved;
  uint32_t bufferSize;
};
static_assert(sizeof(KS_FileAttr) == 20);

// ---- File information ------------------------------------------------------------------------
// Request mask of KS_DirEntryInfo and KS_Stat; the same bits mark the filled fields in `valid`.
enum : uint32_t {
  KS_FINFO_TYPE = 0x01,
  KS_FINFO_MODIFIED = 0x02,
  KS_FINFO_CREATED = 0x04,
  KS_FINFO_ACCESSED = 0x08,
  KS_FINFO_SIZE = 0x10,
  KS_FINFO_NAME = 0x20,      // directory entries only
  KS_FINFO_CLEAR = 0x4000,   // KS_Stat: clear `valid` first
};
// Values of KS_FileInfo::type.
enum : uint32_t {
  KS_FTYPE_FILE = 1,
  KS_FTYPE_DIR = 2,
  KS_FTYPE_OTHER = 2147483644u,
};

constexpr size_t KS_NAME_MAX = 260;  // name field size, NUL included

struct KS_FileInfo {
  uint64_t size;
  uint32_t valid;
  uint32_t type;
  DataHora modified;
  DataHora created;
  DataHora accessed;
  char name[KS_NAME_MAX];
};
static_assert(offsetof(KS_FileInfo, valid) == 8 && offsetof(KS_FileInfo, type) == 12);
static_assert(offsetof(KS_FileInfo, modified) == 16 && offsetof(KS_FileInfo, created) == 28);
static_assert(offsetof(KS_FileInfo, accessed) == 40 && offsetof(KS_FileInfo, name) == 52);
static_assert(sizeof(KS_FileInfo) == 312);

// Directory stream modes (KS_DirSetPattern).
enum : uint32_t {
  KS_DIR_ALL = 0,     // every entry, "." and ".." included
  KS_DIR_MATCH = 1,   // entries matching the pattern ('*', '?')
  KS_DIR_NOCASE = 2,  // with KS_DIR_MATCH: match without regard to case
};

struct KS_File;  // an open file
struct KS_Dir;   // a directory stream
namespace plat {
struct File;
}  // namespace plat

// ---- Files -----------------------------------------------------------------------------------
// Stores the new object in *out only on success. attr may be null (full sharing, no hint).
KS_ErrorCode KS_FileOpen(KS_File** out, const char* path, uint32_t flags, KS_FileAttr** attr);
// Whether the last KS_FileOpen of this thread failed for want of a free descriptor. Such a
// failure is also said on the monitor (once a minute at most).
bool KS_OutOfDescriptors();
// Closes and frees the object, also when the close fails; *ref is left as it was.
KS_ErrorCode KS_FileClose(KS_File** ref);
// One read of up to size bytes; *count = bytes read, 0 at the end of the file.
KS_ErrorCode KS_FileRead(KS_File** ref, uint32_t* count, void* buf, uint32_t size);
KS_ErrorCode KS_FileWrite(KS_File** ref, uint32_t* count, const void* data, uint32_t size);
// The same at byte offset, in one system call; the file position is left where it was.
KS_ErrorCode KS_FileReadAt(KS_File** ref, int64_t offset, uint32_t* count, void* buf, uint32_t size);
KS_ErrorCode KS_FileWriteAt(KS_File** ref, int64_t offset, uint32_t* count, const void* data, uint32_t size);
// origin 0 start, 1 current, 2 end; *pos (when given) receives the new position.
KS_ErrorCode KS_FileSeek(KS_File** ref, int64_t* pos, int64_t offset, int origin);
KS_ErrorCode KS_FileTell(KS_File** ref, int64_t* pos);
// The size; the position is left where it was.
KS_ErrorCode KS_FileGetSize(KS_File** ref, int64_t* size);
// Cuts or extends the file to length and leaves the position there.
KS_ErrorCode KS_FileTruncate(KS_File** ref, int64_t length);
KS_ErrorCode KS_FileFlush(KS_File** ref);
// The platform handle behind an open file, or null (the durable-write registry flushes
// through it, basico/duravel.h).
plat::File* KS_FileHandle(KS_File** ref);
// *same = 1 when the path still names the file open in *ref, 0 when it names none (removed)
// or another file (replaced). With size, the file's size when *same is 1 (the same look-up).
KS_ErrorCode KS_FileIsPath(KS_File** ref, const char* path, int* same, int64_t* size = nullptr);
// Reads one line with its line end (a run of CRs plus one LF) into buf, NUL-terminated; the
// file position stands just after the line end. A line longer than size - 1 bytes comes in
// pieces. KS_FINISHED with an empty buffer at the end of the file; size below 2: KS_EINVAL.
KS_ErrorCode KS_FileReadLine(KS_File** ref, char* buf, uint32_t size);
// Byte-range locks, never waiting; a range held through another handle gives KS_EACCES.
KS_ErrorCode KS_FileLock(KS_File** ref, int64_t offset, int64_t length);
KS_ErrorCode KS_FileUnlock(KS_File** ref, int64_t offset, int64_t length);

KS_ErrorCode KS_FileDelete(const char* path);
// Never replaces an existing target (KS_EEXIST).
KS_ErrorCode KS_Rename(const char* from, const char* to);
// 1 when the path exists (file or directory), else 0.
int KS_FileExists(const char* path);
// flags bit 0: fail when the target exists; bit 1: delete the source after the copy.
KS_ErrorCode KS_CopyFile(const char* from, const char* to, uint32_t flags);
// Sets the attributes to normal, clearing read-only.
KS_ErrorCode KS_ClearFileAttributes(const char* path);
// Opens with 0x3C and closes, so that the file exists.
KS_ErrorCode KS_FileTouch(const char* path);

// ---- Attribute object --------------------------------------------------------------------------
KS_ErrorCode KS_FileAttrCreate(KS_FileAttr** out);
// Frees the object and clears the reference.
KS_ErrorCode KS_FileAttrDestroy(KS_FileAttr** ref);
// Store the value unchecked (checked at open); always KS_OK for a live object.
KS_ErrorCode KS_FileAttrSetShare(KS_FileAttr** ref, uint32_t share);
KS_ErrorCode KS_FileAttrSetAccessHint(KS_FileAttr** ref, uint32_t hint);
KS_ErrorCode KS_FileAttrSetOptions(KS_FileAttr** ref, uint32_t options);
KS_ErrorCode KS_FileAttrSetBufferSize(KS_FileAttr** ref, uint32_t size);

// ---- Paths -------------------------------------------------------------------------------------
// Fills info by the request mask (KS_FINFO_NAME is never filled); times in local time.
KS_ErrorCode KS_Stat(KS_FileInfo* info, const char* path, uint32_t mask);
KS_ErrorCode KS_GetFileSize(const char* path, uint64_t* size);

// Small wrappers.
// Builds the temporary name "~ks1F.TMP" in dir and deletes a file of that name; 1 when the
// name could be built, else 0.
int KS_TempNameProbe(const char* dir);
int KS_PathExists(const char* path);        // KS_FileExists
uint32_t KS_GetFileSizeLow(const char* path);  // low 32 bits of KS_GetFileSize, 0 on failure
KS_ErrorCode KS_ForceDelete(const char* path);  // clears the attributes, then deletes

// ---- Directories -------------------------------------------------------------------------------
// The path must exist and be a directory (else KS_ENOTDIR).
KS_ErrorCode KS_DirOpen(KS_Dir** out, const char* path);
// Only between KS_DirOpen and the first KS_DirRead. Mode 0 with a null or empty pattern;
// a mode with KS_DIR_MATCH with a pattern holding no '/' or '\'.
KS_ErrorCode KS_DirSetPattern(KS_Dir** ref, uint32_t mode, const char* pattern);
// Moves to the next entry; KS_FINISHED when none is left.
KS_ErrorCode KS_DirRead(KS_Dir** ref);
// Fills info from the current entry (times in UTC); KS_ENOENT when there is none.
KS_ErrorCode KS_DirEntryInfo(KS_Dir** ref, KS_FileInfo* info, uint32_t mask);
// Frees the stream and clears the reference; reports a failed end of search.
KS_ErrorCode KS_DirClose(KS_Dir** ref);

// Creates a directory; with recursive set, every missing directory on the way.
KS_ErrorCode KS_MkDir(const char* path, int recursive);
// Removes a directory; with recursive set, then each parent up to the first not empty.
KS_ErrorCode KS_RmDir(const char* path, int recursive);
// Creates `to` recursively and copies the tree under `from` into it.
KS_ErrorCode KS_CopyDirTree(const char* from, const char* to);
