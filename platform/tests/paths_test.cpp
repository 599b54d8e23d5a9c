#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/drive_fixture.h"

namespace {

struct TranslateCase {
  const char* in;
  const char* out;  // "$" stands for the drive root prefix
};

std::string Expand(const char* pattern, const std::string& root) {
  std::string out = pattern;
  if (out.rfind('$', 0) == 0) out.replace(0, 1, root);
  return out;
}

void CheckTranslation(const std::string& rootPrefix) {
  const TranslateCase cases[] = {
      {"\\zorev\\tmp\\x", "$/zorev/tmp/x"},
      {"/zorev/tmp/x", "$/zorev/tmp/x"},
      {"C:\\zorev\\config", "$/zorev/config"},
      {"c:/zorev/config/KAP.ini", "$/zorev/config/KAP.ini"},
      {"C:zorev", "zorev"},  // drive-relative: relative once the letter is gone
      {"zorev\\log\\a.dat", "zorev/log/a.dat"},
      {"./a//b", "./a/b"},
      {"\\\\zorev\\\\\\tmp", "$/zorev/tmp"},
      {"/zorev/tmp/", "$/zorev/tmp/"},
      {"", ""},
      {"1:\\x", "1:/x"},  // not a drive letter
  };
  for (const TranslateCase& c : cases) {
    EXPECT_EQ(plat::TranslatePath(c.in), Expand(c.out, rootPrefix)) << "path " << c.in;
  }
}

TEST(Paths, TranslationUnderTheFileSystemRoot) {
  plat::SetDriveRoot("/");
  CheckTranslation("");
  EXPECT_EQ(plat::TranslatePath("\\"), "/");
}

// "." and ".." in an absolute path are resolved by name and stop at the drive root, so no
// path given to the system reaches outside it. Relative paths are left to the file system.
TEST(Paths, DotsStayUnderTheDriveRoot) {
  plat::SetDriveRoot("/srv/drive");
  const TranslateCase cases[] = {
      {"\\..\\..\\etc\\passwd", "$/etc/passwd"},
      {"/zorev/../../../etc/passwd", "$/etc/passwd"},
      {"C:\\zorev\\tmp\\..\\config\\KAP.ini", "$/zorev/config/KAP.ini"},
      {"/zorev/./tmp/.", "$/zorev/tmp"},
      {"/zorev/tmp/../", "$/zorev/"},
      {"/..", "$/"},
      {"/zorev/..", "$/"},
      {"/a/b/../../c", "$/c"},
      {"/zorev/...", "$/zorev/..."},  // an ordinary name
      {"/zorev/..x/.y", "$/zorev/..x/.y"},
      {"../up", "../up"},  // relative: unchanged
      {"a/../b", "a/../b"},
  };
  for (const TranslateCase& c : cases) {
    EXPECT_EQ(plat::TranslatePath(c.in), Expand(c.out, "/srv/drive")) << "path " << c.in;
    if (c.in[0] == '/' || c.in[0] == '\\' || c.in[1] == ':') {
      EXPECT_EQ(plat::ResolvePath(c.in).rfind("/srv/drive/", 0), 0u) << "path " << c.in;
    }
  }
  plat::SetDriveRoot("/");
  EXPECT_EQ(plat::TranslatePath("/../../etc"), "/etc");
}

class PathsTest : public zorev::testing::DriveTest {};

TEST_F(PathsTest, TranslationUnderATemporaryRoot) {
  EXPECT_EQ(plat::DriveRoot(), drive_.root());
  CheckTranslation(drive_.root());
  // A trailing '/' on the root adds no second one.
  plat::SetDriveRoot(drive_.root() + "/");
  CheckTranslation(drive_.root());
}

TEST_F(PathsTest, ResolvesExistingNamesCaseBlind) {
  drive_.WriteFile("/zorev/config/KAP.ini", "x");
  drive_.WriteFile("/zorev/MixedCase/Log_01.dat", "y");

  EXPECT_EQ(plat::ResolvePath("/zorev/config/kap.ini"), drive_.Real("/zorev/config/KAP.ini"));
  EXPECT_EQ(plat::ResolvePath("C:\\ZOREV\\CONFIG\\Kap.INI"), drive_.Real("/zorev/config/KAP.ini"));
  // A case-different folder in the middle.
  EXPECT_EQ(plat::ResolvePath("/zorev/mixedcase/LOG_01.DAT"),
            drive_.Real("/zorev/MixedCase/Log_01.dat"));
  // The exact name wins and is left alone.
  EXPECT_EQ(plat::ResolvePath("/zorev/config/KAP.ini"), drive_.Real("/zorev/config/KAP.ini"));
}

TEST_F(PathsTest, KeepsMissingComponentsAsGiven) {
  drive_.WriteFile("/zorev/MixedCase/a", "");
  // A new file under an existing folder: the folder resolves, the name stays.
  EXPECT_EQ(plat::ResolvePath("/zorev/mixedcase/New.TXT"), drive_.Real("/zorev/MixedCase/New.TXT"));
  // Nothing below a missing folder is looked up.
  EXPECT_EQ(plat::ResolvePath("/zorev/Absent/MIXEDCASE/a"), drive_.Real("/zorev/Absent/MIXEDCASE/a"));
  // A file in the middle of the path ends the resolution too.
  EXPECT_EQ(plat::ResolvePath("/zorev/mixedcase/A/b"), drive_.Real("/zorev/MixedCase/a/b"));
  EXPECT_EQ(plat::ResolvePath("/zorev/mixedcase/"), drive_.Real("/zorev/MixedCase/"));
}

TEST_F(PathsTest, SeveralCaseBlindMatchesPickOneStably) {
  drive_.WriteFile("/zorev/Data.ini", "1");
  drive_.WriteFile("/zorev/DATA.ini", "2");
  // Asked for neither exact name: the choice must not depend on directory order.
  EXPECT_EQ(plat::ResolvePath("/zorev/data.ini"), drive_.Real("/zorev/DATA.ini"));
}

TEST_F(PathsTest, RelativePathsResolveFromTheWorkingFolder) {
  drive_.WriteFile("/Work/Sub/File.txt", "");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(drive_.root());
  const std::string resolved = plat::ResolvePath("work\\sub\\file.TXT");
  const std::string fresh = plat::ResolvePath("WORK/new");
  std::filesystem::current_path(saved);
  EXPECT_EQ(resolved, "Work/Sub/File.txt");
  EXPECT_EQ(fresh, "Work/new");
}

// Where a child process sends the drive root it finds after its exit handlers; -1 in the test.
int gRootAfterExitFd = -1;

// Runs after every C++ static destructor of the process (a .fini_array function goes after the
// exit handlers they were registered with), where a thread that outlives main would still be.
__attribute__((destructor)) void SendRootAfterExit() {
  if (gRootAfterExitFd < 0) return;
  const std::string root = plat::TranslatePath("/zorev/tmp");
  [[maybe_unused]] const ssize_t n = write(gRootAfterExitFd, root.data(), root.size());
}

// A thread still at work while the process exits (a channel's reader) translates its paths
// under the same root to the end, never under one rebuilt from the environment.
TEST(Paths, TheDriveRootOutlivesTheExitHandlers) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    unsetenv("ZOREV_DRIVE");
    plat::SetDriveRoot("/tmp/zorev-raiz-de-teste");
    gRootAfterExitFd = fds[1];
    std::exit(0);
  }
  close(fds[1]);
  std::string seen;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(seen, "/tmp/zorev-raiz-de-teste/zorev/tmp");
}

}  // namespace
