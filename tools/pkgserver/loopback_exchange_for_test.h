// What the server's HTTP tests share: one exchange over loopback.
#ifndef ORVA_TOOLS_PKGSERVER_LOOPBACK_EXCHANGE_FOR_TEST_H_
#define ORVA_TOOLS_PKGSERVER_LOOPBACK_EXCHANGE_FOR_TEST_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace pkgserver {
namespace testing_support {

// A socket connected to 127.0.0.1:`port` from the loopback address
// `source` (any 127.x.y.z: each stands for another client machine); -1
// when no connection could be made.
inline int ConnectFrom(const char* source, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` to 127.0.0.1:`port` from `source` and reads until the
// server closes the connection; empty when no connection could be made or
// the server closed it without an answer.
inline std::string Exchange(uint16_t port, const std::string& request,
                            const char* source = "127.0.0.1") {
  const int fd = ConnectFrom(source, port);
  if (fd < 0) return "";
  std::string response;
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  char buffer[16384];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) response.append(buffer, static_cast<size_t>(n));
  close(fd);
  return response;
}

}  // namespace testing_support
}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_LOOPBACK_EXCHANGE_FOR_TEST_H_
