// The connections the standalone server holds open: how many there are, and
// a deadline for each one's request head.
//
// libmicrohttpd drops a connection only when it stays idle, so a client that
// sends one byte of its head now and then would hold its slot for ever, and
// enough of them would hold every slot. The watch gives each connection a
// fixed time from its start to complete its head; past it, one thread shuts
// the socket down, which libmicrohttpd sees as the client leaving and closes.
#ifndef ORVA_TOOLS_PKGSERVER_CONNECTION_WATCH_H_
#define ORVA_TOOLS_PKGSERVER_CONNECTION_WATCH_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

namespace pkgserver {

// One watched connection; handed out by Opened, handed back to the other
// calls until Closed.
struct SWatchedConnection {
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;
  bool headArrived = false;
  bool cutOff = false;
};

class SConnectionWatch {
 public:
  explicit SConnectionWatch(std::chrono::milliseconds headDeadline);
  ~SConnectionWatch();
  SConnectionWatch(const SConnectionWatch&) = delete;
  SConnectionWatch& operator=(const SConnectionWatch&) = delete;

  // Starts the thread that cuts off late heads; false when it cannot.
  bool Start();
  // Ends the thread. Connections still listed stay as they are.
  void Stop();

  // A connection accepted on socket `fd`, whose head is due by the deadline.
  SWatchedConnection* Opened(int fd);
  // Its whole head has arrived: the deadline no longer applies.
  void HeadArrived(SWatchedConnection* connection);
  // It is being closed; `connection` is not used again. The socket must
  // still be open when this is called, so that it is never shut down after
  // its number was given to another connection.
  void Closed(SWatchedConnection* connection);

  size_t openCount() const;

 private:
  void Run();

  const std::chrono::milliseconds m_headDeadline;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::set<SWatchedConnection*> m_open;
  // The thread waits without a deadline when no head is due.
  bool m_idle = false;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_CONNECTION_WATCH_H_
