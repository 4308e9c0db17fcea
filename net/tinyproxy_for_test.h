// A real tinyproxy on 127.0.0.1 for the proxy tests (Linux).
//
// The test writes its configuration (a free port, loopback only, optionally
// "BasicAuth USER PASSWORD"), starts tinyproxy in the foreground with its
// log on a pipe, and waits for the log line that says it accepts
// connections: reading that pipe is the wait, so nothing sleeps, and a
// tinyproxy that ends before it listens (a port taken meanwhile) ends the
// pipe instead, and another port is tried. A thread keeps reading the log
// afterwards so that tinyproxy never blocks on a full pipe; the log is kept
// for failure messages. Stop (or the destructor) ends it with SIGTERM.
#ifndef ORVA_NET_TINYPROXY_FOR_TEST_H_
#define ORVA_NET_TINYPROXY_FOR_TEST_H_

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "net/socket.h"
#include "tests/test_util.h"

namespace nettest {

class Tinyproxy {
 public:
  static constexpr const char* kProgram = "/usr/bin/tinyproxy";

  Tinyproxy() = default;
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;
  ~Tinyproxy() { Stop(); }

  // Starts it; `user` non-empty asks for Basic authentication; `extra` is
  // more configuration ("ConnectPort 1" to refuse tunnels). False with the
  // reason in Log() when it does not come up.
  bool Start(const std::string& user = "", const std::string& password = "", const std::string& extra = "") {
    m_extra = extra;
    if (access(kProgram, X_OK) != 0) {
      AppendLog(std::string(kProgram) + " is missing: scripts/setup.sh installs it\n");
      return false;
    }
    // A port found free can be taken before tinyproxy binds it; a few
    // tries make that harmless.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (StartOnce(user, password)) return true;
    }
    return false;
  }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    // Its end closes the pipe, which ends the reader.
    if (m_reader.joinable()) m_reader.join();
    if (m_pipe >= 0) {
      close(m_pipe);
      m_pipe = -1;
    }
  }

  uint16_t port() const { return m_port; }
  std::string Log() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
  }

  // Waits until the log holds `text`: tinyproxy writes a request's line
  // while it serves it, and the reader thread appends it some time after,
  // so a look right after the reply may come too early. False when the
  // pipe ended, or after a minute, without it.
  bool WaitForLog(const std::string& text) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_logGrew.wait_for(lock, std::chrono::minutes(1), [&] {
      return m_log.find(text) != std::string::npos || m_logEnded;
    }) && m_log.find(text) != std::string::npos;
  }

 private:
  bool StartOnce(const std::string& user, const std::string& password) {
    SSocketHandle probe = ListenOnLoopback(&m_port);
    if (probe == kNoSocket) return false;
    SocketCalls().close(probe);
    std::string config =
        "Port " + std::to_string(m_port) + "\n"
        "Listen 127.0.0.1\n"
        "Allow 127.0.0.1\n"
        "Timeout 60\n"
        "MaxClients 20\n"
        "LogLevel Info\n";
    if (!user.empty()) config += "BasicAuth " + user + " " + password + "\n";
    config += m_extra;
    const std::string configPath = m_dir.WriteFile("tinyproxy.conf", config);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      // The log goes to standard output in the foreground.
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execl(kProgram, kProgram, "-d", "-c", configPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      return false;
    }
    m_pipe = fds[0];
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_logEnded = false;
    }
    if (WaitForReady()) {
      m_reader = std::thread([this] { ReadLog(nullptr); });
      return true;
    }
    Stop();
    return false;
  }

  // Reads the log until tinyproxy says it accepts connections (true) or the
  // pipe ends (false).
  bool WaitForReady() {
    static const char kReady[] = "Accepting connections";
    bool ready = false;
    ReadLog(&ready, kReady);
    return ready;
  }

  // Appends what arrives to the log; with `ready`, returns once `marker`
  // has arrived (setting *ready), else reads to the end of the pipe.
  void ReadLog(bool* ready, const char* marker = nullptr) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(m_pipe, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logEnded = true;
        m_logGrew.notify_all();
        return;
      }
      AppendLog(std::string(buffer, static_cast<size_t>(n)));
      if (ready != nullptr && Log().find(marker) != std::string::npos) {
        *ready = true;
        return;
      }
    }
  }

  void AppendLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log += text;
    m_logGrew.notify_all();
  }

  testutil::ScratchDir m_dir;
  std::string m_extra;
  uint16_t m_port = 0;
  pid_t m_pid = -1;
  int m_pipe = -1;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_logGrew;
  bool m_logEnded = false;
  std::string m_log;
};

}  // namespace nettest

#endif  // ORVA_NET_TINYPROXY_FOR_TEST_H_
