/*
 * Asks POSIX, the resolver and libuuid about the host and the process's user. Failures go through
 * Erro, which fills the optional error text and returns false. HostIPv4 builds on ComputerName,
 * and the database lookups grow their buffer on ERANGE.
 */
#include "platform/machine.h"

#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

bool Erro(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ComputerName(std::string* name, std::string* error) {
  char buf[256] = {};
  // Passing one byte less than the zero-filled buffer keeps the name terminated even if
  // gethostname truncates it.
  if (gethostname(buf, sizeof buf - 1) != 0) return Erro(error, std::strerror(errno));
  *name = buf;
  return true;
}

bool HostIPv4(uint8_t address[4], std::string* error) {
  std::string host;
  if (!ComputerName(&host, error)) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int r = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  // With EAI_SYSTEM the reason is in errno; other codes have their own text from gai_strerror.
  if (r != 0) return Erro(error, r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
  bool ok = false;
  // Stops at the first AF_INET entry with an address; any later ones are ignored.
  for (addrinfo* a = res; a && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    std::memcpy(address, &in->sin_addr.s_addr, 4);  // network order: first byte first
    ok = true;
  }
  freeaddrinfo(res);
  return ok || Erro(error, "no IPv4 address for " + host);
}

bool UserName(std::string* name, std::string* error) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  int r;
  // Doubles the buffer on ERANGE, for example 16384 to 32768 and onward, up to 1048576 bytes; a
  // further ERANGE is then reported as the error.
  while ((r = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (r != 0) return Erro(error, std::strerror(r));
  *name = found && found->pw_name ? found->pw_name : "";
  return true;
}

bool GroupNames(std::vector<std::string>* names, std::string* error) {
  names->clear();
  const int n = getgroups(0, nullptr);
  if (n < 0) return Erro(error, std::strerror(errno));
  std::vector<gid_t> ids(static_cast<size_t>(n) + 1);
  const int m = getgroups(n, ids.data());
  if (m < 0) return Erro(error, std::strerror(errno));
  ids.resize(static_cast<size_t>(m));
  // getgroups need not list the effective group, so it is added here and may then appear twice.
  ids.push_back(getegid());
  std::string buf(16384, '\0');
  for (gid_t id : ids) {
    group gr{};
    group* found = nullptr;
    int r;
    while ((r = getgrgid_r(id, &gr, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
    }
    // A failed lookup or an unnamed group is skipped, not reported.
    if (r == 0 && found && found->gr_name) names->push_back(found->gr_name);
  }
  return true;
}

bool UuidTimeNode(uint8_t node[6]) {
  uuid_t u;
  uuid_generate_time(u);
  // Bytes 10 to 15 are the node; a time-based UUID has version 1 in the high nibble of byte 6.
  if ((u[6] >> 4) != 1) return false;
  std::memcpy(node, u + 10, 6);
  return true;
}

}  // namespace plat
