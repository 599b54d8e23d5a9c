// Other programs and loaded libraries: starting a command line, waiting for it, listing and
// ending running processes, and unloading a shared library from this process.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Splits a command line into words the way Windows programs read theirs: blanks separate,
// double quotes group (a quote inside is written \"). No shell is involved.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Starts the command line as a new process (the program found on PATH when the first word has
// no '/'); *pid receives its id. When wait is false the child is reaped in the background so it
// leaves no zombie.
bool StartProcess(const std::string& commandLine, bool wait, int* exitStatus, int* pid);

struct RunningProcess {
  int pid;
  std::string path;  // full path of the executable ("" when it cannot be read)
  std::string name;  // its last component
};
// The processes of this machine whose executable can be read.
std::vector<RunningProcess> ListProcesses();
// Ends a process at once (SIGKILL).
bool KillProcess(int pid);

// Unloads a shared library loaded into this process by its file name or path, releasing every
// reference up to maxReleases. *wasLoaded tells whether it was loaded; true when it is no longer
// loaded afterwards.
bool UnloadLibrary(const std::string& name, int maxReleases, bool* wasLoaded);

}  // namespace plat
