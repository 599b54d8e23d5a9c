// Path translation: the system's Windows-style paths onto the Linux file tree.
//
//  - '\' becomes '/';
//  - a leading drive letter "X:" is dropped;
//  - an absolute path is put under the drive root (ZOREV_DRIVE, default "/");
//  - relative paths stay relative.
// Existing names resolve case-blind, component by component, when the exact name is absent.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// The drive root in force: the last SetDriveRoot, else $ZOREV_DRIVE, else "/".
std::string DriveRoot();
// Replaces the drive root for this process (tests; also updates nothing in the environment).
void SetDriveRoot(std::string_view root);

// Translation without touching the file system.
std::string TranslatePath(std::string_view path);

// Translation plus case-blind resolution of every component that exists. Components that
// do not exist (a file about to be created) are kept as given.
std::string ResolvePath(std::string_view path);

}  // namespace plat
