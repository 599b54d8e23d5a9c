/*
 * Tests the file layer on the fixture drive: opening with a flag word and optional attributes,
 * share conflicts between handles, line reads, seeking, sizes and truncation, byte-range locks,
 * renames, stat and several small helper routines. KS_FileOpen fills the handle pointer only on
 * success. Handles are then used through their address and closed by KS_FileClose. Most tests are
 * tables whose rows run in order on shared drive state, so later rows may rely on files earlier
 * rows created or removed.
 */
#include "basico/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

class FilesTest : public zorev::testing::DriveTest {
 protected:
  // Opens a system path or fails the test.
  KS_File* Open(const char* path, uint32_t flags, KS_FileAttr** attr = nullptr) {
    // A failed open is recorded but returns null and lets the test go on; ReadLineTable guards
    // that null with ASSERT_NE.
    KS_File* f = nullptr;
    EXPECT_EQ(KS_FileOpen(&f, path, flags, attr), KS_OK) << path;
    return f;
  }
};

struct OpenCase {
  const char* name;
  uint32_t flags;
  bool exists;         // the file holds "old" before the open
  KS_ErrorCode rc;
  const char* after;   // content afterwards; null: the file must not exist
  // Whether a one-byte append after a successful open must succeed.
  bool writable;
};

TEST_F(FilesTest, OpenFlagWordTable) {
  // Rows that lack one of the bit groups the accepted rows combine, or carry a bit none of them
  // use, are refused with KS_EINVAL and create no file.
  const OpenCase cases[] = {
      {"read existing", 0x2A, true, KS_OK, "old", false},
      {"read missing", 0x2A, false, KS_ENOENT, nullptr, false},
      {"new on existing", 0x0C, true, KS_EEXIST, "old", false},
      {"new on missing", 0x0C, false, KS_OK, "", true},
      {"new read-write", 0x0E, false, KS_OK, "", true},
      {"always truncates", 0x1E, true, KS_OK, "", true},
      {"existing write", 0x2C, true, KS_OK, "old", true},
      {"existing read-write on missing", 0x2E, false, KS_ENOENT, nullptr, false},
      {"open or create, missing", 0x3C, false, KS_OK, "", true},
      {"open or create keeps content", 0x3E, true, KS_OK, "old", true},
      {"no access bits", 0x30, false, KS_EINVAL, nullptr, false},
      {"nothing at all", 0x00, false, KS_EINVAL, nullptr, false},
      {"unknown bit only", 0x40, false, KS_EINVAL, nullptr, false},
      {"no creation bits", 0x06, false, KS_EINVAL, nullptr, false},
      {"creation 0x10", 0x16, false, KS_EINVAL, nullptr, false},
      {"stray low bit", 0x3F, false, KS_EINVAL, nullptr, false},
      {"stray high bit", 0x13E, false, KS_EINVAL, nullptr, false},
  };
  int n = 0;
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own file so that rows cannot see each other's results.
    std::string path = "/zorev/open/f" + std::to_string(n++) + ".dat";
    if (c.exists) drive_.WriteFile(path, "old");
    else drive_.WriteFile("/zorev/open/.keep", "");

    std::string expect = c.after ? c.after : "";
    auto* sentinel = reinterpret_cast<KS_File*>(0x1);
    KS_File* f = sentinel;
    ASSERT_EQ(KS_FileOpen(&f, path.c_str(), c.flags, nullptr), c.rc);
    if (c.rc != KS_OK) {
      EXPECT_EQ(f, sentinel);  // not written on failure
    } else {
      // Append one byte: it lands only where the word grants write access.
      uint32_t count = 0;
      // Origin 2 goes to the end, so the byte is appended after any old content, as the expected
      // "old" plus Z shows.
      ASSERT_EQ(KS_FileSeek(&f, nullptr, 0, 2), KS_OK);
      // A write on a handle without write access fails; the flag records that instead of
      // asserting, so the row's writable value decides the outcome.
      bool wrote = KS_FileWrite(&f, &count, "Z", 1) == KS_OK;
      EXPECT_EQ(wrote, c.writable);
      EXPECT_EQ(KS_FileClose(&f), KS_OK);
      if (wrote) expect += "Z";
    }
    if (c.after) {
      EXPECT_EQ(drive_.ReadFile(path), expect);
    } else {
      EXPECT_FALSE(drive_.Exists(path));
    }
  }
}

TEST_F(FilesTest, ShareCodesAndSharingViolation) {
  drive_.WriteFile("/zorev/share.dat", "x");
  // The first open reads and writes under the share code; then a plain reader and a plain
  // reader-writer (sharing all) try while it is held. A share code that lets readers in
  // but denies writers refuses only the second.
  struct {
    uint32_t share;
    KS_ErrorCode open;
    KS_ErrorCode reader;
    KS_ErrorCode readerWriter;
  } const cases[] = {
      {0, KS_OK, KS_OK, KS_OK},             {8, KS_OK, KS_OK, KS_OK},
      {2, KS_OK, KS_EACCES, KS_EACCES},     {4, KS_OK, KS_OK, KS_EACCES},
      {6, KS_OK, KS_EACCES, KS_EACCES},     {3, KS_EINVAL, KS_OK, KS_OK},
      {1, KS_EINVAL, KS_OK, KS_OK},         {9, KS_EINVAL, KS_OK, KS_OK},
  };
  // The hint and write-through option are set the same way in every row, so only the share code
  // differs between rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    KS_FileAttr* attr = nullptr;
    ASSERT_EQ(KS_FileAttrCreate(&attr), KS_OK);
    KS_FileAttrSetShare(&attr, c.share);
    KS_FileAttrSetAccessHint(&attr, KS_HINT_SEQUENTIAL);
    KS_FileAttrSetOptions(&attr, KS_OPT_WRITE_THROUGH);
    KS_File* first = nullptr;
    // Share codes 1, 3 and 9 make the first open fail with KS_EINVAL and leave first null, so the
    // later opens meet no holder and succeed.
    EXPECT_EQ(KS_FileOpen(&first, "/zorev/share.dat", 0x2E, &attr), c.open);
    const struct {
      uint32_t flags;
      KS_ErrorCode want;
    } seconds[] = {{0x2A, c.reader}, {0x2E, c.readerWriter}};
    for (const auto& second : seconds) {
      KS_File* other = nullptr;
      KS_ErrorCode rc = KS_FileOpen(&other, "/zorev/share.dat", second.flags, nullptr);
      EXPECT_EQ(rc, second.want) << "flags " << second.flags;
      if (rc == KS_OK) KS_FileClose(&other);
    }
    if (first) KS_FileClose(&first);
    EXPECT_EQ(KS_FileAttrDestroy(&attr), KS_OK);
    // Destroy resets the caller's pointer as well as freeing the attributes.
    EXPECT_EQ(attr, nullptr);
  }
}

struct ReadLineCase {
  const char* name;
  std::string content;
  // Buffer size passed to ReadLine, room for the terminating NUL included.
  uint32_t size;
  std::vector<std::string> lines;  // raw bytes of each line, line end included
};

// A line ends at LF, at a lone CR, or at a run of CRs followed by LF taken as one ending; LF then
// CR makes the CR a line of its own. A longer line comes back in pieces of size-1 bytes, each
// NUL-terminated: size 5 splits abcdefghij\n into abcd, efgh and ij\n.
TEST_F(FilesTest, ReadLineTable) {
  const ReadLineCase cases[] = {
      {"CR LF", "ab\r\ncd", 64, {"ab\r\n", "cd"}},
      {"lone CR", "a\rb", 64, {"a\r", "b"}},
      {"CR CR LF is one end", "x\r\r\ny", 64, {"x\r\r\n", "y"}},
      {"LF then CR", "x\n\ry", 64, {"x\n", "\r", "y"}},
      {"empty lines", "\n\nz\n", 64, {"\n", "\n", "z\n"}},
      {"long line in pieces", "abcdefghij\nk", 5, {"abcd", "efgh", "ij\n", "k"}},
      {"line end exactly fills", "abc\n", 5, {"abc\n"}},
      {"smallest buffer", "ab\n", 2, {"a", "b", "\n"}},
      {"NUL does not hide the line end", std::string("a\0b\nc", 5), 64, {std::string("a\0b\n", 4), "c"}},
  };
  for (const ReadLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.WriteFile("/zorev/lines.txt", c.content);
    KS_File* f = Open("/zorev/lines.txt", 0x2A);
    ASSERT_NE(f, nullptr);
    // Prefilled with Q so that a missing NUL or a stray byte shows up.
    std::vector<char> buf(c.size, 'Q');
    int64_t consumed = 0;
    for (const std::string& line : c.lines) {
      ASSERT_EQ(KS_FileReadLine(&f, buf.data(), c.size), KS_OK);
      // Comparing by the expected length, then checking the NUL right after it, still works when
      // the line holds an embedded NUL.
      EXPECT_EQ(std::string(buf.data(), line.size()), line);
      EXPECT_EQ(buf[line.size()], '\0');
      consumed += static_cast<int64_t>(line.size());
      int64_t pos = -1;
      // The position advances by exactly the bytes returned, line end included, so nothing is read
      // ahead and lost.
      ASSERT_EQ(KS_FileTell(&f, &pos), KS_OK);
      EXPECT_EQ(pos, consumed);
    }
    std::fill(buf.begin(), buf.end(), 'Q');
    // At end of file the call gives KS_FINISHED and still leaves an empty string.
    EXPECT_EQ(KS_FileReadLine(&f, buf.data(), c.size), KS_FINISHED);
    EXPECT_EQ(buf[0], '\0');
    KS_FileClose(&f);
  }
}

TEST_F(FilesTest, ReadLineRefusesBuffersWithoutRoom) {
  drive_.WriteFile("/zorev/lines.txt", "abc\n");
  KS_File* f = Open("/zorev/lines.txt", 0x2A);
  char buf[4] = {'Q', 'Q', 'Q', 'Q'};
  // Size 0 touches nothing; size 1 has room only for the NUL, which is written before the refusal;
  // a null buffer is refused too.
  EXPECT_EQ(KS_FileReadLine(&f, buf, 0), KS_EINVAL);
  EXPECT_EQ(buf[0], 'Q');
  EXPECT_EQ(KS_FileReadLine(&f, buf, 1), KS_EINVAL);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(KS_FileReadLine(&f, nullptr, 4), KS_EINVAL);
  // Nothing was consumed.
  ASSERT_EQ(KS_FileReadLine(&f, buf, 4), KS_OK);
  EXPECT_STREQ(buf, "abc");
  KS_FileClose(&f);
}

TEST_F(FilesTest, SeekSizeAndTruncate) {
  ASSERT_EQ(KS_MkDir("/zorev", 0), KS_OK);
  // The flag word the open table shows creating or truncating with write access.
  KS_File* f = Open("/zorev/size.dat", 0x1E);
  uint32_t count = 0;
  ASSERT_EQ(KS_FileWrite(&f, &count, "0123456789", 10), KS_OK);
  EXPECT_EQ(count, 10u);

  int64_t pos = -1;
  ASSERT_EQ(KS_FileSeek(&f, &pos, 3, 0), KS_OK);
  EXPECT_EQ(pos, 3);
  int64_t size = -1;
  ASSERT_EQ(KS_FileGetSize(&f, &size), KS_OK);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(KS_FileTell(&f, &pos), KS_OK);
  EXPECT_EQ(pos, 3);  // the size query moved nothing

  EXPECT_NE(KS_FileSeek(&f, &pos, 0, 3), KS_OK);   // unknown origin
  EXPECT_NE(KS_FileSeek(&f, &pos, -20, 1), KS_OK); // before the start
  ASSERT_EQ(KS_FileTell(&f, &pos), KS_OK);
  // Both refused seeks left the position at 3.
  EXPECT_EQ(pos, 3);

  EXPECT_EQ(KS_FileTruncate(&f, -1), KS_EINVAL);
  // Truncation leaves the position at the new length: it was 3 and becomes 4.
  ASSERT_EQ(KS_FileTruncate(&f, 4), KS_OK);
  ASSERT_EQ(KS_FileTell(&f, &pos), KS_OK);
  EXPECT_EQ(pos, 4);
  ASSERT_EQ(KS_FileTruncate(&f, 6), KS_OK);  // extends with zeros
  // Flushed before seeking back so the reread sees the cut and the extension.
  ASSERT_EQ(KS_FileFlush(&f), KS_OK);
  ASSERT_EQ(KS_FileSeek(&f, nullptr, 0, 0), KS_OK);
  char buf[16] = {};
  ASSERT_EQ(KS_FileRead(&f, &count, buf, sizeof buf), KS_OK);
  // 0123 survives the cut to 4, and the extension to 6 adds two zero bytes.
  EXPECT_EQ(std::string(buf, count), std::string("0123\0\0", 6));
  ASSERT_EQ(KS_FileRead(&f, &count, buf, sizeof buf), KS_OK);
  EXPECT_EQ(count, 0u);  // end of file
  KS_FileClose(&f);

  // A cut that the handle may not make is reported, not hidden behind the seek after it.
  KS_File* ro = Open("/zorev/size.dat", 0x2A);
  EXPECT_NE(KS_FileTruncate(&ro, 2), KS_OK);
  KS_FileClose(&ro);
  // The refused cut on the read-only handle left all six bytes.
  EXPECT_EQ(drive_.ReadFile("/zorev/size.dat").size(), 6u);

  KS_File* none = nullptr;
  EXPECT_EQ(KS_FileGetSize(&none, &size), KS_EINVAL);
  EXPECT_EQ(KS_FileClose(&none), KS_EINVAL);
}

// Ranges are an offset and a length, so 10,5 covers bytes 10 to 14. A request from the other
// handle that shares any byte with a held range is refused, while a range right next to it is
// free.
TEST_F(FilesTest, LocksBetweenTwoHandles) {
  drive_.WriteFile("/zorev/lock.dat", std::string(64, 'x'));
  KS_File* a = Open("/zorev/lock.dat", 0x2E);
  KS_File* b = Open("/zorev/lock.dat", 0x2E);
  ASSERT_TRUE(a && b);

  // A negative offset or length is refused before any lock is tried.
  EXPECT_EQ(KS_FileLock(&a, -1, 4), KS_EINVAL);
  EXPECT_EQ(KS_FileLock(&a, 0, -4), KS_EINVAL);
  EXPECT_EQ(KS_FileUnlock(&a, -1, 4), KS_EINVAL);

  ASSERT_EQ(KS_FileLock(&a, 10, 5), KS_OK);
  EXPECT_EQ(KS_FileLock(&b, 12, 1), KS_EACCES);
  EXPECT_EQ(KS_FileLock(&b, 14, 10), KS_EACCES);
  EXPECT_EQ(KS_FileLock(&b, 0, 10), KS_OK);  // the neighbouring range is free
  // The first locker is also blocked where the other handle holds bytes 0 to 9.
  EXPECT_EQ(KS_FileLock(&a, 5, 1), KS_EACCES);
  ASSERT_EQ(KS_FileUnlock(&b, 0, 10), KS_OK);

  ASSERT_EQ(KS_FileUnlock(&a, 10, 5), KS_OK);
  ASSERT_EQ(KS_FileLock(&b, 12, 1), KS_OK);
  ASSERT_EQ(KS_FileClose(&b), KS_OK);  // closing releases the lock
  EXPECT_EQ(KS_FileLock(&a, 10, 5), KS_OK);
  KS_FileClose(&a);
}

TEST_F(FilesTest, RenameNeverReplaces) {
  drive_.WriteFile("/zorev/a.txt", "A");
  drive_.WriteFile("/zorev/b.txt", "B");
  // An existing target is left alone and so is the source; KS_EEXIST is returned instead.
  EXPECT_EQ(KS_Rename("/zorev/a.txt", "/zorev/b.txt"), KS_EEXIST);
  EXPECT_EQ(drive_.ReadFile("/zorev/a.txt"), "A");
  EXPECT_EQ(drive_.ReadFile("/zorev/b.txt"), "B");
  // A backslash source path names the same file as its slash form.
  EXPECT_EQ(KS_Rename("\\zorev\\a.txt", "/zorev/c.txt"), KS_OK);
  EXPECT_EQ(drive_.ReadFile("/zorev/c.txt"), "A");
  EXPECT_FALSE(drive_.Exists("/zorev/a.txt"));
  EXPECT_EQ(KS_Rename("/zorev/missing.txt", "/zorev/d.txt"), KS_ENOENT);
  EXPECT_EQ(KS_FileDelete("/zorev/c.txt"), KS_OK);
  // A second delete of the same path finds nothing and gives KS_ENOENT.
  EXPECT_EQ(KS_FileDelete("/zorev/c.txt"), KS_ENOENT);
}

TEST_F(FilesTest, StatReportsSizesPastFourGiB) {
  const int64_t big = (int64_t{4} << 30) + 3;  // past what 32 bits hold
  ASSERT_EQ(KS_MkDir("/zorev/big", 1), KS_OK);
  KS_File* f = Open("/zorev/big/sparse.dat", 0x1E);
  // Truncating the new file upward sets its length to 4 GiB plus 3 without writing the bytes.
  ASSERT_EQ(KS_FileTruncate(&f, big), KS_OK);
  KS_FileClose(&f);

  KS_FileInfo info{};
  info.valid = KS_FINFO_NAME;  // cleared by KS_FINFO_CLEAR
  // KS_FINFO_CLEAR drops the earlier valid bits, so valid ends up exactly the 0x1F asked for.
  ASSERT_EQ(KS_Stat(&info, "/zorev/big/sparse.dat", KS_FINFO_CLEAR | 0x1F), KS_OK);
  EXPECT_EQ(info.size, static_cast<uint64_t>(big));
  EXPECT_EQ(info.type, KS_FTYPE_FILE);
  EXPECT_EQ(info.valid, 0x1Fu);
  std::tm now{};
  ASSERT_TRUE(plat::LocalTm(plat::TimeNow(), &now));
  EXPECT_EQ(info.modified.ano, now.tm_year + 1900);  // local time, weekday from Sunday = 1
  EXPECT_GE(info.modified.diaSemana, 1);
  EXPECT_LE(info.modified.diaSemana, 7);

  uint64_t size = 0;
  EXPECT_EQ(KS_GetFileSize("/zorev/big/sparse.dat", &size), KS_OK);
  EXPECT_EQ(size, static_cast<uint64_t>(big));
  // The low 32 bits of 4 GiB plus 3 are 3.
  EXPECT_EQ(KS_GetFileSizeLow("/zorev/big/sparse.dat"), 3u);
}

// Stat accepts mixed, repeated and trailing separators, case differences and a drive prefix. The
// root may be written as /, a double backslash or C: with a backslash. A file used as a directory
// in the path gives KS_ENOTDIR.
TEST_F(FilesTest, StatPathsAndTypes) {
  drive_.WriteFile("/zorev/dir/f.txt", "abc");
  struct {
    const char* path;
    KS_ErrorCode rc;
    uint32_t type;
  } const cases[] = {
      {"/zorev/dir", KS_OK, KS_FTYPE_DIR},
      {"/zorev/dir///", KS_OK, KS_FTYPE_DIR},
      {"\\zorev\\dir\\", KS_OK, KS_FTYPE_DIR},
      {"C:\\zorev\\DIR\\F.TXT", KS_OK, KS_FTYPE_FILE},
      {"/", KS_OK, KS_FTYPE_DIR},
      {"\\\\", KS_OK, KS_FTYPE_DIR},
      {"C:\\", KS_OK, KS_FTYPE_DIR},
      {"/zorev/dir/f.txt", KS_OK, KS_FTYPE_FILE},
      {"/zorev/missing", KS_ENOENT, 0},
      {"/zorev/dir/f.txt/x", KS_ENOTDIR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    KS_FileInfo info{};
    info.valid = KS_FINFO_NAME;  // kept without KS_FINFO_CLEAR
    ASSERT_EQ(KS_Stat(&info, c.path, KS_FINFO_TYPE), c.rc);
    if (c.rc == KS_OK) {
      EXPECT_EQ(info.type, c.type);
      // Without KS_FINFO_CLEAR the requested bit is added to what valid held before.
      EXPECT_EQ(info.valid, KS_FINFO_NAME | KS_FINFO_TYPE);
    }
  }
}

// Routines that the system itself does not call: one pass each over the main path.
TEST_F(FilesTest, SmallRoutinesTable) {
  drive_.WriteFile("/zorev/w/src.txt", "data");
  drive_.WriteFile("/zorev/w/old.txt", "old");
  // A leftover temporary name, which the probe step later shows removed.
  drive_.WriteFile("/zorev/w/~ks1F.TMP", "stale");
  struct Step {
    const char* name;
    std::function<long()> run;
    long expect;
  };
  // Steps run in order on the same files. KS_CopyFile's third argument replaces the target with 0,
  // refuses an existing target with 1 and removes the source with 2. Sums check two results at
  // once: the empty touched file gives 0 + 1, and the touched src.txt gives KS_OK + 4.
  const Step steps[] = {
      {"copy", [] { return (long)KS_CopyFile("/zorev/w/src.txt", "/zorev/w/copy.txt", 0); }, KS_OK},
      {"copy refuses target", [] { return (long)KS_CopyFile("/zorev/w/src.txt", "/zorev/w/old.txt", 1); }, KS_EEXIST},
      {"copy replaces", [] { return (long)KS_CopyFile("/zorev/w/src.txt", "/zorev/w/old.txt", 0); }, KS_OK},
      {"copy and delete", [] { return (long)KS_CopyFile("/zorev/w/copy.txt", "/zorev/w/moved.txt", 2); }, KS_OK},
      {"source gone", [] { return (long)KS_FileExists("/zorev/w/copy.txt"); }, 0},
      {"target there", [] { return (long)KS_PathExists("/zorev/W/MOVED.TXT"); }, 1},
      {"directory exists", [] { return (long)KS_FileExists("/zorev/w"); }, 1},
      {"touch creates", [] { return (long)KS_FileTouch("/zorev/w/touched"); }, KS_OK},
      {"touched exists", [] { return (long)KS_GetFileSizeLow("/zorev/w/touched") + KS_FileExists("/zorev/w/touched"); }, 1},
      {"touch keeps content", [] { return (long)KS_FileTouch("/zorev/w/src.txt") + KS_GetFileSizeLow("/zorev/w/src.txt"); }, 4},
      {"clear attributes", [] { return (long)KS_ClearFileAttributes("/zorev/w/src.txt"); }, KS_OK},
      {"force delete", [] { return (long)KS_ForceDelete("/zorev/w/src.txt"); }, KS_OK},
      {"force delete missing", [] { return (long)KS_ForceDelete("/zorev/w/src.txt"); }, KS_ENOENT},
      {"temp probe", [] { return (long)KS_TempNameProbe("/zorev/w"); }, 1},
      {"temp probe removed the name", [] { return (long)KS_FileExists("/zorev/w/~ks1F.TMP"); }, 0},
      {"size of missing", [] { uint64_t s = 9; return (long)KS_GetFileSize("/zorev/w/none", &s); }, KS_ENOENT},
      {"low size of missing", [] { return (long)KS_GetFileSizeLow("/zorev/w/none"); }, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.run(), s.expect) << s.name;
  }
  // old.txt was replaced by the copy, and moved.txt carries src's data through copy.txt.
  EXPECT_EQ(drive_.ReadFile("/zorev/w/old.txt"), "data");
  EXPECT_EQ(drive_.ReadFile("/zorev/w/moved.txt"), "data");
}

}  // namespace
