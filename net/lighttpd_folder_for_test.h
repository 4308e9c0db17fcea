// A real lighttpd on 127.0.0.1 serving a scratch folder, for network tests
// that need a web server behind something else (a proxy) (Linux).
//
// The test makes the listening socket itself and hands it to lighttpd as
// systemd socket activation does (fd 3, LISTEN_FDS=1, LISTEN_PID), so the
// port is known and accepting before lighttpd even runs: no wait, no race
// for a free port. Stop (or the destructor) ends it with SIGTERM.
#ifndef ORVA_NET_LIGHTTPD_FOLDER_FOR_TEST_H_
#define ORVA_NET_LIGHTTPD_FOLDER_FOR_TEST_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "net/socket.h"
#include "tests/test_util.h"

namespace nettest {

class LighttpdFolder {
 public:
  static constexpr const char* kProgram = "/usr/sbin/lighttpd";

  LighttpdFolder() { m_www = m_dir.MakeDir("www"); }
  LighttpdFolder(const LighttpdFolder&) = delete;
  LighttpdFolder& operator=(const LighttpdFolder&) = delete;
  ~LighttpdFolder() { Stop(); }

  // A file below the served folder ("a/b.txt").
  void WriteFile(const std::string& relative, const std::string& contents) {
    m_dir.WriteFile("www/" + relative, contents);
  }

  // False when lighttpd is missing or the socket cannot be made.
  bool Start() {
    if (access(kProgram, X_OK) != 0) return false;
    SSocketHandle listener = ListenOnLoopback(&m_port);
    if (listener == kNoSocket) return false;
    const std::string config =
        "server.document-root = \"" + m_www + "\"\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = " + std::to_string(m_port) + "\n"
        "server.systemd-socket-activation = \"enable\"\n"
        "server.errorlog = \"" + m_dir.Join("error.log") + "\"\n"
        "server.modules += ( \"mod_accesslog\" )\n"
        "accesslog.filename = \"" + m_dir.Join("access.log") + "\"\n"
        "mimetype.assign = ( \".txt\" => \"text/plain\", \"\" => \"application/octet-stream\" )\n";
    const std::string configPath = m_dir.WriteFile("lighttpd.conf", config);
    // Everything the child needs is made before fork: between fork and
    // exec only async-signal-safe calls.
    std::string pidVariable = "LISTEN_PID=" + std::string(12, '\0');
    char* environment[] = {const_cast<char*>("LISTEN_FDS=1"), pidVariable.data(), nullptr};
    const int listenerFd = static_cast<int>(listener);
    m_pid = fork();
    if (m_pid == 0) {
      WriteNumber(getpid(), pidVariable.data() + 11);
      if (listenerFd == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(listenerFd, 3);
      }
      execle(kProgram, kProgram, "-D", "-f", configPath.c_str(), static_cast<char*>(nullptr), environment);
      _exit(127);
    }
    SocketCalls().close(listener);
    return m_pid > 0;
  }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }

  uint16_t port() const { return m_port; }
  // The served folder.
  const std::string& root() const { return m_www; }
  std::string ErrorLog() const { return testutil::ReadFile(m_dir.Join("error.log")); }
  // One line per request answered (the request line among them).
  std::string AccessLog() const { return testutil::ReadFile(m_dir.Join("access.log")); }

 private:
  // Decimal digits of `value` at `out`, ended by NUL; no allocation.
  static void WriteNumber(long value, char* out) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
  }

  testutil::ScratchDir m_dir;
  std::string m_www;
  uint16_t m_port = 0;
  pid_t m_pid = -1;
};

}  // namespace nettest

#endif  // ORVA_NET_LIGHTTPD_FOLDER_FOR_TEST_H_
