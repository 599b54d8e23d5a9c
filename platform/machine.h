// The machine and the user the process runs as: computer name, the host's own IPv4 address,
// the user and the groups of the process, and the node bytes of the system's UUID generator.
// Each call returns false on failure with a readable reason in *error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The computer name (the host name).
bool ComputerName(std::string* name, std::string* error);
// The first IPv4 address of the host's own name.
bool HostIPv4(uint8_t address[4], std::string* error);
// The user name of the process's effective user from the password database; empty (with true)
// when the database has no entry for it.
bool UserName(std::string* name, std::string* error);
// The names of the process's groups (effective group and supplementary groups); groups the
// group database does not name are left out.
bool GroupNames(std::vector<std::string>* names, std::string* error);
// The six node bytes of a new time-based UUID; false when the generator cannot make one.
bool UuidTimeNode(uint8_t node[6]);

}  // namespace plat
