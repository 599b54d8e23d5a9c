/*
 * Reports whether a path, after ResolvePath maps it, is itself a symbolic link.
 */
#include "platform/links.h"

#include <sys/stat.h>

#include <string>

#include "platform/paths.h"

namespace plat {

bool IsSymbolicLink(const char* path) {
  if (!path) return false;
  const std::string p = ResolvePath(path);
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace plat
