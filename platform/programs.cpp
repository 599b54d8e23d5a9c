#include "platform/programs.h"

namespace plat {
std::vector<std::string> SplitCommandLine(const std::string&) { return {}; }
bool StartProcess(const std::string&, bool, int*, int*) { return false; }
std::vector<RunningProcess> ListProcesses() { return {}; }
bool KillProcess(int) { return false; }
bool UnloadLibrary(const std::string&, int, bool*) { return false; }
}  // namespace plat
