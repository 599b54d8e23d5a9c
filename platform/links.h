// Symbolic links: Windows listings mark them (reparse points) and tree walks skip them.
#pragma once

namespace plat {

// True when the last component of the path is a symbolic link (its target is not looked at).
bool IsSymbolicLink(const char* path);

}  // namespace plat
