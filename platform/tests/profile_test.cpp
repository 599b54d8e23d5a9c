#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/lasterror.h"
#include "tests/support/drive_fixture.h"

namespace {

using namespace std::string_literals;

// Each test starts with an empty configuration folder.
class ProfileTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(drive_.Real("/zorev/config")); }

  // Two files at the same start (none at all for nothing), for writes made two ways.
  static constexpr const char* kOne = "/zorev/config/one.ini";
  static constexpr const char* kOther = "/zorev/config/other.ini";
  void StartBoth(const std::optional<std::string>& start) {
    for (const char* f : {kOne, kOther}) {
      std::remove(drive_.Real(f).c_str());
      if (start) drive_.WriteFile(f, *start);
    }
  }
};

constexpr const char* kIni = "/zorev/config/test.ini";

// A file with the shapes the readers must cope with (CR LF ends).
const std::string kSample =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Geral]\r\n"
    "   Indented   =   value one   \r\n"
    "Double = \"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"abc'\r\n"
    "Empty=   \r\n"
    "no equals sign here\r\n"
    ";Hidden=commented out\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    "Num = -42xyz\r\n"
    "Plus=+7\r\n"
    "Bad=abc\r\n"
    "SignBlank=- 3\r\n"
    "Hex=0x1F\r\n"
    "Big=99999999999999999999\r\n"
    "Small=-99999999999\r\n"
    "\r\n"
    "  [  Outro  ]  \r\n"
    "k=v\r\n"
    "[geral]\r\n"
    "Late=in a shadowed duplicate\r\n";

TEST_F(ProfileTest, GetStringReadsValuesDefaultsAndLists) {
  drive_.WriteFile(kIni, kSample);
  struct Case {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    std::string expected;  // bytes expected at the start of the buffer
    uint32_t result;
  };
  const Case cases[] = {
      {"indented key", kIni, "Geral", "Indented", "d", 40, "value one\0"s, 9},
      {"key and section case", kIni, "GERAL", "indented", "d", 40, "value one\0"s, 9},
      {"blanks around the name asked", kIni, " Geral ", " Indented ", "d", 40, "value one\0"s, 9},
      {"double quotes keep inner blanks", kIni, "Geral", "Double", "d", 40, "  spaced  \0"s, 10},
      {"single quotes", kIni, "Geral", "single", "d", 40, "x\0"s, 1},
      {"mismatched quotes stay", kIni, "Geral", "Mismatched", "d", 40, "\"abc'\0"s, 5},
      {"empty value is not the default", kIni, "Geral", "Empty", "d", 40, "\0"s, 0},
      {"line without '=' is no key", kIni, "Geral", "no equals sign here", "d", 40, "d\0"s, 1},
      {"comment is no key", kIni, "Geral", "Hidden", "d", 40, "d\0"s, 1},
      {"first duplicate key wins", kIni, "Geral", "dup", "d", 40, "first\0"s, 5},
      {"first duplicate section wins", kIni, "geral", "Late", "d", 40, "d\0"s, 1},
      {"key before any section", kIni, "", "orphan", "d", 40, "d\0"s, 1},
      {"blanks around a header", kIni, "outro", "K", "d", 40, "v\0"s, 1},
      {"missing key: default trimmed at the end", kIni, "Geral", "nope", "  dflt \t ", 40,
       "  dflt\0"s, 6},
      {"missing section, null default", kIni, "Nowhere", "k", nullptr, 40, "\0"s, 0},
      {"missing file", "/zorev/config/absent.ini", "Geral", "k", "dflt", 40, "dflt\0"s, 4},
      {"value cut at the buffer", kIni, "Geral", "Indented", "d", 6, "value\0"s, 5},
      {"default cut at the buffer", kIni, "Geral", "nope", "abcdef", 4, "abc\0"s, 3},
      {"size 1", kIni, "Geral", "Indented", "d", 1, "\0"s, 0},
      {"size 0 writes nothing", kIni, "Geral", "Indented", "d", 0, "", 0},
      {"section list, duplicates once", kIni, nullptr, "ignored", "d", 40, "Geral\0Outro\0\0"s,
       12},
      {"section list cut", kIni, nullptr, nullptr, "d", 9, "Geral\0O\0\0"s, 7},
      {"section list of a missing file", "/zorev/config/absent.ini", nullptr, nullptr, "d", 40,
       "\0\0"s, 0},
      {"key list", kIni, "outro", nullptr, "d", 40, "k\0\0"s, 2},
      {"key list, duplicates once, cut", kIni, "Geral", nullptr, "d", 30,
       "Indented\0Double\0Single\0Misma\0\0"s, 28},
      {"key list of a missing section", kIni, "Nowhere", nullptr, "d", 40, "\0\0"s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[64];
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(plat::ProfileGetString(c.section, c.key, c.def, buf, c.size, c.file), c.result);
    EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
    // Nothing written at or past the size given.
    for (uint32_t i = c.size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "byte " << i;
  }
}

TEST_F(ProfileTest, GetIntParsesSignedDecimalAndSaturates) {
  drive_.WriteFile(kIni, kSample);
  struct Case {
    const char* key;
    int32_t expected;
  };
  const Case cases[] = {
      {"Num", -42},  // digits up to the first other character
      {"Plus", 7},
      {"Bad", 0},           // no digits
      {"SignBlank", 0},     // nothing but a sign before the blank
      {"Hex", 0},           // decimal only
      {"Big", INT32_MAX},   // saturates rather than wrapping
      {"Small", INT32_MIN},
      {"Empty", 55},        // an empty value reads as the default
      {"Missing", 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(plat::ProfileGetInt("geral", c.key, 55, kIni), c.expected);
  }
  EXPECT_EQ(plat::ProfileGetInt("Geral", "Num", 55, "/zorev/config/absent.ini"), 55);
  EXPECT_EQ(plat::GetLastError(), plat::kErrFileNotFound);
}

TEST_F(ProfileTest, WriteEditsOnlyWhatItMust) {
  const std::string longForeign(5000, 'z');  // no '=': not a key, kept whole
  const std::string longValue = "Long=" + std::string(5000, 'q') + "\t\x01\xff";
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    const char* section;
    const char* key;
    const char* value;
    std::optional<std::string> after;  // none: still no file
  };
  const Case cases[] = {
      {"new key into a new file gets CR LF", std::nullopt, "Sec", "Key", "v", "[Sec]\r\nKey=v\r\n"},
      {"replace rewrites the line with the caller's key, LF kept", "; c\n[s]\n  KEY = old\nother=1\n",
       "S", "key", "new", "; c\n[s]\nkey=new\nother=1\n"},
      {"replace keeps the line's own end", "[s]\r\nk=1\nj=2", "s", "J", "3", "[s]\r\nk=1\nJ=3"},
      {"new key after the section's last key, CR LF kept",
       "[a]\r\nx=1\r\nnote\r\n\r\n; about b\r\n[b]\r\ny=2\r\n", "A", "z", "3",
       "[a]\r\nx=1\r\nz=3\r\nnote\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"},
      {"new key into an empty section", "[a]\r\n[b]\r\n", "a", "k", "", "[a]\r\nk=\r\n[b]\r\n"},
      {"new section at the end of an LF file without a final line end", "[a]\nx=1", "b", "k", "v",
       "[a]\nx=1\n[b]\nk=v\n"},
      {"delete every copy of the key in the section", "[a]\nx=1\ny=2\nX=3\n[b]\nx=4\n", "A", "x",
       nullptr, "[a]\ny=2\n[b]\nx=4\n"},
      {"delete every copy of the section", "[a]\nx=1\n[B]\ny=2\n\n[c]\nz=3\n[b]\nw=1\n", "b",
       nullptr, nullptr, "[a]\nx=1\n[c]\nz=3\n"},
      {"delete a missing key changes nothing", "[a]\r\nx=1", "a", "y", nullptr, "[a]\r\nx=1"},
      {"delete in a missing file creates none", std::nullopt, "a", nullptr, nullptr, std::nullopt},
      {"foreign and long lines kept byte for byte",
       "\xEF\xBB\xBF[a]\r\n" + longForeign + "\r\n" + longValue + "\r\nx=1\r\n[b]\r\n\x01=\x02\r\n",
       "a", "x", "2",
       "\xEF\xBB\xBF[a]\r\n" + longForeign + "\r\n" + longValue + "\r\nx=2\r\n[b]\r\n\x01=\x02\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "/zorev/config/w.ini";
    std::remove(drive_.Real(file).c_str());
    if (c.before) drive_.WriteFile(file, *c.before);
    EXPECT_TRUE(plat::ProfileWriteString(c.section, c.key, c.value, file.c_str()));
    ASSERT_EQ(drive_.Exists(file), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(drive_.ReadFile(file), *c.after);
    }
  }
  // No temporary file is left beside the profile.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/config"))) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"w.ini"});
}

// A series of writes in one rewrite leaves the file as the same writes one by one would:
// each start is written both ways and the bytes compared.
TEST_F(ProfileTest, SeriesOfWritesEndsAsOneByOne) {
  const std::vector<plat::ProfileWrite> series = {
      {"b", "y", "20"},        // replace in an existing section
      {"A", "new", "1"},       // add after the section's last key
      {" c ", "k", "v"},       // new section (name trimmed)
      {"C", "K", "w"},         // the same key again, other case: replaces what was added
      {"a", "NEW", "2"},       // replaces an added key of an existing section
      {"d", "only", ""},       // a second new section, after the first
      {"B", "Y", "21"},        // replaces the replacement
      {"a", "x", "1"},         // the value it has: no change of its own
  };
  const std::optional<std::string> starts[] = {
      std::nullopt,
      "[a]\r\nx=1\r\nnote\r\n\r\n; about b\r\n[b]\r\ny=2\r\n[A]\r\nshadowed=1\r\n",
      "[a]\nx=1\n[b]\ny=2",  // LF, no final line end, last line a key
      "\xEF\xBB\xBF; only a comment",
  };
  for (const std::optional<std::string>& start : starts) {
    SCOPED_TRACE(start.value_or("<no file>"));
    StartBoth(start);
    for (const plat::ProfileWrite& w : series) {
      ASSERT_TRUE(plat::ProfileWriteString(w.section.c_str(), w.key.c_str(), w.value.c_str(), kOne));
    }
    ASSERT_TRUE(plat::ProfileWriteStrings(series, kOther));
    EXPECT_EQ(drive_.ReadFile(kOther), drive_.ReadFile(kOne));
  }

  // One write the INI layer would refuse: none of them is made.
  drive_.WriteFile(kIni, "[a]\r\nx=1\r\n");
  EXPECT_FALSE(plat::ProfileWriteStrings({{"a", "x", "2"}, {"b", "k", "v\r\n[c]"}}, kIni));
  EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
  EXPECT_FALSE(plat::ProfileWriteStrings({{"a", "x", "2"}, {"b]", "k", "v"}}, kIni));
  EXPECT_EQ(drive_.ReadFile(kIni), "[a]\r\nx=1\r\n");
}

// Deleting many sections in one rewrite leaves what deleting them one by one would, byte for
// byte: every copy of a name, any case, headers read past blanks and a byte-order mark;
// lines outside the sections stay; names the layer refuses are passed over.
TEST_F(ProfileTest, DeletingSectionsEndsAsOneByOne) {
  const std::vector<std::string> names = {"b", " A ", "absent", "D", "a]b", "x\r\n[c]", "e"};
  const std::optional<std::string> starts[] = {
      std::nullopt,
      "",
      "; head\r\norphan=1\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n[c]\r\nz=3\r\n[B]\r\nagain=1\r\n",
      "\xEF\xBB\xBF[a]\r\nx=1\r\n\xEF\xBB\xBF[c]\r\nk=1\r\n[c]\r\nz=3",  // a mark inside, last line open
      "[c]\nz=3\n  [ d ]  \nw=4\n[e]\nlast",                                        // LF ends
      "[a]\r\nx=1\r\n[b]\r\n[d]\r\n[e]\r\n",                                       // everything goes
      "[c]\r\nnote\r\n[]\r\nempty name\r\n[c\r\nopen header\r\n",
  };
  for (const std::optional<std::string>& start : starts) {
    SCOPED_TRACE(start.value_or("<no file>"));
    StartBoth(start);
    for (const std::string& n : names) plat::ProfileWriteString(n.c_str(), nullptr, nullptr, kOne);
    ASSERT_TRUE(plat::ProfileDeleteSections(names, kOther));
    EXPECT_EQ(drive_.Exists(kOther), drive_.Exists(kOne));
    EXPECT_EQ(drive_.ReadFile(kOther), drive_.ReadFile(kOne));
  }
}

// The write made on a text in memory is the write the file would get; a refused one leaves the
// text as it was.
TEST_F(ProfileTest, EditingATextEndsAsWritingTheFile) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool allowed;
  };
  const Case cases[] = {
      {"Geral", "Dup", "replaced", true},  {"outro", "novo", "1", true},      {"Nova", "k", "v", true},
      {"geral", "Hex", nullptr, true},     {"Geral", nullptr, nullptr, true}, {"Nada", "k", nullptr, true},
      {"Geral", "k", "a\r\n[x]", false},   {nullptr, "k", "v", false},        {"s]x", "k", "v", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section ? c.section : "<null>") + "/" + (c.key ? c.key : "<null>"));
    drive_.WriteFile(kIni, kSample);
    plat::SecretString text(kSample);
    EXPECT_EQ(plat::ProfileEditText(&text, c.section, c.key, c.value), c.allowed);
    EXPECT_EQ(plat::ProfileWriteString(c.section, c.key, c.value, kIni), c.allowed);
    EXPECT_EQ(std::string_view(text), drive_.ReadFile(kIni));
  }
}

TEST_F(ProfileTest, OneKeyOfEverySectionReadsAsEachLookupWould) {
  drive_.WriteFile(kIni, kSample + "[Terceira]\r\nDup = third \r\n[SemChave]\r\nz=1\r\n");
  std::unordered_map<std::string, std::string> values;
  ASSERT_TRUE(plat::ProfileReadKeyOfSections("dup", kIni, &values));
  // The first section of a name and the first key in it, as ProfileGetString finds them.
  const std::unordered_map<std::string, std::string> expected = {{"geral", "first"}, {"terceira", "third"}};
  EXPECT_EQ(values, expected);
  char buf[64];
  for (const auto& [section, value] : expected) {
    plat::ProfileGetString(section.c_str(), "dup", "", buf, sizeof buf, kIni);
    EXPECT_EQ(value, buf);
  }
  EXPECT_FALSE(plat::ProfileReadKeyOfSections("dup", "/zorev/config/nenhum.ini", &values));
  EXPECT_TRUE(values.empty());
}

// A line ends at its first CR or LF: CRs alone, CRs and an LF, or an LF. A write keeps
// every line end it does not touch.
TEST_F(ProfileTest, StrayCarriageReturnsEndLines) {
  drive_.WriteFile(kIni, "[a]\rk=v \r\r[b]\r\r\nk=w\r\n[c\rk=x\n");
  char buf[32];
  struct Case {
    const char* section;
    const char* value;
  };
  for (const Case& c : {Case{"a", "v"}, Case{"b", "w"}, Case{"c", "x"}}) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(plat::ProfileGetString(c.section, "k", "", buf, sizeof buf, kIni), std::strlen(c.value));
    EXPECT_STREQ(buf, c.value);
  }
  EXPECT_EQ(plat::ProfileGetString(nullptr, nullptr, "", buf, sizeof buf, kIni), 6u);
  EXPECT_EQ(std::string(buf, 7), "a\0b\0c\0\0"s);
  ASSERT_TRUE(plat::ProfileWriteString("b", "j", "1", kIni));
  EXPECT_EQ(drive_.ReadFile(kIni), "[a]\rk=v \r\r[b]\r\r\nk=w\r\nj=1\r\n[c\rk=x\n");
}

TEST_F(ProfileTest, RewriteKeepsModeAndHonoursReadOnly) {
  namespace fs = std::filesystem;
  const fs::path real = drive_.Real(kIni);
  drive_.WriteFile(kIni, "[s]\nk=1\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(plat::ProfileWriteString("s", "k", "2", kIni));
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::permissions(real, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(plat::ProfileWriteString("s", "k", "3", kIni));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  EXPECT_EQ(drive_.ReadFile(kIni), "[s]\nk=2\n");
}

TEST_F(ProfileTest, WrittenValuesReadBack) {
  ASSERT_TRUE(plat::ProfileWriteString("ABCDEFGH", "CodigoEstabelecimento", "X1", kIni));
  ASSERT_TRUE(plat::ProfileWriteString("abcdefgh", "TerminalLogico", "12345678", kIni));
  ASSERT_TRUE(plat::ProfileWriteString("Outra", "CodigoEstabelecimento", "  Y2  ", kIni));
  char buf[32];
  EXPECT_EQ(plat::ProfileGetString("abcdefgh", "codigoestabelecimento", "", buf, 17, kIni), 2u);
  EXPECT_STREQ(buf, "X1");
  EXPECT_EQ(plat::ProfileGetString("ABCDEFGH", "TERMINALLOGICO", "", buf, 9, kIni), 8u);
  EXPECT_STREQ(buf, "12345678");
  EXPECT_EQ(plat::ProfileGetString("outra", "CodigoEstabelecimento", "", buf, 17, kIni), 2u);
  EXPECT_STREQ(buf, "Y2");  // blanks around a value do not survive, as on Windows
  ASSERT_TRUE(plat::ProfileWriteString("ABCDEFGH", nullptr, nullptr, kIni));
  EXPECT_EQ(drive_.ReadFile(kIni), "[Outra]\r\nCodigoEstabelecimento=  Y2  \r\n");
}

TEST_F(ProfileTest, WriteRefusesBadInputAndLeavesTheFile) {
  const std::string before = "[s]\r\nk=1\r\n";
  drive_.WriteFile(kIni, before);
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"LF in the value", "s", "k", "a\nb"},
      {"CR in the value", "s", "k", "a\rb"},
      {"LF in the key", "s", "k\nx", "v"},
      {"CR in the section", "s\r", "k", "v"},
      {"null section", nullptr, "k", "v"},
      {"']' in the section", "s]x", "k", "v"},
      {"'=' in the key", "s", "a=b", "v"},
      {"empty key", "s", "  ", "v"},
      {"key read back as a header", "s", "[t]", "v"},
      {"key read back as a comment", "s", ";k", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::SetLastError(0);
    EXPECT_FALSE(plat::ProfileWriteString(c.section, c.key, c.value, kIni));
    EXPECT_EQ(plat::GetLastError(), plat::kErrInvalidParameter);
    EXPECT_EQ(drive_.ReadFile(kIni), before);
  }

  EXPECT_FALSE(plat::ProfileWriteString("s", "k", "v", "/zorev/nofolder/x.ini"));
  EXPECT_EQ(plat::GetLastError(), plat::kErrPathNotFound);
  EXPECT_FALSE(drive_.Exists("/zorev/nofolder"));
}

TEST_F(ProfileTest, FileNameIsCaseBlind) {
  drive_.WriteFile("/Dados/CONFIG/KAP.ini", "[e]\r\ncodigo=1\r\n");
  ASSERT_TRUE(plat::ProfileWriteString("E", "Codigo", "2", "/dados/config/kap.ini"));
  EXPECT_FALSE(drive_.Exists("/Dados/CONFIG/kap.ini"));  // the existing file was rewritten
  EXPECT_EQ(drive_.ReadFile("/Dados/CONFIG/KAP.ini"), "[e]\r\nCodigo=2\r\n");
  EXPECT_EQ(plat::ProfileGetInt("e", "codigo", -1, "\\DADOS\\config\\Kap.INI"), 2);
}

// Writers of one process never lose each other's keys, and a reader never sees a missing
// or partial file while they rewrite it.
TEST_F(ProfileTest, ConcurrentWritersAndReader) {
  ASSERT_TRUE(plat::ProfileWriteString("s", "anchor", "1", kIni));
  constexpr int kThreads = 4;
  constexpr int kKeys = 20;
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::thread reader([&] {
    while (!done) {
      if (plat::ProfileGetInt("s", "anchor", 0, kIni) != 1) ++badReads;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
        plat::ProfileWriteString("s", key.c_str(), std::to_string(t * 100 + k).c_str(), kIni);
      }
    });
  }
  for (std::thread& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(badReads, 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
      EXPECT_EQ(plat::ProfileGetInt("s", key.c_str(), -1, kIni), t * 100 + k) << key;
    }
  }
}

// Two processes writing the same file: each read -> edit -> rename waits for the other's,
// so no process overwrites keys the other has just added.
TEST_F(ProfileTest, WritersInTwoProcessesLoseNoKeys) {
  constexpr int kKeys = 100;
  auto writeKeys = [](int who) {
    bool ok = true;
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "p" + std::to_string(who) + "_" + std::to_string(k);
      ok = plat::ProfileWriteString("s", key.c_str(), std::to_string(who * 1000 + k).c_str(), kIni) && ok;
    }
    return ok;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(writeKeys(1) ? 0 : 1);  // no gtest, no destructors in the child
  EXPECT_TRUE(writeKeys(0));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  int missing = 0;
  for (int who = 0; who < 2; ++who) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "p" + std::to_string(who) + "_" + std::to_string(k);
      if (plat::ProfileGetInt("s", key.c_str(), -1, kIni) != who * 1000 + k) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_FALSE(std::filesystem::exists(drive_.Real("/zorev/config/test.ini.lock")));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(drive_.Real("/zorev/config"))) ++entries;
  EXPECT_EQ(entries, 1u);  // the profile alone: no lock or temporary files left
}

// A FIFO in place of a profile reads as a file that cannot be opened, at once: defaults
// come back and a write is refused, never waiting for a writer that does not come.
TEST_F(ProfileTest, FifoInPlaceOfTheFileGivesDefaultsAtOnce) {
  ASSERT_EQ(mkfifo(drive_.Real(kIni).c_str(), 0666), 0);
  char buf[32] = "x";
  EXPECT_EQ(plat::ProfileGetString("Geral", "Chave", "padrao", buf, sizeof buf, kIni), 6u);
  EXPECT_STREQ(buf, "padrao");
  EXPECT_EQ(plat::ProfileGetInt("Geral", "Numero", 17, kIni), 17);
  EXPECT_FALSE(plat::ProfileWriteString("Geral", "Chave", "v", kIni));
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  struct stat st{};
  ASSERT_EQ(stat(drive_.Real(kIni).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
