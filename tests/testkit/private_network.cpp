/*
 * Isolates the process's network and answers two questions about a port. enter_private_network
 * must come before any socket meant to live in the new namespace, since existing sockets stay in
 * the old one. port_in_use makes a real connection, while port_listening only reads the kernel's
 * tables.
 */
#include "testkit/private_network.hpp"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace silk::testing {
namespace {

bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that setting IFF_UP and IFF_RUNNING leaves the others as
  // they were.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return ok;
}

// Whether the socket table `path` (/proc/net/tcp or tcp6) holds a listening
// socket on `port`. Its lines read "sl local_address rem_address st ...", the
// local address as HEX:PORT in hex, state 0A for LISTEN.
bool table_lists_listener(const char* path, int port) {
  std::ifstream table(path);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace

bool enter_private_network() { return ::unshare(CLONE_NEWNET) == 0 && bring_loopback_up(); }

bool port_in_use(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool port_listening(int port) {
  // A listener on an IPv6 socket, even one that also takes IPv4 connections, appears only in the
  // tcp6 table.
  return table_lists_listener("/proc/net/tcp", port) || table_lists_listener("/proc/net/tcp6", port);
}

}  // namespace silk::testing
