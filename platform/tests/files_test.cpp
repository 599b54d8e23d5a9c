#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/lasterror.h"
#include "tests/support/drive_fixture.h"

namespace {

using plat::Creation;
using plat::File;

constexpr uint32_t kAllAccess = plat::kAccessRead | plat::kAccessWrite;

using FilesTest = zorev::testing::DriveTest;

File* OpenShared(const char* path, Creation creation = Creation::OpenExisting) {
  return plat::FileOpen(path, kAllAccess, plat::kShareAll, creation, 0);
}

std::string ReadAll(File* f) {
  std::string out;
  char buf[64];
  uint32_t got = 0;
  while (plat::FileRead(f, buf, sizeof buf, &got) && got > 0) out.append(buf, got);
  return out;
}

mode_t ModeOf(const std::string& real) {
  struct stat st;
  return stat(real.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

std::vector<std::string> List(const char* pattern) {
  std::vector<std::string> names;
  plat::FindData fd;
  plat::Find* find = plat::FindFirst(pattern, &fd);
  if (!find) return names;
  do {
    names.push_back(fd.name);
  } while (plat::FindNext(find, &fd));
  EXPECT_EQ(plat::GetLastError(), plat::kErrNoMoreFiles);
  EXPECT_TRUE(plat::FindClose(find));
  return names;
}

TEST_F(FilesTest, CreationModesOnMissingAndExistingFiles) {
  struct Case {
    Creation creation;
    bool exists;
    bool opens;
    uint32_t error;
    const char* contentAfter;  // null: no file
  };
  const Case cases[] = {
      {Creation::CreateNew, false, true, 0, ""},
      {Creation::CreateNew, true, false, plat::kErrFileExists, "old"},
      {Creation::CreateAlways, false, true, 0, ""},
      {Creation::CreateAlways, true, true, 0, ""},
      {Creation::OpenExisting, false, false, plat::kErrFileNotFound, nullptr},
      {Creation::OpenExisting, true, true, 0, "old"},
      {Creation::OpenAlways, false, true, 0, ""},
      {Creation::OpenAlways, true, true, 0, "old"},
  };
  ASSERT_TRUE(plat::CreateDir("/zorev"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "creation " << static_cast<int>(c.creation) << " exists " << c.exists);
    std::remove(drive_.Real("/zorev/f.dat").c_str());
    if (c.exists) drive_.WriteFile("/zorev/f.dat", "old");
    File* f = OpenShared("/zorev/f.dat", c.creation);
    ASSERT_EQ(f != nullptr, c.opens);
    if (f) {
      EXPECT_EQ(ReadAll(f), c.contentAfter);
      EXPECT_TRUE(plat::FileClose(f));
    } else {
      EXPECT_EQ(plat::GetLastError(), c.error);
    }
    EXPECT_EQ(drive_.Exists("/zorev/f.dat"), c.contentAfter != nullptr);
    if (c.contentAfter) {
      EXPECT_EQ(drive_.ReadFile("/zorev/f.dat"), c.contentAfter);
    }
  }
  // A missing folder on the way is "path not found", whether or not the call may create.
  for (Creation creation : {Creation::CreateNew, Creation::OpenAlways, Creation::OpenExisting}) {
    EXPECT_EQ(OpenShared("/zorev/nodir/f.dat", creation), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);
  }
  EXPECT_FALSE(drive_.Exists("/zorev/nodir"));
}

// A link another account puts at a name this process writes or creates: whatever the access
// and disposition, the open fails as access denied and what the link names is neither cut,
// written nor created. Reading through a link still works.
TEST_F(FilesTest, OpensThatMayWriteOrCreateNeverFollowALinkAtTheName) {
  struct Case {
    uint32_t access;
    Creation creation;
    uint32_t error;  // 0: opens and reads what the link names
  };
  constexpr uint32_t kRead = plat::kAccessRead;
  constexpr uint32_t kWrite = plat::kAccessWrite;
  const Case cases[] = {
      {kWrite, Creation::CreateAlways, plat::kErrAccessDenied},
      {kAllAccess, Creation::CreateAlways, plat::kErrAccessDenied},
      {kRead, Creation::CreateAlways, plat::kErrAccessDenied},  // still cuts the file
      {kWrite, Creation::OpenAlways, plat::kErrAccessDenied},
      {kAllAccess, Creation::OpenAlways, plat::kErrAccessDenied},
      {kRead, Creation::OpenAlways, plat::kErrAccessDenied},  // may create
      {kWrite, Creation::OpenExisting, plat::kErrAccessDenied},
      {kAllAccess, Creation::OpenExisting, plat::kErrAccessDenied},
      {kAllAccess, Creation::CreateNew, plat::kErrFileExists},
      {kRead, Creation::OpenExisting, 0},
  };
  const std::string segredo = "root:x:0:0:root:/root:/bin/sh\n";
  drive_.WriteFile("/fora/segredo", segredo);
  const std::string alvo = drive_.Real("/fora/segredo");
  const std::string ausente = drive_.Real("/fora/ausente");
  ASSERT_EQ(chmod(alvo.c_str(), 0600), 0);
  ASSERT_TRUE(plat::CreateDir("/log"));
  ASSERT_EQ(symlink(alvo.c_str(), drive_.Real("/log/LOG_1214.kap").c_str()), 0);
  ASSERT_EQ(symlink(ausente.c_str(), drive_.Real("/log/LOG_1215.kap").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "access " << c.access << " creation " << static_cast<int>(c.creation));
    plat::SetLastError(0);
    File* f = plat::FileOpen("/log/LOG_1214.kap", c.access, plat::kShareAll, c.creation, 0);
    if (c.error == 0) {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(ReadAll(f), segredo);
    } else {
      EXPECT_EQ(plat::GetLastError(), c.error);
    }
    if (f) {
      uint32_t done = 0;
      plat::FileWrite(f, "x", 1, &done);
      EXPECT_TRUE(plat::FileClose(f));
    }
    EXPECT_EQ(drive_.ReadFile("/fora/segredo"), segredo);
    EXPECT_EQ(ModeOf(alvo), 0600u);
    // A link to nothing: nothing is created where it points.
    if (c.error != 0) {
      f = plat::FileOpen("/log/LOG_1215.kap", c.access, plat::kShareAll, c.creation, 0);
      EXPECT_EQ(f, nullptr);
      if (f) plat::FileClose(f);
      EXPECT_EQ(plat::GetLastError(), c.error);
      EXPECT_FALSE(std::filesystem::exists(ausente));
    }
  }
  // A copy onto the link fails the same way and leaves the file it names as it was.
  drive_.WriteFile("/log/origem", "copia");
  EXPECT_FALSE(plat::FileCopy("/log/origem", "/log/LOG_1214.kap", false));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  EXPECT_EQ(drive_.ReadFile("/fora/segredo"), segredo);
  struct stat st;
  ASSERT_EQ(lstat(drive_.Real("/log/LOG_1214.kap").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FilesTest, NamesResolveCaseBlindAndNewNamesKeepTheirCase) {
  drive_.WriteFile("/zorev/config/KAP.ini", "[kap]");
  File* f = plat::FileOpen("\\ZOREV\\Config\\kap.ini", plat::kAccessRead, plat::kShareAll, Creation::OpenExisting, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "[kap]");
  plat::FileClose(f);

  f = OpenShared("/zorev/CONFIG/New.Ini", Creation::CreateNew);
  ASSERT_NE(f, nullptr);
  plat::FileClose(f);
  EXPECT_TRUE(drive_.Exists("/zorev/config/New.Ini"));
  EXPECT_EQ(List("/zorev/config/*.ini"), (std::vector<std::string>{"KAP.ini", "New.Ini"}));
  EXPECT_EQ(plat::FileAttributes("c:\\zorev\\config\\new.ini"), plat::kAttrNormal);
  EXPECT_TRUE(plat::FileDelete("/zorev/config/kap.INI"));
  EXPECT_FALSE(drive_.Exists("/zorev/config/KAP.ini"));
}

TEST_F(FilesTest, ShareModeConflictUntilTheHolderCloses) {
  drive_.WriteFile("/zorev/s.dat", "keep");
  File* holder = plat::FileOpen("/zorev/s.dat", plat::kAccessRead, plat::kShareRead, Creation::OpenExisting, 0);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(OpenShared("/zorev/s.dat"), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrSharingViolation);
  // Truncation waits for the lock: a refused CreateAlways leaves the content alone.
  EXPECT_EQ(OpenShared("/zorev/s.dat", Creation::CreateAlways), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrSharingViolation);
  EXPECT_EQ(drive_.ReadFile("/zorev/s.dat"), "keep");
  // And so does a copy onto the held file, or of a file onto itself.
  drive_.WriteFile("/zorev/other.dat", "other");
  EXPECT_FALSE(plat::FileCopy("/zorev/other.dat", "/zorev/s.dat", false));
  EXPECT_EQ(plat::GetLastError(), plat::kErrSharingViolation);
  EXPECT_EQ(drive_.ReadFile("/zorev/s.dat"), "keep");
  EXPECT_TRUE(plat::FileClose(holder));

  EXPECT_FALSE(plat::FileCopy("/zorev/s.dat", "/zorev/S.DAT", false));
  EXPECT_EQ(plat::GetLastError(), plat::kErrSharingViolation);
  EXPECT_EQ(drive_.ReadFile("/zorev/s.dat"), "keep");

  // Handles sharing everything coexist; the holder gone, the file opens again.
  File* a = OpenShared("/zorev/s.dat");
  File* b = OpenShared("/zorev/s.dat");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  plat::FileClose(a);
  plat::FileClose(b);
}

// A new handle is refused when its access is not allowed by an open handle's share mode,
// or an open handle's access is not allowed by the new handle's share mode.
TEST_F(FilesTest, ShareModesFollowAccessAgainstShare) {
  constexpr uint32_t R = plat::kAccessRead, W = plat::kAccessWrite, RW = R | W;
  constexpr uint32_t SR = plat::kShareRead, SW = plat::kShareWrite, SA = plat::kShareAll;
  struct {
    uint32_t firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  } const cases[] = {
      {R, SR, R, SR, true},     // two readers that deny writers
      {R, SR, R, SA, true},     // a plain reader comes in
      {R, SR, W, SA, false},    // a writer is refused by a reader that denies writes
      {R, SR, RW, SA, false},
      {W, SW, R, SA, false},    // a reader is refused by a writer that denies reads
      {W, SW, W, SW, true},     // two writers that deny readers
      {W, SA, R, SW, true},     // denying read meets no reader
      {R, SA, R, SW, false},    // ... but meets one already open
      {RW, SA, R, SR, false},   // denying write meets a writer already open
      {R, 0, R, SA, false},     // denies everything
      {0, 0, RW, SA, true},     // no data access: the share mode does not count
  };
  drive_.WriteFile("/zorev/s.dat", "keep");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstAccess) + "/" + std::to_string(c.firstShare) + " then " +
                 std::to_string(c.secondAccess) + "/" + std::to_string(c.secondShare));
    File* first = plat::FileOpen("/zorev/s.dat", c.firstAccess, c.firstShare, Creation::OpenExisting, 0);
    ASSERT_NE(first, nullptr);
    File* second = plat::FileOpen("/zorev/s.dat", c.secondAccess, c.secondShare, Creation::OpenExisting, 0);
    EXPECT_EQ(second != nullptr, c.opens);
    if (second) {
      plat::FileClose(second);
    } else {
      EXPECT_EQ(plat::GetLastError(), plat::kErrSharingViolation);
    }
    plat::FileClose(first);
    // Nothing is left behind: the first's mode went with it.
    File* again = plat::FileOpen("/zorev/s.dat", c.secondAccess, c.secondShare, Creation::OpenExisting, 0);
    EXPECT_NE(again, nullptr);
    plat::FileClose(again);
  }
  EXPECT_EQ(drive_.ReadFile("/zorev/s.dat"), "keep");
}

TEST_F(FilesTest, RangeLocksArePerHandle) {
  drive_.WriteFile("/zorev/l.dat", "0123456789");
  File* first = OpenShared("/zorev/l.dat");
  File* second = OpenShared("/zorev/l.dat");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  ASSERT_TRUE(plat::FileLockRange(first, 10, 5));
  EXPECT_FALSE(plat::FileLockRange(second, 14, 1));
  EXPECT_EQ(plat::GetLastError(), plat::kErrLockViolation);
  EXPECT_FALSE(plat::FileLockRange(first, 12, 1));  // not even through the same handle
  EXPECT_EQ(plat::GetLastError(), plat::kErrLockViolation);
  EXPECT_TRUE(plat::FileLockRange(second, 15, 5));  // adjacent: no overlap
  EXPECT_FALSE(plat::FileUnlockRange(second, 15, 4));
  EXPECT_EQ(plat::GetLastError(), plat::kErrNotLocked);
  EXPECT_FALSE(plat::FileUnlockRange(first, 0, 3));
  EXPECT_EQ(plat::GetLastError(), plat::kErrNotLocked);

  // A zero-length lock holds nothing, not "to the end of the file".
  EXPECT_TRUE(plat::FileLockRange(second, 30, 0));
  EXPECT_TRUE(plat::FileLockRange(first, 30, 10));
  EXPECT_TRUE(plat::FileUnlockRange(first, 30, 10));

  // A range reaching past the largest offset Linux can address still locks, and leaves
  // the share modes alone: readers and writers sharing all still come in.
  EXPECT_TRUE(plat::FileLockRange(first, 1000, UINT64_MAX - 1000));
  EXPECT_FALSE(plat::FileLockRange(second, uint64_t{1} << 62, 1));
  File* third = OpenShared("/zorev/l.dat");
  EXPECT_NE(third, nullptr);
  plat::FileClose(third);
  EXPECT_TRUE(plat::FileUnlockRange(first, 1000, UINT64_MAX - 1000));
  EXPECT_TRUE(plat::FileLockRange(second, uint64_t{1} << 62, 1));

  EXPECT_TRUE(plat::FileClose(first));
  EXPECT_TRUE(plat::FileLockRange(second, 10, 5));
  plat::FileClose(second);
}

TEST_F(FilesTest, MoveNeverReplaces) {
  drive_.WriteFile("/zorev/a.txt", "A");
  drive_.WriteFile("/zorev/b.txt", "B");
  EXPECT_FALSE(plat::FileMove("/zorev/a.txt", "/zorev/B.TXT"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAlreadyExists);
  EXPECT_EQ(drive_.ReadFile("/zorev/a.txt"), "A");
  EXPECT_EQ(drive_.ReadFile("/zorev/b.txt"), "B");

  EXPECT_FALSE(plat::FileMove("/zorev/missing.txt", "/zorev/c.txt"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  EXPECT_FALSE(plat::FileMove("/zorev/a.txt", "/zorev/nodir/c.txt"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);

  EXPECT_TRUE(plat::FileMove("/zorev/A.TXT", "/zorev/c.txt"));
  EXPECT_EQ(drive_.ReadFile("/zorev/c.txt"), "A");
  EXPECT_FALSE(drive_.Exists("/zorev/a.txt"));
  // A change of case only renames the file itself.
  EXPECT_TRUE(plat::FileMove("/zorev/c.txt", "/zorev/C.txt"));
  EXPECT_EQ(List("/zorev/?.txt"), (std::vector<std::string>{"b.txt", "C.txt"}));

  EXPECT_TRUE(plat::FileCopy("/zorev/b.txt", "/zorev/d.txt", true));
  EXPECT_FALSE(plat::FileCopy("/zorev/C.txt", "/zorev/D.TXT", true));
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileExists);
  EXPECT_TRUE(plat::FileCopy("/zorev/C.txt", "/zorev/D.TXT", false));
  EXPECT_EQ(drive_.ReadFile("/zorev/d.txt"), "A");
}

// A replacement is reported written only once the folder holds its new entry for good: a
// folder that cannot be synced fails it with the reason, though the new content is in place.
TEST_F(FilesTest, ReplacementFailsWhenItsFolderCannotBeSynced) {
  drive_.WriteFile("/zorev/r.ini", "old");
  for (int err : {EMFILE, EIO}) {
    plat::FailNextFolderSyncs(1, err);
    plat::SetLastError(0);
    EXPECT_FALSE(plat::FileReplaceAtomic("/zorev/r.ini", "new", 3)) << err;
    EXPECT_EQ(plat::GetLastError(), err == EMFILE ? plat::kErrTooManyOpenFiles : plat::kErrGenFailure);
    EXPECT_EQ(drive_.ReadFile("/zorev/r.ini"), "new");
    plat::FailNextFolderSyncs(1, err);
    EXPECT_FALSE(plat::SyncDir("/zorev"));
  }
  EXPECT_TRUE(plat::FileReplaceAtomic("/zorev/r.ini", "newer", 5));
  EXPECT_EQ(drive_.ReadFile("/zorev/r.ini"), "newer");
  EXPECT_TRUE(plat::SyncDir("/zorev"));
}

// The tests' full disk: the next writes to files of one folder fail as ENOSPC would, writing
// nothing; files elsewhere are written, and the count runs out.
TEST_F(FilesTest, InjectedWriteFailuresHitOnlyTheirFolder) {
  drive_.WriteFile("/zorev/cheio/a.dat", "");
  drive_.WriteFile("/zorev/livre/b.dat", "");
  File* a = OpenShared("/zorev/cheio/a.dat");
  File* b = OpenShared("/zorev/livre/b.dat");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  plat::FailNextWrites(2, ENOSPC, "/zorev/cheio");
  uint32_t feito = 7;
  EXPECT_TRUE(plat::FileWrite(b, "b", 1, &feito));
  EXPECT_FALSE(plat::FileWrite(a, "a", 1, &feito));
  EXPECT_EQ(plat::GetLastError(), plat::kErrDiskFull);
  EXPECT_EQ(feito, 0u);
  EXPECT_FALSE(plat::FileWriteAt(a, 0, "a", 1, &feito));
  EXPECT_TRUE(plat::FileWriteAt(a, 0, "A", 1, &feito));
  EXPECT_EQ(drive_.ReadFile("/zorev/cheio/a.dat"), "A");
  EXPECT_EQ(drive_.ReadFile("/zorev/livre/b.dat"), "b");
  plat::FileClose(a);
  plat::FileClose(b);
}

TEST_F(FilesTest, ListingsSortCaseBlindWithDotEntries) {
  for (const char* name : {"b.txt", "B.txt", "ab.txt", "A.txt", "c.TXT", "cd.txt", "readme"}) {
    drive_.WriteFile(std::string("/zorev/d/") + name, name);
  }
  ASSERT_TRUE(plat::CreateDir("/zorev/d/Sub"));

  EXPECT_EQ(List("/zorev/D/*"), (std::vector<std::string>{".", "..", "A.txt", "ab.txt", "B.txt", "b.txt",
                                                           "c.TXT", "cd.txt", "readme", "Sub"}));
  EXPECT_EQ(List("\\zorev\\d\\?.txt"), (std::vector<std::string>{"A.txt", "B.txt", "b.txt", "c.TXT"}));
  EXPECT_EQ(List("/zorev/d/*.*").size(), 10u);
  EXPECT_EQ(List("/zorev/d/C*T"), (std::vector<std::string>{"c.TXT", "cd.txt"}));

  plat::FindData fd;
  plat::Find* find = plat::FindFirst("/zorev/d/s*", &fd);
  ASSERT_NE(find, nullptr);
  EXPECT_STREQ(fd.name, "Sub");
  EXPECT_EQ(fd.attributes, plat::kAttrDirectory);
  EXPECT_GT(fd.writtenNs, 0);
  EXPECT_FALSE(plat::FindNext(find, &fd));
  EXPECT_EQ(plat::GetLastError(), plat::kErrNoMoreFiles);
  plat::FindClose(find);

  find = plat::FindFirst("/zorev/d/readme", &fd);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(fd.size, 6u);
  EXPECT_EQ(fd.attributes, plat::kAttrNormal);
  plat::FindClose(find);

  EXPECT_EQ(plat::FindFirst("/zorev/d/*.kap", &fd), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  EXPECT_EQ(plat::FindFirst("/zorev/nodir/*", &fd), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);
}

TEST_F(FilesTest, DirectoriesAndAttributes) {
  EXPECT_TRUE(plat::CreateDir("/zorev"));
  EXPECT_FALSE(plat::CreateDir("/ZOREV"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAlreadyExists);
  EXPECT_FALSE(plat::CreateDir("/zorev/a/b"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);
  EXPECT_TRUE(plat::CreateDir("/zorev/a/"));
  drive_.WriteFile("/zorev/a/f", "x");
  EXPECT_FALSE(plat::RemoveDir("/zorev/a"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrDirNotEmpty);

  EXPECT_EQ(plat::FileAttributes("/zorev/A"), plat::kAttrDirectory);
  EXPECT_EQ(plat::FileAttributes("/zorev/a/missing"), plat::kInvalidAttributes);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  EXPECT_EQ(plat::FileAttributes("/zorev/missing/f"), plat::kInvalidAttributes);
  EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);

  // Read-only holds even where Linux would let the owner (or root) write.
  ASSERT_TRUE(plat::SetFileAttributes("/zorev/a/F", plat::kAttrReadOnly));
  EXPECT_EQ(plat::FileAttributes("/zorev/a/f"), plat::kAttrReadOnly);
  EXPECT_EQ(OpenShared("/zorev/a/f"), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  EXPECT_FALSE(plat::FileDelete("/zorev/a/f"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  File* r = plat::FileOpen("/zorev/a/f", plat::kAccessRead, plat::kShareAll, Creation::OpenExisting, 0);
  EXPECT_NE(r, nullptr);
  plat::FileClose(r);
  ASSERT_TRUE(plat::SetFileAttributes("/zorev/a/f", plat::kAttrNormal));
  EXPECT_EQ(plat::FileAttributes("/zorev/a/f"), plat::kAttrNormal);
  EXPECT_TRUE(plat::FileDelete("/zorev/a/f"));
  EXPECT_FALSE(plat::FileDelete("/zorev/a/f"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
  EXPECT_TRUE(plat::RemoveDir("/zorev/A"));

  plat::StatInfo st{};
  EXPECT_EQ(plat::Stat("/zorev", &st), 0);
  EXPECT_TRUE(st.isDir);
  EXPECT_EQ(plat::Stat("/zorev/a", &st), ENOENT);
}

TEST_F(FilesTest, SeekSizeAndEnd) {
  ASSERT_TRUE(plat::CreateDir("/zorev"));
  File* f = OpenShared("/zorev/s.dat", Creation::CreateAlways);
  ASSERT_NE(f, nullptr);
  uint32_t done = 0;
  ASSERT_TRUE(plat::FileWrite(f, "hello world", 11, &done));
  EXPECT_EQ(done, 11u);

  int64_t pos = -1;
  EXPECT_FALSE(plat::FileSeek(f, 0, 3, &pos));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
  EXPECT_FALSE(plat::FileSeek(f, -12, 2, &pos));
  EXPECT_EQ(plat::GetLastError(), plat::kErrNegativeSeek);
  ASSERT_TRUE(plat::FileSeek(f, -6, 1, &pos));
  EXPECT_EQ(pos, 5);
  ASSERT_TRUE(plat::FileSetEnd(f));
  uint64_t size = 0;
  ASSERT_TRUE(plat::FileSize(f, &size));
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(plat::FileSeek(f, 0, 0, &pos));
  EXPECT_EQ(ReadAll(f), "hello");
  EXPECT_TRUE(plat::FileFlush(f));
  plat::FileClose(f);

  // A handle without write access writes nothing.
  f = plat::FileOpen("/zorev/s.dat", plat::kAccessRead, plat::kShareAll, Creation::OpenExisting, plat::kOptSequential);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(plat::FileWrite(f, "x", 1, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  plat::FileClose(f);
  EXPECT_EQ(drive_.ReadFile("/zorev/s.dat"), "hello");
}

// A name that is not a regular file (a FIFO nobody writes to, a device, a socket) is refused
// at once by every kind of open: nothing waits for a peer, nothing is truncated or created.
TEST_F(FilesTest, NonRegularFilesAreRefusedWithoutWaiting) {
  ASSERT_TRUE(plat::CreateDir("/zorev"));
  ASSERT_EQ(mkfifo(drive_.Real("/zorev/fifo").c_str(), 0666), 0);
  std::error_code ec;
  std::filesystem::create_symlink("/dev/null", drive_.Real("/zorev/device"), ec);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = drive_.Real("/zorev/socket");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sockPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const uint32_t accesses[] = {plat::kAccessRead, plat::kAccessWrite, kAllAccess};
  const Creation creations[] = {Creation::OpenExisting, Creation::OpenAlways, Creation::CreateAlways};
  for (const char* path : {"/zorev/fifo", "/zorev/device", "/zorev/socket"}) {
    if (std::string(path) == "/zorev/device" && ec) continue;  // no /dev/null to link to
    for (uint32_t access : accesses) {
      for (Creation creation : creations) {
        SCOPED_TRACE(std::string(path) + " access " + std::to_string(access) + " creation " +
                     std::to_string(static_cast<int>(creation)));
        plat::SetLastError(0);
        File* f = plat::FileOpen(path, access, plat::kShareAll, creation, 0);
        EXPECT_EQ(f, nullptr);
        if (f) plat::FileClose(f);
        EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
      }
    }
  }
  struct stat st{};
  ASSERT_EQ(stat(drive_.Real("/zorev/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(plat::FileCopy("/zorev/fifo", "/zorev/copy", false));
  EXPECT_FALSE(drive_.Exists("/zorev/copy"));
  close(sock);
}

// Whether a path still names an open file: not after the file was removed or replaced.
TEST_F(FilesTest, FileIsAtPathTellsRemovedAndReplacedFiles) {
  ASSERT_TRUE(plat::CreateDir("/zorev"));
  File* f = OpenShared("/zorev/dia.log", Creation::CreateNew);
  ASSERT_NE(f, nullptr);
  uint32_t n = 0;
  ASSERT_TRUE(plat::FileWrite(f, "abc", 3, &n));
  bool same = false;
  uint64_t size = 99;
  ASSERT_TRUE(plat::FileIsAtPath(f, "/ZOREV/DIA.LOG", &same, &size));  // names resolve case-blind
  EXPECT_TRUE(same);
  EXPECT_EQ(size, 3u);  // the size comes with the same look-up
  ASSERT_TRUE(plat::FileMove("/zorev/dia.log", "/zorev/velho.log"));
  ASSERT_TRUE(plat::FileIsAtPath(f, "/zorev/dia.log", &same, &size));
  EXPECT_FALSE(same);  // removed from its name
  EXPECT_EQ(size, 0u);
  drive_.WriteFile("/zorev/dia.log", "outro");
  ASSERT_TRUE(plat::FileIsAtPath(f, "/zorev/dia.log", &same, &size));
  EXPECT_FALSE(same);  // another file at the name
  EXPECT_EQ(size, 0u);  // never the other file's size
  EXPECT_FALSE(plat::FileIsAtPath(nullptr, "/zorev/dia.log", &same));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidHandle);
  plat::FileClose(f);
}

// Positional reads and writes leave the handle's position alone, so sequential calls through
// the same handle go on where they were; their refusals are those of FileRead / FileWrite.
TEST_F(FilesTest, ReadAtAndWriteAtKeepThePosition) {
  ASSERT_TRUE(plat::CreateDir("/zorev"));
  File* f = OpenShared("/zorev/pos.dat", Creation::CreateNew);
  ASSERT_NE(f, nullptr);
  uint32_t n = 0;
  ASSERT_TRUE(plat::FileWrite(f, "0123456789", 10, &n));
  ASSERT_TRUE(plat::FileWriteAt(f, 2, "ab", 2, &n));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(plat::FileWriteAt(f, 12, "z", 1, &n));  // past the end: a hole of zeros
  char buf[16] = {};
  ASSERT_TRUE(plat::FileReadAt(f, 1, buf, 4, &n));
  EXPECT_EQ(std::string(buf, n), "1ab4");
  ASSERT_TRUE(plat::FileReadAt(f, 13, buf, 4, &n));
  EXPECT_EQ(n, 0u);  // at the end
  int64_t pos = -1;
  ASSERT_TRUE(plat::FileSeek(f, 0, 1, &pos));
  EXPECT_EQ(pos, 10);  // where the sequential write left it
  ASSERT_TRUE(plat::FileSeek(f, 0, 0, nullptr));
  EXPECT_EQ(ReadAll(f), std::string("01ab456789\0\0z", 13));
  plat::FileClose(f);

  File* leitura = plat::FileOpen("/zorev/pos.dat", plat::kAccessRead, plat::kShareAll, Creation::OpenExisting, 0);
  ASSERT_NE(leitura, nullptr);
  EXPECT_FALSE(plat::FileWriteAt(leitura, 0, "x", 1, &n));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  EXPECT_FALSE(plat::FileReadAt(nullptr, 0, buf, 1, &n));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidHandle);
  plat::FileClose(leitura);
}

// Descriptors this process has open on the file at path (the handles' own and flush handles).
int DescritoresDe(const std::string& path) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::equivalent(std::filesystem::read_symlink(e.path(), ec), path, ec)) ++n;
  }
  return n;
}

// The flush handle of a file is shared by its holders (later calls open nothing) and lives on
// for a holder after the handle it came from is closed; once the last holder lets go, the
// file costs its own descriptor only, and the next call opens a fresh one.
TEST_F(FilesTest, SyncHandleIsSharedWhileHeldAndOutlivesItsFile) {
  ASSERT_TRUE(plat::CreateDir("/zorev"));
  File* f = OpenShared("/zorev/sync.dat", Creation::CreateNew);
  ASSERT_NE(f, nullptr);
  const std::string caminho = drive_.Real("/zorev/sync.dat");
  uint64_t dev = 0, ino = 0, dev2 = 0, ino2 = 0;
  File* a = plat::FileSyncHandle(f, &dev, &ino);
  File* b = plat::FileSyncHandle(f, &dev2, &ino2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(dev, dev2);
  EXPECT_EQ(ino, ino2);
  struct stat st;
  ASSERT_EQ(stat(caminho.c_str(), &st), 0);
  EXPECT_EQ(ino, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(DescritoresDe(caminho), 2);  // f and one flush handle
  EXPECT_TRUE(plat::FileClose(a));
  EXPECT_EQ(DescritoresDe(caminho), 2);  // b still holds it
  EXPECT_TRUE(plat::FileClose(b));
  EXPECT_EQ(DescritoresDe(caminho), 1);  // nobody flushes: f alone

  File* c = plat::FileSyncHandle(f, &dev2, &ino2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ino2, ino);
  EXPECT_EQ(DescritoresDe(caminho), 2);
  uint32_t n = 0;
  ASSERT_TRUE(plat::FileWrite(f, "x", 1, &n));
  EXPECT_TRUE(plat::FileClose(f));
  EXPECT_EQ(DescritoresDe(caminho), 1);  // c still holds it
  EXPECT_TRUE(plat::FileDataSync(c));
  // No share mode or lock goes with it: a handle that denies everything opens.
  File* exclusivo = plat::FileOpen("/zorev/sync.dat", kAllAccess, 0, Creation::OpenExisting, 0);
  EXPECT_NE(exclusivo, nullptr);
  plat::FileClose(exclusivo);
  EXPECT_TRUE(plat::FileClose(c));
  EXPECT_EQ(DescritoresDe(caminho), 0);
}

// ---- modes of what this layer creates ----

// Every way this layer makes a file or a folder, under a umask that would take too much or
// too little: new ones come out rw-r----- / rwxr-x---; existing files keep their own mode.
class NewModesTest : public FilesTest, public ::testing::WithParamInterface<mode_t> {
 protected:
  void SetUp() override { previous_ = umask(GetParam()); }
  void TearDown() override {
    umask(previous_);
    FilesTest::TearDown();
  }
  mode_t previous_ = 0;
};

TEST_P(NewModesTest, NewFilesAndFoldersAreOwnerAndGroupOnly) {
  ASSERT_TRUE(plat::CreateDir("/d"));
  ASSERT_TRUE(plat::CreateDir("/d/sub"));
  EXPECT_EQ(ModeOf(drive_.Real("/d")), 0750u);
  EXPECT_EQ(ModeOf(drive_.Real("/d/sub")), 0750u);
  ASSERT_TRUE(plat::CreateParentFolders(drive_.Real("/p/q/socket")));
  EXPECT_EQ(ModeOf(drive_.Real("/p")), 0750u);
  EXPECT_EQ(ModeOf(drive_.Real("/p/q")), 0750u);
  EXPECT_FALSE(drive_.Exists("/p/q/socket"));

  for (Creation c : {Creation::CreateNew, Creation::CreateAlways, Creation::OpenAlways}) {
    const std::string name = "/d/new" + std::to_string(static_cast<int>(c));
    File* f = plat::FileOpen(name.c_str(), plat::kAccessWrite, plat::kShareRead, c, 0);
    ASSERT_NE(f, nullptr) << name;
    plat::FileClose(f);
    EXPECT_EQ(ModeOf(drive_.Real(name)), 0640u) << name;
  }
  ASSERT_TRUE(plat::FileReplaceAtomic("/d/replaced", "x", 1));
  EXPECT_EQ(ModeOf(drive_.Real("/d/replaced")), 0640u);
  ASSERT_TRUE(plat::FileCopy("/d/replaced", "/d/copy", true));
  EXPECT_EQ(ModeOf(drive_.Real("/d/copy")), 0640u);
  ASSERT_EQ(chmod(drive_.Real("/d/replaced").c_str(), 0444), 0);
  ASSERT_TRUE(plat::FileCopy("/d/replaced", "/d/readonly", true));
  EXPECT_EQ(ModeOf(drive_.Real("/d/readonly")), 0440u);  // the read-only attribute carries over

  // A file an installation already has keeps its mode through every open and rewrite.
  drive_.WriteFile("/d/old", "old");
  ASSERT_EQ(chmod(drive_.Real("/d/old").c_str(), 0604), 0);
  for (Creation c : {Creation::CreateAlways, Creation::OpenAlways, Creation::OpenExisting}) {
    File* f = plat::FileOpen("/d/old", plat::kAccessWrite, plat::kShareRead, c, 0);
    ASSERT_NE(f, nullptr);
    plat::FileClose(f);
  }
  ASSERT_TRUE(plat::FileReplaceAtomic("/d/old", "new", 3));
  EXPECT_EQ(ModeOf(drive_.Real("/d/old")), 0604u);
}

// A file an operator names for a writer that opens it by name (Qt's PDF writer): new, it is
// owner-and-group only before anything is written into it; existing, it keeps its mode and
// content; a link planted at the name, a folder or a FIFO is refused and its target untouched.
TEST_P(NewModesTest, FilesPreparedForAWriterByTheirLocalName) {
  ASSERT_TRUE(plat::CreateDir("/d"));
  const std::string novo = drive_.Real("/d/novo.pdf");  // a path of this machine, as a dialog gives it
  ASSERT_TRUE(plat::PrepareFileForWriter(novo.c_str()));
  EXPECT_EQ(ModeOf(novo), 0640u);
  EXPECT_EQ(std::filesystem::file_size(novo), 0u);

  drive_.WriteFile("/d/antigo.pdf", "antigo");
  ASSERT_EQ(chmod(drive_.Real("/d/antigo.pdf").c_str(), 0604), 0);
  ASSERT_TRUE(plat::PrepareFileForWriter(drive_.Real("/d/antigo.pdf").c_str()));
  EXPECT_EQ(ModeOf(drive_.Real("/d/antigo.pdf")), 0604u);
  EXPECT_EQ(drive_.ReadFile("/d/antigo.pdf"), "antigo");

  drive_.WriteFile("/d/alvo", "alvo");
  ASSERT_EQ(symlink(drive_.Real("/d/alvo").c_str(), drive_.Real("/d/link.pdf").c_str()), 0);
  ASSERT_EQ(symlink(drive_.Real("/d/nada").c_str(), drive_.Real("/d/solto.pdf").c_str()), 0);
  ASSERT_EQ(mkfifo(drive_.Real("/d/fila.pdf").c_str(), 0600), 0);
  for (const char* recusado : {"/d/link.pdf", "/d/solto.pdf", "/d/fila.pdf", "/d"}) {
    plat::SetLastError(0);
    EXPECT_FALSE(plat::PrepareFileForWriter(drive_.Real(recusado).c_str())) << recusado;
    EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied) << recusado;
  }
  EXPECT_EQ(drive_.ReadFile("/d/alvo"), "alvo");
  EXPECT_FALSE(drive_.Exists("/d/nada"));

  EXPECT_FALSE(plat::PrepareFileForWriter(drive_.Real("/sem/pasta.pdf").c_str()));
  EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);
}

// A copy is never wider than its source, than a new file, nor than the file it replaces,
// whatever the umask.
struct CopyCase {
  mode_t source;
  mode_t existing;  // 0: no file at the target
  mode_t umask;
  mode_t expected;
};

class CopyModeTest : public FilesTest, public ::testing::WithParamInterface<CopyCase> {
 protected:
  void SetUp() override { previous_ = umask(GetParam().umask); }
  void TearDown() override {
    umask(previous_);
    FilesTest::TearDown();
  }
  mode_t previous_ = 0;
};

TEST_P(CopyModeTest, CopyIsNoWiderThanSourceNewFileOrTarget) {
  const CopyCase c = GetParam();
  drive_.WriteFile("/d/source", "segredo");
  ASSERT_EQ(chmod(drive_.Real("/d/source").c_str(), c.source), 0);
  if (c.existing != 0) {
    drive_.WriteFile("/d/copy", "old content, longer than the new");
    ASSERT_EQ(chmod(drive_.Real("/d/copy").c_str(), c.existing), 0);
  }
  ASSERT_TRUE(plat::FileCopy("/d/source", "/d/copy", false));
  EXPECT_EQ(ModeOf(drive_.Real("/d/copy")), c.expected);
  EXPECT_EQ(drive_.ReadFile("/d/copy"), "segredo");
  EXPECT_EQ(ModeOf(drive_.Real("/d/source")), c.source);
}

std::string CopyName(const ::testing::TestParamInfo<CopyCase>& i) {
  char name[48];
  std::snprintf(name, sizeof name, "Source%03oTarget%03oUmask%03o", static_cast<unsigned>(i.param.source),
                static_cast<unsigned>(i.param.existing), static_cast<unsigned>(i.param.umask));
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modes, CopyModeTest,
                         ::testing::Values(
                             // A new copy: the source's mode masked by a new file's.
                             CopyCase{0600, 0, 0, 0600}, CopyCase{0600, 0, 077, 0600},
                             CopyCase{0400, 0, 022, 0400}, CopyCase{0604, 0, 0, 0600},
                             CopyCase{0640, 0, 077, 0640}, CopyCase{0644, 0, 0, 0640},
                             CopyCase{0666, 0, 022, 0640}, CopyCase{0444, 0, 0, 0440},
                             // Onto an existing file: never wider than it was either.
                             CopyCase{0640, 0600, 0, 0600}, CopyCase{0600, 0640, 0, 0600},
                             CopyCase{0644, 0644, 022, 0640}, CopyCase{0664, 0660, 0, 0640},
                             CopyCase{0444, 0600, 0, 0400}, CopyCase{0640, 0604, 077, 0600}),
                         CopyName);

// A link another account puts at a name this layer sets or carries a mode through passes no
// mode on to what it names, nor takes one from it.
TEST_F(FilesTest, ModesAreNeverSetOrTakenThroughALink) {
  drive_.WriteFile("/fora/alheio", "de outra conta");
  const std::string alheio = drive_.Real("/fora/alheio");
  ASSERT_EQ(chmod(alheio.c_str(), 0666), 0);
  ASSERT_TRUE(plat::CreateDir("/d"));
  ASSERT_EQ(symlink(alheio.c_str(), drive_.Real("/d/attr").c_str()), 0);
  ASSERT_EQ(symlink(alheio.c_str(), drive_.Real("/d/replaced").c_str()), 0);

  // The rename replaces the link itself; the new file gets a new file's mode.
  ASSERT_TRUE(plat::FileReplaceAtomic("/d/replaced", "novo", 4));
  struct stat st;
  ASSERT_EQ(lstat(drive_.Real("/d/replaced").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(drive_.ReadFile("/d/replaced"), "novo");
  EXPECT_EQ(ModeOf(alheio), 0666u);
  EXPECT_EQ(drive_.ReadFile("/fora/alheio"), "de outra conta");

  EXPECT_TRUE(plat::SetFileAttributes("/d/attr", plat::kAttrReadOnly));
  EXPECT_EQ(ModeOf(alheio), 0666u);
}

// Another account that may write into the parent swaps a new folder between its making and its
// mode being set: the mode goes on nothing but the folder made, and the call fails cleanly.
enum class Swap { LinkToFile, LinkToFolder, OtherFolder };
struct SwapCase {
  Swap swap;
  bool parents;  // through CreateParentFolders, else CreateDir
};

class NewFolderSwapTest : public FilesTest, public ::testing::WithParamInterface<SwapCase> {
 protected:
  void TearDown() override {
    plat::SetNewFolderHook(nullptr);
    FilesTest::TearDown();
  }
  static inline Swap swap_;
  static inline std::string target_;  // real path of what the swap puts at the name
  static void SwapIt(const char* resolved) {
    plat::SetNewFolderHook(nullptr);  // the first folder made only
    ASSERT_EQ(rename(resolved, (std::string(resolved) + ".moved").c_str()), 0);
    if (swap_ == Swap::OtherFolder) {
      ASSERT_EQ(rename(target_.c_str(), resolved), 0);
    } else {
      ASSERT_EQ(symlink(target_.c_str(), resolved), 0);
    }
  }
};

TEST_P(NewFolderSwapTest, ModeGoesOnlyOnTheFolderMade) {
  const SwapCase c = GetParam();
  ASSERT_TRUE(plat::CreateDir("/d"));
  swap_ = c.swap;
  mode_t mode = 0700;
  if (c.swap == Swap::LinkToFile) {
    drive_.WriteFile("/segredo", "root only");
    mode = 0600;
  } else {
    ASSERT_TRUE(plat::CreateDir("/pasta"));
  }
  target_ = drive_.Real(c.swap == Swap::LinkToFile ? "/segredo" : "/pasta");
  ASSERT_EQ(chmod(target_.c_str(), mode), 0);
  // Where the other folder ends up after the swap.
  const std::string named = drive_.Real(c.parents ? "/d/p" : "/d/new");
  const std::string after = c.swap == Swap::OtherFolder ? named : target_;

  plat::SetNewFolderHook(&SwapIt);
  plat::SetLastError(0);
  const bool made = c.parents ? plat::CreateParentFolders(drive_.Real("/d/p/q/socket")) : plat::CreateDir("/d/new");
  EXPECT_FALSE(made);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  EXPECT_EQ(ModeOf(after), mode);
  EXPECT_FALSE(std::filesystem::exists(named + "/q"));  // nothing made through the swapped name
  if (c.swap == Swap::LinkToFile) {
    EXPECT_EQ(drive_.ReadFile("/segredo"), "root only");
  }
}

std::string SwapName(const ::testing::TestParamInfo<SwapCase>& i) {
  const char* names[] = {"LinkToFile", "LinkToFolder", "OtherFolder"};
  return std::string(names[static_cast<int>(i.param.swap)]) + (i.param.parents ? "Parents" : "CreateDir");
}

INSTANTIATE_TEST_SUITE_P(Swaps, NewFolderSwapTest,
                         ::testing::Values(SwapCase{Swap::LinkToFile, false}, SwapCase{Swap::LinkToFile, true},
                                           SwapCase{Swap::LinkToFolder, false}, SwapCase{Swap::LinkToFolder, true},
                                           SwapCase{Swap::OtherFolder, false}, SwapCase{Swap::OtherFolder, true}),
                         SwapName);

// ---- copies that fail ----

// Every name in a real folder, sorted.
std::vector<std::string> Names(const std::string& real) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(real)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t InodeOf(const std::string& real) {
  struct stat st;
  return stat(real.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A copy the disk cannot take whole (here a file size limit: 64 KiB for 200 kB) leaves the
// target as it was, byte for byte, whether it is replaced (a file of its own), written in place
// (a file with another link, which must keep seeing it) or new (nothing is left at the name);
// no temporary stays behind. With room, the copy is whole, and the other link sees it too.
TEST_F(FilesTest, CopyThatCannotFinishLeavesTheTargetAsItWas) {
  enum class Target { Own, Linked, Absent };
  for (Target kind : {Target::Own, Target::Linked, Target::Absent}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::filesystem::remove_all(drive_.Real("/d"));
    const std::string fonte(200 * 1024, 'n');
    drive_.WriteFile("/d/source", fonte);
    const std::string target = drive_.Real("/d/target");
    if (kind != Target::Absent) drive_.WriteFile("/d/target", "0123456789");
    if (kind == Target::Linked) {
      ASSERT_EQ(link(target.c_str(), drive_.Real("/d/other").c_str()), 0);
    }
    const std::vector<std::string> before = Names(drive_.Real("/d"));
    {
      zorev::testing::FileSizeLimit limit(64 * 1024);
      EXPECT_FALSE(plat::FileCopy("/d/source", "/d/target", false));
    }
    EXPECT_EQ(Names(drive_.Real("/d")), before);
    if (kind != Target::Absent) {
      EXPECT_EQ(drive_.ReadFile("/d/target"), "0123456789");
    }
    if (kind == Target::Linked) {
      EXPECT_EQ(drive_.ReadFile("/d/other"), "0123456789");
    }

    const ino_t inode = InodeOf(target);
    ASSERT_TRUE(plat::FileCopy("/d/source", "/d/target", false));
    std::vector<std::string> after = before;
    if (kind == Target::Absent) after.push_back("target");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Names(drive_.Real("/d")), after);
    EXPECT_EQ(drive_.ReadFile("/d/target"), fonte);
    if (kind == Target::Linked) {
      EXPECT_EQ(drive_.ReadFile("/d/other"), fonte);
      EXPECT_EQ(InodeOf(target), inode);
    }
  }
}

// The same on a disk that is really full: a file system of 64 KiB, mounted for this test in a
// mount namespace of its own (root only; skipped where mounting is not allowed). The checks run
// in the child that sees the mount; its exit status says what it found.
TEST_F(FilesTest, CopyOntoAFullDiskLeavesTheTargetAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  enum Found { kAsItWas = 0, kCopied = 1, kChanged = 2, kLeftOver = 3, kCannotMount = 77 };
  drive_.WriteFile("/d/source", std::string(200 * 1024, 'n'));
  std::filesystem::create_directories(drive_.Real("/cheio"));
  const std::string folder = drive_.Real("/cheio");
  for (const char* kind : {"own", "linked", "absent"}) {
    SCOPED_TRACE(kind);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        _exit(kCannotMount);
      }
      const std::string k(kind);
      if (k != "absent") drive_.WriteFile("/cheio/target", "0123456789");
      if (k == "linked" && link((folder + "/target").c_str(), (folder + "/other").c_str()) != 0) _exit(kChanged);
      const std::vector<std::string> before = Names(folder);
      if (plat::FileCopy("/d/source", "/cheio/target", false)) _exit(kCopied);
      const std::string old = k == "absent" ? "" : "0123456789";
      if (drive_.ReadFile("/cheio/target") != old || (k == "linked" && drive_.ReadFile("/cheio/other") != old)) {
        _exit(kChanged);
      }
      _exit(Names(folder) == before ? kAsItWas : kLeftOver);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no file system may be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), kAsItWas);
  }
}

// As another account (uid 1000, group 1000), onto a file of uid 1001 that group 1000 may
// write (0660): the copy goes into that file in place, which stays uid 1001's, with its own
// mode where it cannot be narrowed, as long as that lets no one read the copy who could not
// read the source; a source only its owner may read is refused, the file as it was. Whether
// or not the folder takes new files of this account. Needs root to be two accounts.
TEST_F(FilesTest, CopyOntoAnotherAccountsFileKeepsItTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  constexpr uid_t kSelf = 1000, kOther = 1001;
  constexpr gid_t kGroup = 1000;
  constexpr int kUnreachable = 253;  // the folders above the drive are closed to that account
  ASSERT_EQ(chmod(drive_.root().c_str(), 0755), 0);
  const std::string folder = drive_.Real("/d");
  const std::string target = drive_.Real("/d/kap.ini");
  for (mode_t folderMode : {mode_t{0770}, mode_t{0750}}) {
    for (mode_t sourceMode : {mode_t{0640}, mode_t{0600}}) {
      SCOPED_TRACE(std::to_string(folderMode) + " " + std::to_string(sourceMode));
      std::filesystem::remove_all(folder);
      drive_.WriteFile("/d/kap.ini", "[antigo]");
      drive_.WriteFile("/fonte/kap.ini", "[novo conteudo]");
      ASSERT_EQ(chmod(drive_.Real("/fonte").c_str(), 0755), 0);
      const std::string source = drive_.Real("/fonte/kap.ini");
      ASSERT_EQ(chown(source.c_str(), kSelf, kGroup), 0);
      ASSERT_EQ(chmod(source.c_str(), sourceMode), 0);
      ASSERT_EQ(chown(target.c_str(), kOther, kGroup), 0);
      ASSERT_EQ(chmod(target.c_str(), 0660), 0);
      ASSERT_EQ(chown(folder.c_str(), kOther, kGroup), 0);
      ASSERT_EQ(chmod(folder.c_str(), folderMode), 0);
      const ino_t inode = InodeOf(target);

      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kSelf) != 0) _exit(255);
        if (access(drive_.root().c_str(), X_OK) != 0) _exit(kUnreachable);
        const bool ok = plat::FileCopy("/fonte/kap.ini", "/d/kap.ini", false);
        _exit(ok ? 0 : static_cast<int>(std::min<uint32_t>(plat::GetLastError(), 254)));
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == kUnreachable) GTEST_SKIP() << "the other account cannot reach " << drive_.root();
      const bool readable = sourceMode == 0640;
      EXPECT_EQ(WEXITSTATUS(status), readable ? 0 : static_cast<int>(plat::kErrAccessDenied));
      EXPECT_EQ(drive_.ReadFile("/d/kap.ini"), readable ? "[novo conteudo]" : "[antigo]");
      struct stat st;
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_ino, inode);
      EXPECT_EQ(st.st_uid, kOther);
      EXPECT_EQ(st.st_gid, kGroup);
      EXPECT_EQ(st.st_mode & 07777, 0660u);
      EXPECT_EQ(Names(folder), (std::vector<std::string>{"kap.ini"}));
    }
  }
}

// Where the file system refuses a mode change on what this layer has just made, because it
// keeps no modes, the folder or copy is made all the same and the notice hears of it once; a
// refusal for any other reason fails the call, says so each time, and leaves nothing made and
// the target of a copy as it was.
class ModeRefusedTest : public FilesTest {
 protected:
  void SetUp() override { plat::SetModeNotice(&Heard); }
  void TearDown() override {
    plat::SetModeNotice(nullptr);
    plat::FailNextModeChanges(0, 0);
    FilesTest::TearDown();
  }
  struct Notice {
    std::string path;
    int err;
    bool failed;
  };
  static inline std::vector<Notice> heard_;
  static void Heard(const char* resolved, int err, bool failed) { heard_.push_back({resolved, err, failed}); }
};

TEST_F(ModeRefusedTest, FoldersCopiesAndReplacementsGoOnWhereModesAreNotKept) {
  drive_.WriteFile("/d/source", "novo");
  const struct {
    const char* what;
    std::function<bool()> make;
    const char* made;  // the folder or copy the call makes
  } calls[] = {
      {"CreateDir", [] { return plat::CreateDir("/d/new"); }, "/d/new"},
      {"CreateParentFolders", [this] { return plat::CreateParentFolders(drive_.Real("/d/p/q/socket")); }, "/d/p"},
      {"FileCopy new", [] { return plat::FileCopy("/d/source", "/d/copy", true); }, "/d/copy"},
      {"FileCopy over", [] { return plat::FileCopy("/d/source", "/d/own", false); }, "/d/own"},
      {"FileReplaceLocked", [] { return plat::FileReplaceLocked("/d/own", "novo", 4); }, "/d/own"},
  };
  for (const auto& c : calls) {
    const bool copy = std::string(c.what).rfind("File", 0) == 0;  // a file written, not a folder
    for (int err : {EPERM, EOPNOTSUPP, EIO, EROFS}) {
      SCOPED_TRACE(std::string(c.what) + " errno " + std::to_string(err));
      const bool notKept = err == EPERM || err == EOPNOTSUPP;
      for (const char* gone : {"/d/new", "/d/p", "/d/copy", "/d/again"}) std::filesystem::remove_all(drive_.Real(gone));
      drive_.WriteFile("/d/own", "antigo");
      heard_.clear();
      plat::FailNextModeChanges(3, err);
      plat::SetLastError(0);
      const bool made = c.make();
      EXPECT_EQ(made, notKept);
      ASSERT_FALSE(heard_.empty());
      EXPECT_EQ(heard_[0].err, err);
      EXPECT_NE(heard_[0].path.find(c.made), std::string::npos) << heard_[0].path;
      if (notKept) {
        EXPECT_FALSE(heard_[0].failed);
        if (copy) {
          EXPECT_EQ(drive_.ReadFile(c.made), "novo");
        } else {
          EXPECT_TRUE(std::filesystem::is_directory(drive_.Real(c.made)));
        }
        // Told once in the run: another refusal says nothing.
        EXPECT_TRUE(plat::CreateDir("/d/again"));
        EXPECT_EQ(heard_.size(), 1u);
      } else {
        EXPECT_TRUE(heard_[0].failed);
        EXPECT_EQ(heard_.size(), 1u);
        EXPECT_EQ(plat::GetLastError(), plat::WinErrorFromErrno(err));
        EXPECT_EQ(drive_.ReadFile("/d/own"), "antigo");
        if (copy) {
          EXPECT_FALSE(drive_.Exists("/d/copy"));
        }
      }
      std::vector<std::string> left = Names(drive_.Real("/d"));
      std::erase_if(left, [](const std::string& n) { return n == "again" || n == "new" || n == "p" || n == "copy"; });
      EXPECT_EQ(left, (std::vector<std::string>{"own", "source"}));  // no temporary stays
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewModesTest, ::testing::Values(mode_t{0}, mode_t{022}, mode_t{077}),
                         [](const ::testing::TestParamInfo<mode_t>& i) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Umask%03o", static_cast<unsigned>(i.param));
                           return std::string(name);
                         });

}  // namespace
