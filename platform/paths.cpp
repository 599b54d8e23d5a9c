#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/ascii.h"

namespace plat {
namespace {

// The drive root, set on first use or by SetDriveRoot. Never destroyed and never on the heap:
// a thread that still runs while the exit handlers do (a channel's reader, a mailslot's) must
// find the same root, not rebuild one from the environment and work on another folder; and a
// loaded library's copy leaves no block behind when the library is unloaded. A root longer
// than the buffer is cut: every path under it would be too long for the system all the same.
std::mutex gRootMutex;
char gRoot[PATH_MAX];  // guarded by gRootMutex; "" until set
static_assert(std::is_trivially_destructible_v<std::mutex>, "the root's lock must outlive the exit handlers");

void SetRootLocked(std::string_view root) {
  const size_t n = std::min(root.size(), sizeof gRoot - 1);
  std::memcpy(gRoot, root.data(), n);
  gRoot[n] = '\0';
}

// The root as a prefix: no trailing '/', and "" for the file-system root.
std::string RootPrefix() {
  std::string root = DriveRoot();
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// An absolute path with "." and ".." resolved by name alone, never above "/": the drive
// root is the top, as on Windows, so no path leaves it. A trailing '/' stays.
std::string ResolveDots(const std::string& abs) {
  std::string out;  // "/a/b" form, without a trailing '/'
  size_t pos = 1;
  while (pos <= abs.size()) {
    size_t slash = abs.find('/', pos);
    size_t end = slash == std::string::npos ? abs.size() : slash;
    std::string_view comp(abs.data() + pos, end - pos);
    if (comp == "..") {
      size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (!comp.empty() && comp != ".") {
      out.push_back('/');
      out.append(comp);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  if (out.empty()) return "/";
  if (abs.back() == '/') out.push_back('/');
  return out;
}

// '\' -> '/', a leading "X:" dropped, runs of '/' collapsed, and in an absolute path "."
// and ".." resolved. No drive root yet.
std::string Normalize(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (!out.empty() && out[0] == '/') return ResolveDots(out);
  return out;
}

bool NameExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name case-blind. Of several, the smallest by byte
// order, so the choice does not depend on the directory's order.
std::optional<std::string> FindCaseBlind(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (!EqualsCaseBlind(entry, name)) continue;
    if (!found || entry < *found) found = std::string(entry);
  }
  closedir(d);
  return found;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

std::string DriveRoot() {
  std::lock_guard<std::mutex> lock(gRootMutex);
  if (gRoot[0] == '\0') {
    const char* env = std::getenv("ZOREV_DRIVE");
    SetRootLocked((env && *env) ? env : "/");
  }
  return gRoot;
}

void SetDriveRoot(std::string_view root) {
  std::lock_guard<std::mutex> lock(gRootMutex);
  SetRootLocked(root.empty() ? std::string_view("/") : root);
}

std::string TranslatePath(std::string_view path) {
  std::string norm = Normalize(path);
  if (norm.empty() || norm[0] != '/') return norm;
  return RootPrefix() + norm;
}

std::string ResolvePath(std::string_view path) {
  std::string norm = Normalize(path);
  const bool absolute = !norm.empty() && norm[0] == '/';
  // A path that exists as spelt resolves to itself (every folder on the way exists too):
  // one look-up instead of one per component.
  std::string asGiven = absolute ? RootPrefix() + norm : norm;
  if (NameExists(asGiven)) return asGiven;
  // The drive root itself is taken as given; resolution starts below it.
  std::string out = absolute ? RootPrefix() + "/" : std::string();
  size_t pos = absolute ? 1 : 0;
  bool resolving = true;
  while (pos < norm.size()) {
    size_t slash = norm.find('/', pos);
    size_t end = slash == std::string::npos ? norm.size() : slash;
    std::string_view comp(norm.data() + pos, end - pos);
    std::string next = Join(out, comp);
    if (resolving && comp != "." && comp != ".." && !NameExists(next)) {
      std::optional<std::string> match = FindCaseBlind(out, comp);
      if (match) {
        next = Join(out, *match);
      } else {
        resolving = false;  // the rest does not exist yet: keep it as given
      }
    }
    out = std::move(next);
    if (slash == std::string::npos) break;
    out.push_back('/');  // keeps a trailing '/'
    pos = slash + 1;
  }
  return out;
}

}  // namespace plat
