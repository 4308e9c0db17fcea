// The single-instance rule on Linux: a Unix socket named after the window
// class, in $XDG_RUNTIME_DIR (private to the user) or else the temporary
// folder (then with the user id in the name). The first copy listens on it; a
// later copy connects, sends its command line and ends.
//
// Both ends check that the other runs as the same user (SO_PEERCRED): another
// account can neither make the installer open a document of its choosing nor
// collect the command line by listening first.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "framework/event_queue.h"
#include "framework/single_instance.h"

namespace {

// How long a connected copy may take to send its command line.
constexpr int kReceiveTimeoutMs = 2000;

// Delivers a received command line on the main thread.
class SReceivedTextEvent : public SEvent {
 public:
  SReceivedTextEvent(std::function<void(const SString&)> receiver, const SString& text)
      : SEvent(nullptr, kSecondInstanceMessage), m_receiver(receiver), m_text(text) {}
  void Deliver() override { m_receiver(m_text); }

 private:
  std::function<void(const SString&)> m_receiver;
  SString m_text;
};

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = send(fd, data, length, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

class SPosixInstanceChannel : public SInstanceChannel {
 public:
  SPosixInstanceChannel(const SString& className, const SString& folder) {
    std::string dir = folder.IsEmpty() ? DefaultFolder() : std::string(folder.c_str());
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string leaf = className.c_str();
    // The temporary folder may be shared by several users.
    if (folder.IsEmpty() && getenv("XDG_RUNTIME_DIR") == nullptr) {
      leaf += "-" + std::to_string(getuid());
    }
    m_path = dir + leaf;
  }

  ~SPosixInstanceChannel() override {
    if (m_listener.joinable()) {
      char stop = 0;
      if (write(m_stopPipe[1], &stop, 1) < 0) {
        // The pipe cannot be full: the thread reads its only byte. Nothing
        // else to do.
      }
      m_listener.join();
    }
    if (m_listenFd >= 0) {
      close(m_listenFd);
      unlink(m_path.c_str());
    }
    for (int fd : m_stopPipe) {
      if (fd >= 0) close(fd);
    }
  }

  bool HandOverOrListen(const SString& commandLine,
                        std::function<void(const SString& text)> receiver) override {
    sockaddr_un address;
    if (!FillAddress(m_path, &address)) return false;  // no channel: run alone
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (SendTo(address, commandLine)) return true;
      if (Listen(address, receiver)) return false;
      // Another copy bound the name between our tries: hand over to it.
    }
    return false;
  }

  bool FindRunningOrListen(std::function<void(const SString& text)> receiver) override {
    // A connection that sends nothing hands nothing over: the running copy
    // drops an empty text.
    return HandOverOrListen(SString(), std::move(receiver));
  }

 private:
  static std::string DefaultFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') return runtime;
    const char* tmp = getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return tmp;
    return "/tmp";
  }

  // Connects to a running copy and sends the command line. False when no
  // copy listens.
  bool SendTo(const sockaddr_un& address, const SString& commandLine) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A listener of another user is no copy of ours: the command line is
    // not handed to it.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !FromSameUser(fd)) {
      close(fd);
      return false;
    }
    WriteAll(fd, commandLine.c_str(), static_cast<size_t>(commandLine.GetLength()));
    close(fd);
    return true;
  }

  bool Listen(const sockaddr_un& address, const std::function<void(const SString&)>& receiver) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file left by a copy that ended abruptly answers no connect:
    // take its place.
    unlink(m_path.c_str());
    mode_t old = umask(077);
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    umask(old);
    if (bound != 0 || listen(fd, 4) != 0 || pipe2(m_stopPipe, O_CLOEXEC) != 0) {
      close(fd);
      return false;
    }
    m_listenFd = fd;
    m_listener = std::thread([this, receiver] { Serve(receiver); });
    return true;
  }

  void Serve(const std::function<void(const SString&)>& receiver) {
    for (;;) {
      pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string text;
      bool ok = FromSameUser(client) && Receive(client, &text);
      close(client);
      if (ok && !text.empty()) {
        SEventQueue::Get().Post(std::make_unique<SReceivedTextEvent>(
            receiver, SString::FromView(text)));
      }
    }
  }

  static bool FromSameUser(int fd) {
    ucred credentials;
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == getuid();
  }

  // Reads until the peer closes, at most one text's worth, waiting at most
  // kReceiveTimeoutMs for each piece.
  static bool Receive(int fd, std::string* text) {
    char buffer[1024];
    for (;;) {
      pollfd p = {fd, POLLIN, 0};
      int ready = poll(&p, 1, kReceiveTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (text->size() + static_cast<size_t>(n) > static_cast<size_t>(SString::kMaxLength)) {
        return false;
      }
      text->append(buffer, static_cast<size_t>(n));
    }
  }

  std::string m_path;
  int m_listenFd = -1;
  int m_stopPipe[2] = {-1, -1};
  std::thread m_listener;
};

}  // namespace

std::unique_ptr<SInstanceChannel> CreateInstanceChannel(const SString& className,
                                                        const SString& folder) {
  return std::make_unique<SPosixInstanceChannel>(className, folder);
}
