/*
 * Starts, lists and ends processes and unloads shared libraries on Linux. StartProcess splits its
 * command line with SplitCommandLine, maps a first word holding a slash or backslash through
 * ResolvePath, and spawns it with the inherited environment. It then either waits for the child
 * itself or hands the reaping to a detached thread. ListProcesses reads /proc, and UnloadLibrary
 * drops dlopen references until the library is gone or its round limit is reached.
 */
#include "platform/programs.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/lasterror.h"
#include "platform/paths.h"

extern char** environ;

namespace plat {

// For example a "b c" "" gives a, b c and an empty word: a quote marks a word as begun even when
// nothing else follows, and a backslash before anything but a quote is kept as it is.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word += '"';
      inWord = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool StartProcess(const std::string& commandLine, bool wait, int* exitStatus, int* pid) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return Fail(kErrInvalidParameter);
  // A program named with a path is one of the system's paths (drive root, case-blind).
  if (words[0].find_first_of("/\\") != std::string::npos) words[0] = ResolvePath(words[0]);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  // posix_spawnp returns the error number rather than setting errno, hence FailErrno(r); it
  // searches PATH only when argv[0] holds no slash.
  const int r = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (r != 0) return FailErrno(r);
  if (pid) *pid = child;
  if (!wait) {
    // Nobody waits for it: a thread of ours collects its exit so it leaves no zombie.
    std::thread([child] {
      int st = 0;
      while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
  int st = 0;
  pid_t w;
  while ((w = waitpid(child, &st, 0)) < 0 && errno == EINTR) {
  }
  if (w < 0) return FailErrno();
  // A child ended by a signal reports 128 plus the signal number, as a shell does: SIGKILL (9)
  // gives 137.
  if (exitStatus) *exitStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return true;
}

std::vector<RunningProcess> ListProcesses() {
  std::vector<RunningProcess> list;
  DIR* proc = opendir("/proc");
  if (!proc) return list;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(e->d_name, &end, 10);
    // Only all-digit entry names are processes; self and the other files of /proc are skipped
    // here.
    if (id <= 0 || *end != '\0') continue;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%ld/exe", id);
    char target[4096];
    // readlink writes no NUL, so the string is built from the count; a link that cannot be read
    // (another user's process, a kernel thread) leaves the process out.
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    std::string path(target, static_cast<size_t>(n));
    // A program replaced on disk while it runs still shows its old path.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
    const size_t slash = path.find_last_of('/');
    list.push_back({static_cast<int>(id), path, path.substr(slash == std::string::npos ? 0 : slash + 1)});
  }
  closedir(proc);
  return list;
}

bool KillProcess(int pid) {
  // kill with 0 or a negative pid would signal a whole process group or every process.
  if (pid <= 0) return Fail(kErrInvalidParameter);
  if (kill(pid, SIGKILL) != 0) return FailErrno();
  return true;
}

bool UnloadLibrary(const std::string& name, int maxReleases, bool* wasLoaded) {
  // RTLD_NOLOAD gives a handle only to a library already loaded, and that look-up adds a reference
  // of its own.
  void* h = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  *wasLoaded = h != nullptr;
  for (int i = 0; h && i < maxReleases; ++i) {
    dlclose(h);  // the reference this look-up took
    dlclose(h);  // one the process held
    h = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  }
  // Still loaded after maxReleases rounds (or at once with maxReleases 0): the look-up's reference
  // is dropped and the call fails.
  if (h) {
    dlclose(h);
    return Fail(kErrAccessDenied);
  }
  return true;
}

}  // namespace plat
