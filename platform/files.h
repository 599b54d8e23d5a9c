// Files, byte-range locks and directories with the Windows semantics the base library
// relies on. Every failing call returns false (or null / kInvalid...) and leaves the Windows
// error number in GetLastError().
//
// Paths are given in the system's form and go through ResolvePath (paths.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace plat {

// What this layer creates holds transactions, consumers' data or settings: a new file is
// created rw-r----- and a new folder rwxr-x---, whatever the umask, so the store's tools of the
// same group read them and other accounts cannot. Existing files and folders keep their mode.
constexpr unsigned kNewFileMode = 0640;
constexpr unsigned kNewFolderMode = 0750;

// Access bits of FileOpen.
enum FileAccess : uint32_t { kAccessRead = 1, kAccessWrite = 2 };

// Share bits: what other handles may do while this one is open. An open is refused with
// kErrSharingViolation (32) when its access is not allowed by the share mode of a handle
// already open, or the access of a handle already open is not allowed by its share mode.
// Delete sharing is accepted and not checked.
enum FileShare : uint32_t { kShareRead = 1, kShareWrite = 2, kShareDelete = 4, kShareAll = 7 };

enum class Creation {
  CreateNew,     // fail with kErrFileExists (80) when the file exists
  CreateAlways,  // create or truncate
  OpenExisting,  // fail with kErrFileNotFound (2) / kErrPathNotFound (3) when missing
  OpenAlways,    // open or create
};

// Option bits of FileOpen.
enum FileOption : uint32_t {
  kOptWriteThrough = 1,   // O_DSYNC: each write reaches the disk before it returns
  kOptSequential = 2,     // access hints (posix_fadvise)
  kOptRandomAccess = 4,
};

struct File;  // an open handle

// An open with write access or a creating disposition never follows a link at the name's
// last component: it fails with kErrAccessDenied. An open for reading only follows links.
File* FileOpen(const char* path, uint32_t access, uint32_t share, Creation creation, uint32_t options);
// Closes and frees the handle (also on failure).
bool FileClose(File* f);
// One read / write of up to size bytes; *done receives the count (0 at end of file).
bool FileRead(File* f, void* buf, uint32_t size, uint32_t* done);
bool FileWrite(File* f, const void* data, uint32_t size, uint32_t* done);
// One read / write at a byte offset, leaving the handle's position where it was (one system
// call instead of a seek and a transfer). Same results as FileRead / FileWrite.
bool FileReadAt(File* f, uint64_t offset, void* buf, uint32_t size, uint32_t* done);
bool FileWriteAt(File* f, uint64_t offset, const void* data, uint32_t size, uint32_t* done);
// origin: 0 start, 1 current, 2 end; any other origin fails with kErrInvalidParameter;
// a resulting negative position fails with kErrNegativeSeek.
bool FileSeek(File* f, int64_t offset, int origin, int64_t* newPos);
// Cuts or extends the file at the current position.
bool FileSetEnd(File* f);
bool FileFlush(File* f);
// fdatasync: the data written and what is needed to read it back reach the disk.
bool FileDataSync(File* f);
// A handle of its own on the file f has open, for flushing what was written through f even
// after f is closed. It takes none of f's locks or share modes. *dev and *ino tell two handles
// of one file apart. Shared: while a caller holds it, later calls open nothing and get a
// hold on the same one. Each hold is let go with FileClose and the descriptor closes with
// the last one, so a file nobody is flushing costs only its own descriptor. Null on failure.
File* FileSyncHandle(File* f, uint64_t* dev, uint64_t* ino);
// The device and inode of the file a handle has open (taken at the open: no system call).
bool FileIdentity(File* f, uint64_t* dev, uint64_t* ino);
bool FileSize(File* f, uint64_t* size);
// Whether the path still names the file the handle has open: *same is false when the path
// names no file (removed) or another one (replaced). With size, the file's size when it is
// the same (one look-up gives both). False only when the handle is bad.
bool FileIsAtPath(File* f, const char* path, bool* same, uint64_t* size = nullptr);
// Byte-range locks per handle (open-file-description locks), never waiting. A range held
// through another handle gives kErrLockViolation (33). A zero-length range locks nothing.
bool FileLockRange(File* f, uint64_t offset, uint64_t length);
bool FileUnlockRange(File* f, uint64_t offset, uint64_t length);

bool FileDelete(const char* path);
// Never replaces: an existing target gives kErrAlreadyExists (183) and both files stay.
// The rename is not made durable: callers that hand out what the file holds call SyncDir on
// the target's folder after it.
bool FileMove(const char* from, const char* to);
// Makes the entries of a folder (creations, renames, deletions) durable: fsync of the folder.
bool SyncDir(const char* path);
// Tests: the next `count` syncs of the folder (null: of any folder), by SyncDir or
// FileReplaceLocked, fail as if the system had answered errno `err`, touching nothing; a
// count of 0 ends it.
void FailNextFolderSyncs(int count, int err, const char* folder = nullptr);
// Tests: the next `count` writes (FileWrite, FileWriteAt) to files directly in the folder
// (null: any file) fail as if the system had answered errno `err`, writing nothing, as on a
// full disk; a count of 0 ends it.
void FailNextWrites(int count, int err, const char* folder = nullptr);

// Writers of whole-file replacements take turns across processes under a lock on the folder
// of the file (flock on the folder itself, which stays while the file is replaced). Two
// holders in one process take turns too; a holder must not ask again (it would wait for
// itself). Null with the last error set when the folder cannot be opened.
struct FolderLock;
FolderLock* FolderLockAcquire(const char* path);  // path: the file whose folder is locked
void FolderLockRelease(FolderLock* lock);
// Replaces the whole content of path: a temporary of this process in the same folder,
// written and fsynced, renamed over the file, then the folder fsynced (false, with the file in
// place, when the folder cannot be opened or synced). A reader sees the old file or the new
// one, never a part. An existing file keeps its mode bits (where the file system keeps modes:
// see SetModeNotice); a read-only one is
// refused with kErrAccessDenied; a new one gets kNewFileMode. The caller holds
// FolderLockAcquire(path).
bool FileReplaceLocked(const char* path, const void* data, size_t size);
// FileReplaceLocked under the folder lock.
bool FileReplaceAtomic(const char* path, const void* data, size_t size);
// The copy's mode is the source's masked by kNewFileMode, and an existing target's by its own
// mode too: a copy is never wider than its source, than a new file, nor than what it replaces.
// A copy that fails leaves the target as it was; one that succeeds is whole and durable. A
// new target, or one of this account with no other link, is replaced by a synced new file
// renamed over it (false, with the copy in place, when the folder cannot be synced then). One with other links, or whose owner and group a new file cannot be given
// (another account's), is written in place so that it stays what it is, and only once room
// for the whole copy is reserved in it; where its mode cannot be narrowed it keeps its own
// mode if that lets no one read the copy who could not read the source, else the copy is
// refused. A link at the target's name is refused with kErrAccessDenied.
bool FileCopy(const char* from, const char* to, bool failIfExists);

// A file named by the operator on this machine (a path as given, not in the system's form: a
// file dialog's choice) made ready for a writer that opens it by that name and keeps the mode
// of the file it finds there (Qt writing a PDF): a new file is created with kNewFileMode
// whatever the umask, so what is written into it is never readable by other accounts, not even
// for a moment; an existing regular file keeps its mode. A symbolic link at that name is not
// followed and anything but a regular file is refused, both with kErrAccessDenied.
bool PrepareFileForWriter(const char* localPath);

// Attribute bits (Windows values).
enum FileAttribute : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrDirectory = 0x10,
  kAttrNormal = 0x80,
  kAttrDevice = 0x40,
};
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
uint32_t FileAttributes(const char* path);  // kInvalidAttributes on failure
bool SetFileAttributes(const char* path, uint32_t attributes);

bool CreateDir(const char* path);  // the parent must exist; an existing name gives 183
bool RemoveDir(const char* path);  // not empty: kErrDirNotEmpty (145)
// mkdir -p of the folders above a path already resolved (ResolvePath), new ones as CreateDir
// makes them. False with the last error set when one cannot be made.
bool CreateParentFolders(const std::string& resolved);
// A folder the name no longer holds by the time its mode is set (swapped for a link or another
// folder) is not taken: CreateDir and CreateParentFolders fail with kErrAccessDenied and no mode
// is set on anything.
// Mode changes on what this layer has just made (CreateDir, CreateParentFolders, FileCopy,
// and FileReplaceLocked carrying a file's mode over): a file system that keeps no modes (vfat,
// some network mounts) refuses them, and the folder, copy or replacement is made all the same; the notice is told of that once per process (failed false). Any
// other refusal fails the call and is told each time (failed true), as is a copy refused
// because another account's file cannot be narrowed. resolved: the object's path; err: errno.
// The notice runs on the caller's thread; what it makes tells nothing again. Null: nobody told.
using ModeNotice = void (*)(const char* resolved, int err, bool failed);
void SetModeNotice(ModeNotice notice);
// Tests: the next `count` mode changes of those calls fail as if the system had answered errno
// `err`, touching nothing, and the once-per-process notice may be told again; 0 ends it.
void FailNextModeChanges(int count, int err);

// Tests only: called with the resolved path after a new folder is made and before its mode is
// set, the moment another account could swap it. Null (nothing called) unless a test sets it.
using NewFolderHook = void (*)(const char* resolved);
void SetNewFolderHook(NewFolderHook hook);

// Removes a folder this account left behind together with the files in it, never reaching
// past it: only when the name is a real folder (a link is not followed) owned by this account
// and everything in it is a regular file of this account that `removable` accepts. Every
// removal is made relative to the folder opened, so a name swapped meanwhile removes nothing
// elsewhere. False with the last error when it is not removed: kErrAccessDenied for a link or a
// folder of another account, kErrDirNotEmpty when it holds anything else.
bool RemoveOwnFolder(const char* path, bool (*removable)(const char* name));

// C-runtime-style stat: returns 0, or the errno value of the failure (no last error).
struct StatInfo {
  bool isFile;
  bool isDir;
  uint64_t size;
  int64_t modifiedNs;
  int64_t changedNs;
  int64_t accessedNs;
};
int Stat(const char* path, StatInfo* out);

// Directory listing. The pattern is "dir/namepattern" with '*' and '?' matched case-blind
// on the last component ("dir/*" lists all). Entries, "." and ".." included, come back
// sorted by name without regard to case. No entry at all: kErrFileNotFound; end of the
// listing: kErrNoMoreFiles (18).
struct FindData {
  uint32_t attributes;
  uint64_t size;
  int64_t createdNs;  // UTC nanoseconds since 1970
  int64_t accessedNs;
  int64_t writtenNs;
  char name[260];
};
struct Find;
Find* FindFirst(const char* pattern, FindData* out);
bool FindNext(Find* find, FindData* out);
bool FindClose(Find* find);

// Tells whether names may have appeared in a folder since the last look, so a poller need
// not list an unchanged folder. Open it before the first listing: whatever appears after
// the open is reported.
struct FolderWatch;
FolderWatch* FolderWatchOpen(const char* folder);  // nullptr: cannot watch (list every time)
// Whether an entry named `prefix` plus `extra` characters (case-blind) was created, moved
// in, written or changed since the last call. Also true when events were lost or the folder
// itself went; then the watch is dead (*alive false) and should be reopened.
bool FolderWatchSawName(FolderWatch* w, const char* prefix, size_t extra, bool* alive);
void FolderWatchClose(FolderWatch* w);

}  // namespace plat
