#include "platform/machine.h"

namespace plat {
bool ComputerName(std::string*, std::string*) { return false; }
bool HostIPv4(uint8_t[4], std::string*) { return false; }
bool UserName(std::string*, std::string*) { return false; }
bool GroupNames(std::vector<std::string>*, std::string*) { return false; }
bool UuidTimeNode(uint8_t[6]) { return false; }
}  // namespace plat
