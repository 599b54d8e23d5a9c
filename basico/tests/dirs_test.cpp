/*
 * Exercises the directory stream and the directory-tree calls on a fixture drive seeded with five
 * log-like files, one text file and one subdirectory whose name also fits the log patterns. A
 * stream is opened on a path and may be given a match mode and pattern before its first read. It
 * is then read entry by entry until it reports KS_FINISHED, and closed, which nulls the handle.
 * The tables pin down which names each mode and pattern yield and in what order, which pattern
 * calls are refused, and how open, mkdir, rmdir and tree copy report missing paths, files in the
 * way and non-empty directories.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basico/files.h"
#include "platform/clock.h"
#include "tests/support/drive_fixture.h"

namespace {

class DirsTest : public zorev::testing::DriveTest {
 protected:
  // Mixed-case names and the one-, two- and three-digit numbers let the patterns probe case
  // folding and the single-character wildcard; writing inner makes log_ZZ.kap a directory.
  void SetUp() override {
    drive_.WriteFile("/zorev/logs/LOG_12.KAP", "hello");
    drive_.WriteFile("/zorev/logs/log_01.kap", "");
    drive_.WriteFile("/zorev/logs/log_123.kap", "");
    drive_.WriteFile("/zorev/logs/log_1.kap", "");
    drive_.WriteFile("/zorev/logs/other.txt", "");
    drive_.WriteFile("/zorev/logs/log_ZZ.kap/inner", "");  // a directory that matches
  }

  // Every name a stream with this mode and pattern returns, in order.
  std::vector<std::string> List(uint32_t mode, const char* pattern) {
    std::vector<std::string> names;
    KS_Dir* d = nullptr;
    EXPECT_EQ(KS_DirOpen(&d, "/zorev/logs"), KS_OK);
    // A failed open leaves d null; the helper then returns no names rather than calling the stream
    // routines on nothing.
    if (!d) return names;
    EXPECT_EQ(KS_DirSetPattern(&d, mode, pattern), KS_OK);
    KS_ErrorCode rc;
    // Reads until the first code other than KS_OK; each KS_OK leaves exactly one current entry,
    // whose name is fetched before the next read.
    while ((rc = KS_DirRead(&d)) == KS_OK) {
      KS_FileInfo info{};
      EXPECT_EQ(KS_DirEntryInfo(&d, &info, KS_FINFO_NAME), KS_OK);
      names.emplace_back(info.name);
    }
    EXPECT_EQ(rc, KS_FINISHED);
    EXPECT_EQ(KS_DirRead(&d), KS_FINISHED);  // and stays finished
    KS_FileInfo info{};
    // Once the stream has ended there is no current entry, so asking for its info gives KS_ENOENT.
    EXPECT_EQ(KS_DirEntryInfo(&d, &info, KS_FINFO_NAME), KS_ENOENT);
    EXPECT_EQ(KS_DirClose(&d), KS_OK);
    // Close takes the handle's address so that it can reset the caller's pointer.
    EXPECT_EQ(d, nullptr);
    return names;
  }
};

using Names = std::vector<std::string>;

// Expected lists are in returned order, which here is by name ignoring case, with . and .. first
// when no pattern is set: log_1.kap comes before LOG_12.KAP because '.' sorts below '2'. Mode 3
// folds case and mode 1 does not, as the LOG_12.KAP rows show; the directory log_ZZ.kap matches
// like a file; each ? takes exactly one character.
TEST_F(DirsTest, StreamsByModeAndPattern) {
  struct {
    uint32_t mode;
    const char* pattern;
    Names expect;
  } const cases[] = {
      {3, "log_??.kap", {"log_01.kap", "LOG_12.KAP", "log_ZZ.kap"}},
      {1, "log_??.kap", {"log_01.kap", "log_ZZ.kap"}},
      {1, "LOG_*", {"LOG_12.KAP"}},
      {3, "*.TXT", {"other.txt"}},
      {3, "log_?.kap", {"log_1.kap"}},
      {3, "*1*", {"log_01.kap", "log_1.kap", "LOG_12.KAP", "log_123.kap"}},
      {3, "nothing*", {}},
      {1, "", {}},
      {0, nullptr,
       {".", "..", "log_01.kap", "log_1.kap", "LOG_12.KAP", "log_123.kap", "log_ZZ.kap",
        "other.txt"}},
  };
  for (const auto& c : cases) {
    // Labels each failure with its mode and pattern, printing (null) for the unfiltered row.
    SCOPED_TRACE(std::to_string(c.mode) + " " + (c.pattern ? c.pattern : "(null)"));
    EXPECT_EQ(List(c.mode, c.pattern), c.expect);
  }
}

// Entry info describes only the entry that the last successful read landed on, and fills only the
// fields the mask asks for.
TEST_F(DirsTest, EntryInfoFromTheCurrentEntry) {
  KS_Dir* d = nullptr;
  // Backslashes and different case still open the /zorev/logs directory.
  ASSERT_EQ(KS_DirOpen(&d, "\\ZOREV\\Logs"), KS_OK);
  KS_FileInfo info{};
  EXPECT_EQ(KS_DirEntryInfo(&d, &info, 0x3F), KS_ENOENT);  // before the first read
  // With mode 3, log_1?.kap matches LOG_12.KAP alone: log_1.kap has no character for the ? and
  // log_123.kap has one too many.
  ASSERT_EQ(KS_DirSetPattern(&d, 3, "log_1?.kap"), KS_OK);

  ASSERT_EQ(KS_DirRead(&d), KS_OK);
  ASSERT_EQ(KS_DirEntryInfo(&d, &info, 0x3F), KS_OK);
  EXPECT_STREQ(info.name, "LOG_12.KAP");
  EXPECT_EQ(info.type, KS_FTYPE_FILE);
  // Five bytes, from the "hello" that SetUp wrote.
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.valid, 0x3Fu);
  // The fixture wrote the file moments ago, so its modified year should equal the current UTC
  // year.
  plat::SystemTime utc = plat::ToSystemTime(plat::NowNs(), true);
  EXPECT_EQ(info.modified.ano, utc.year);  // UTC, not local time
  EXPECT_GE(info.modified.diaSemana, 1);
  EXPECT_LE(info.modified.diaSemana, 7);
  EXPECT_EQ(KS_DirRead(&d), KS_FINISHED);
  EXPECT_EQ(KS_DirClose(&d), KS_OK);

  ASSERT_EQ(KS_DirOpen(&d, "/zorev/logs"), KS_OK);
  // Mode 3 with *zz* picks the directory log_ZZ.kap alone.
  ASSERT_EQ(KS_DirSetPattern(&d, 3, "*zz*"), KS_OK);
  ASSERT_EQ(KS_DirRead(&d), KS_OK);
  KS_FileInfo dir{};
  ASSERT_EQ(KS_DirEntryInfo(&d, &dir, KS_FINFO_TYPE), KS_OK);
  EXPECT_EQ(dir.type, KS_FTYPE_DIR);
  // Asking only for the type leaves valid holding just that bit.
  EXPECT_EQ(dir.valid, KS_FINFO_TYPE);
  EXPECT_EQ(dir.name[0], '\0');  // not asked for
  EXPECT_EQ(KS_DirClose(&d), KS_OK);
}

// Mode 0 accepts only a null or empty pattern. Modes 1, 3 and 5 need a non-null pattern without
// either path separator, and modes 2 and 4 are refused.
TEST_F(DirsTest, SetPatternRules) {
  struct {
    uint32_t mode;
    const char* pattern;
    KS_ErrorCode rc;
  } const cases[] = {
      {0, nullptr, KS_OK},       {0, "", KS_OK},          {0, "*.kap", KS_EINVAL},
      {1, "*.kap", KS_OK},       {3, "log_??.kap", KS_OK}, {5, "x", KS_OK},
      {1, nullptr, KS_EINVAL},   {1, "a/b", KS_EINVAL},   {3, "logs\\*.kap", KS_EINVAL},
      {2, "*.kap", KS_EINVAL},   {4, "*.kap", KS_EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + (c.pattern ? c.pattern : "(null)"));
    KS_Dir* d = nullptr;
    ASSERT_EQ(KS_DirOpen(&d, "/zorev/logs"), KS_OK);
    EXPECT_EQ(KS_DirSetPattern(&d, c.mode, c.pattern), c.rc);
    KS_DirClose(&d);
  }

  // Once reading has begun the pattern is fixed; the refused call changes nothing.
  KS_Dir* d = nullptr;
  ASSERT_EQ(KS_DirOpen(&d, "/zorev/logs"), KS_OK);
  ASSERT_EQ(KS_DirSetPattern(&d, 1, "other.*"), KS_OK);
  ASSERT_EQ(KS_DirRead(&d), KS_OK);
  EXPECT_EQ(KS_DirSetPattern(&d, 0, nullptr), KS_EINVAL);
  EXPECT_EQ(KS_DirSetPattern(&d, 1, "*"), KS_EINVAL);
  EXPECT_EQ(KS_DirRead(&d), KS_FINISHED);
  KS_DirClose(&d);

  KS_Dir* none = nullptr;
  // A null stream pointer is refused with KS_EINVAL by each call, and so is a null address for
  // one.
  EXPECT_EQ(KS_DirSetPattern(&none, 0, nullptr), KS_EINVAL);
  EXPECT_EQ(KS_DirRead(&none), KS_EINVAL);
  EXPECT_EQ(KS_DirClose(&none), KS_EINVAL);
  EXPECT_EQ(KS_DirClose(nullptr), KS_EINVAL);
}

TEST_F(DirsTest, OpenNeedsAnExistingDirectory) {
  struct {
    const char* path;
    KS_ErrorCode rc;
  } const cases[] = {
      {"/zorev/logs/other.txt", KS_ENOTDIR},
      {"/zorev/missing", KS_ENOENT},
      {"/zorev/missing/deeper", KS_ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The sentinel is only compared, never dereferenced; a failed open must leave the caller's
    // pointer as it was.
    auto* sentinel = reinterpret_cast<KS_Dir*>(0x1);
    KS_Dir* d = sentinel;
    EXPECT_EQ(KS_DirOpen(&d, c.path), c.rc);
    EXPECT_EQ(d, sentinel);
  }
}

// Rows run in order and build on each other. Repeating the first row shows that recursive creation
// succeeds on an existing tree. Mixed, doubled and trailing separators, different case and a drive
// prefix all land under the same root, as the check paths show.
TEST_F(DirsTest, MkDirTable) {
  drive_.WriteFile("/zorev/f.txt", "x");
  struct {
    const char* path;
    int recursive;
    KS_ErrorCode rc;
    const char* check;  // must be a directory afterwards
  } const cases[] = {
      {"/zorev/a/b/c", 1, KS_OK, "/zorev/a/b/c"},
      {"/zorev/a/b/c", 1, KS_OK, "/zorev/a/b/c"},  // the whole tree exists already
      {"\\zorev\\\\A\\b//d\\", 1, KS_OK, "/zorev/a/b/d"},
      {"C:\\zorev\\e", 1, KS_OK, "/zorev/e"},
      {"/zorev/f.txt/sub", 1, KS_ENOTDIR, nullptr},
      {"/zorev/f.txt", 1, KS_ENOTDIR, nullptr},
      {"/zorev/a", 0, KS_EEXIST, "/zorev/a"},
      {"/zorev/x/y", 0, KS_ENOENT, nullptr},
      {"/zorev/x", 0, KS_OK, "/zorev/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KS_MkDir(c.path, c.recursive), c.rc);
    if (c.check) {
      KS_FileInfo info{};
      ASSERT_EQ(KS_Stat(&info, c.check, KS_FINFO_TYPE), KS_OK);
      EXPECT_EQ(info.type, KS_FTYPE_DIR);
    }
  }
  // The refused /zorev/f.txt/sub left no directory behind and the file unchanged.
  EXPECT_FALSE(drive_.Exists("/zorev/f.txt/sub"));
  EXPECT_EQ(drive_.ReadFile("/zorev/f.txt"), "x");
}

// Recursive removal of a leaf also removes each parent that becomes empty, stopping at the first
// one that still holds something.
TEST_F(DirsTest, RmDirWalksUpToTheFirstParentInUse) {
  ASSERT_EQ(KS_MkDir("/zorev/r/x/y", 1), KS_OK);
  EXPECT_EQ(KS_RmDir("/zorev/r", 0), KS_ENOTEMPTY);
  EXPECT_EQ(KS_RmDir("/zorev/r/x/y/", 1), KS_OK);
  EXPECT_FALSE(drive_.Exists("/zorev/r"));
  EXPECT_TRUE(drive_.Exists("/zorev/logs"));  // /zorev still holds logs: the walk stops there

  // A tree that empties all the way up never takes the drive root with it.
  EXPECT_EQ(KS_RmDir("/zorev/logs/log_ZZ.kap", 1), KS_ENOTEMPTY);
  // inner is a file, so log_ZZ.kap stays non-empty until it is deleted.
  ASSERT_EQ(KS_FileDelete("/zorev/logs/log_ZZ.kap/inner"), KS_OK);
  for (const char* f : {"LOG_12.KAP", "log_01.kap", "log_123.kap", "log_1.kap", "other.txt"}) {
    ASSERT_EQ(KS_FileDelete(("/zorev/logs/" + std::string(f)).c_str()), KS_OK);
  }
  // With logs emptied, the upward walk removes log_ZZ.kap, logs and zorev, yet the drive root
  // remains.
  EXPECT_EQ(KS_RmDir("/zorev/logs/log_ZZ.kap", 1), KS_OK);
  EXPECT_FALSE(drive_.Exists("/zorev"));
  EXPECT_EQ(KS_FileExists("/"), 1);
  EXPECT_EQ(KS_RmDir("/zorev/none", 1), KS_ENOENT);
}

TEST_F(DirsTest, CopyDirTreeCopiesNestedEntries) {
  // Adds a file two directory levels down so the copy must recurse; the empty file inner must
  // arrive too.
  drive_.WriteFile("/zorev/logs/log_ZZ.kap/deep/leaf.txt", "leaf");
  ASSERT_EQ(KS_CopyDirTree("/zorev/logs", "/zorev/copy/logs"), KS_OK);
  EXPECT_EQ(drive_.ReadFile("/zorev/copy/logs/LOG_12.KAP"), "hello");
  EXPECT_EQ(drive_.ReadFile("/zorev/copy/logs/log_ZZ.kap/deep/leaf.txt"), "leaf");
  EXPECT_TRUE(drive_.Exists("/zorev/copy/logs/log_ZZ.kap/inner"));
  EXPECT_EQ(KS_CopyDirTree("/zorev/none", "/zorev/copy2"), KS_ENOENT);
}

}  // namespace
