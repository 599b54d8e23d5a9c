/*
 * Tests two process-level services. A process lock, named by a drive path under the DriveTest
 * fixture's temporary root, must admit one holder at a time, report who holds it and become free
 * again once the holder dies; forked children hold it while the parent probes. UserRuntimeDir must
 * give back a private 0700 folder owned by this user under TMPDIR, or refuse with a message. The
 * parameterised cases first place something else at that folder's name. Each case points TMPDIR at
 * a fresh temporary folder of its own.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lasterror.h"
#include "tests/support/drive_fixture.h"

namespace {

using ProcessLockTest = zorev::testing::DriveTest;

constexpr const char* kLock = "/zorev/ipc/modulo.lock";

// A lock is held once: a second holder, in this process or another, is refused and told
// who holds it; the holder's end (even a kill) frees it.
TEST_F(ProcessLockTest, OneHolderAtATimeAndFreedWhenTheHolderDies) {
  // Starts at -1 so the test can see a successful acquire set it to 0.
  int holder = -1;
  plat::ProcessLock* first = plat::ProcessLockAcquire(kLock, &holder);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(drive_.ReadFile(kLock), std::to_string(getpid()) + "\n");
  // A second acquire from the same process is refused too, and names this process as the holder.
  EXPECT_EQ(plat::ProcessLockAcquire(kLock, &holder), nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::kErrLockViolation);
  EXPECT_EQ(holder, getpid());
  plat::ProcessLockRelease(first);

  // The child writes one byte once it has tried the lock, so the parent never probes before the
  // child holds it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int h = 0;
    plat::ProcessLock* lock = plat::ProcessLockAcquire(kLock, &h);
    const char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    // The child never returns into the test runner; it keeps the lock until it is killed.
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(plat::ProcessLockAcquire(kLock, &holder), nullptr);
  EXPECT_EQ(holder, child);
  EXPECT_TRUE(plat::ProcessAlive(child));

  // SIGKILL gives the child no chance to release, so the acquire below shows the child's death
  // alone frees the lock.
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(plat::ProcessAlive(child));
  plat::ProcessLock* again = plat::ProcessLockAcquire(kLock, &holder);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(drive_.ReadFile(kLock), std::to_string(getpid()) + "\n");
  plat::ProcessLockRelease(again);
}

TEST_F(ProcessLockTest, SomethingElseAtTheNameIsNoLock) {
  // The FIFO sits at the real path behind the drive name "/lock.fifo".
  ASSERT_EQ(mkfifo(drive_.Real("/lock.fifo").c_str(), 0666), 0);
  int holder = -1;
  EXPECT_EQ(plat::ProcessLockAcquire("/lock.fifo", &holder), nullptr);  // and does not wait
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);

  // A link another account put at the name: what it names is neither cut nor written.
  drive_.WriteFile("/outro/arquivo", "de outra conta");
  ASSERT_EQ(symlink(drive_.Real("/outro/arquivo").c_str(), drive_.Real("/lock.link").c_str()), 0);
  holder = -1;
  plat::ProcessLock* lock = plat::ProcessLockAcquire("/lock.link", &holder);
  EXPECT_EQ(lock, nullptr);
  // Releases any lock that was wrongly granted, so it is not left held.
  plat::ProcessLockRelease(lock);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrAccessDenied);
  // The link's target keeps its bytes, so the acquire neither truncated nor wrote it.
  EXPECT_EQ(drive_.ReadFile("/outro/arquivo"), "de outra conta");
}

}  // namespace

namespace {

// What may already lie at the run-time folder's name, and whether it is taken as the folder.
struct CasoRuntime {
  const char* nome;
  void (*prepara)(const std::string& pasta, const std::string& base);
  bool aceito;
};

class UserRuntimeDirTest : public ::testing::TestWithParam<CasoRuntime> {
 protected:
  void SetUp() override {
    char modelo[] = "/tmp/zorev-runtime-test-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    base_ = modelo;
    // Whether TMPDIR was set is kept apart from its value, so TearDown can either restore it or
    // unset it.
    const char* antes = std::getenv("TMPDIR");
    if (antes) tmpAntes_ = antes;
    temTmpAntes_ = antes != nullptr;
    setenv("TMPDIR", base_.c_str(), 1);
  }
  void TearDown() override {
    if (temTmpAntes_) {
      setenv("TMPDIR", tmpAntes_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::system(("rm -rf '" + base_ + "'").c_str());
  }
  std::string base_, tmpAntes_;
  bool temTmpAntes_ = false;
};

TEST_P(UserRuntimeDirTest, IsAPrivateFolderOfThisUserOrRefused) {
  const std::string pasta = base_ + "/zorev-runtime-" + std::to_string(getuid());
  if (GetParam().prepara) GetParam().prepara(pasta, base_);
  struct stat st {};
  // The chown to 65534 succeeds only as root; otherwise the folder is still ours and the case
  // cannot be tested.
  if (std::string(GetParam().nome) == "AnotherUsersFolder" && (lstat(pasta.c_str(), &st) != 0 || st.st_uid == getuid())) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  std::string caminho, erro;
  const bool ok = plat::UserRuntimeDir(&caminho, &erro);
  // The path is expected even when the folder is refused.
  EXPECT_EQ(caminho, pasta);
  ASSERT_EQ(ok, GetParam().aceito) << erro;
  if (ok) {
    ASSERT_EQ(lstat(pasta.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Exactly 0700, even after OwnWithWiderRights left it 0777, so an accepted folder has its
    // rights narrowed.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
  } else {
    EXPECT_FALSE(erro.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, UserRuntimeDirTest,
    ::testing::Values(
        CasoRuntime{"Missing", nullptr, true},
        CasoRuntime{"OwnWithWiderRights", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0777); chmod(p.c_str(), 0777); }, true},
        CasoRuntime{"LinkToAnotherFolder",
                    [](const std::string& p, const std::string& b) {
                      mkdir((b + "/outra").c_str(), 0700);
                      symlink((b + "/outra").c_str(), p.c_str());
                    },
                    false},
        CasoRuntime{"PlainFile", [](const std::string& p, const std::string&) { close(creat(p.c_str(), 0600)); }, false},
        CasoRuntime{"Fifo", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); }, false},
        CasoRuntime{"AnotherUsersFolder",
                    [](const std::string& p, const std::string&) {
                      mkdir(p.c_str(), 0700);
                      (void)!chown(p.c_str(), 65534, 65534);
                    },
                    false}),
    [](const auto& i) { return std::string(i.param.nome); });

}  // namespace
