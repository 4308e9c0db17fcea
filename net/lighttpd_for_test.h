// A real lighttpd for the network tests (Linux): started from a config the
// test writes, on ports of 127.0.0.1, and stopped when the object goes away.
#ifndef ORVA_NET_LIGHTTPD_FOR_TEST_H_
#define ORVA_NET_LIGHTTPD_FOR_TEST_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace nettest {

constexpr char kLighttpd[] = "/usr/sbin/lighttpd";

// A free loopback port: bind to port 0, note the number, let it go.
inline uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  SSocketHandle probe = ListenOnLoopback(&port);
  if (probe == kNoSocket) return 0;
  SocketCalls().close(probe);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port, asking again
// until it does (about 30 s at most, for a server that is starting on a busy machine).
inline bool WaitUntilAccepting(uint16_t port) {
  for (int i = 0; i < 1200; ++i) {
    SSocketHandle s = SocketCalls().open();
    bool up = SocketCalls().connect(s, 0x7F000001, port, nullptr);
    SocketCalls().close(s);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class Lighttpd {
 public:
  Lighttpd() = default;
  Lighttpd(const Lighttpd&) = delete;
  Lighttpd& operator=(const Lighttpd&) = delete;
  ~Lighttpd() { Stop(); }

  // Starts lighttpd in the foreground on `configPath` and waits until each
  // of `ports` accepts connections; false when it did not come up.
  bool Start(const std::string& configPath, const std::vector<uint16_t>& ports) {
    m_pid = fork();
    if (m_pid == 0) {
      execl(kLighttpd, kLighttpd, "-D", "-f", configPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (m_pid < 0) return false;
    for (uint16_t port : ports) {
      if (!WaitUntilAccepting(port)) return false;
    }
    return true;
  }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }

 private:
  pid_t m_pid = -1;
};

}  // namespace nettest

#endif  // ORVA_NET_LIGHTTPD_FOR_TEST_H_
