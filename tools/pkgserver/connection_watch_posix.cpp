/*
 * Implements the deadline watch. Opened gives each new connection a heap record with a deadline a
 * fixed time ahead and wakes the thread if it was idle. HeadArrived exempts a record, and Closed
 * removes and frees it. Run loops under the one mutex, shutting down every socket whose head is
 * overdue and sleeping until the nearest pending deadline. The open set and the records' flags are
 * read and written under m_mutex.
 */
#include <sys/socket.h>

#include "tools/pkgserver/connection_watch.h"

namespace pkgserver {

SConnectionWatch::SConnectionWatch(std::chrono::milliseconds headDeadline)
    : m_headDeadline(headDeadline) {}

SConnectionWatch::~SConnectionWatch() {
  Stop();
  // Records still listed at destruction are freed here, so pointers handed out earlier become
  // invalid.
  for (SWatchedConnection* connection : m_open) delete connection;
}

bool SConnectionWatch::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A second Start while the thread runs does nothing.
  if (m_thread.joinable()) return true;
  // Resetting the flag lets the watch run again after a Stop.
  m_stopping = false;
  m_thread = std::thread([this]() { Run(); });
  return m_thread.joinable();
}

void SConnectionWatch::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is set under the mutex so Run cannot miss the wakeup between checking it and
    // waiting.
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

SWatchedConnection* SConnectionWatch::Opened(int fd) {
  auto* connection = new SWatchedConnection;
  connection->fd = fd;
  connection->deadline = std::chrono::steady_clock::now() + m_headDeadline;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.insert(connection);
    // Deadlines come in the order connections do, so a waiting thread
    // already wakes early enough unless it waits for nothing.
    wake = m_idle;
    m_idle = false;
  }
  if (wake) m_changed.notify_all();
  return connection;
}

void SConnectionWatch::HeadArrived(SWatchedConnection* connection) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Taken under the mutex because Run reads the flag while it scans.
  connection->headArrived = true;
}

void SConnectionWatch::Closed(SWatchedConnection* connection) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.erase(connection);
  }
  // Freed outside the lock; once erased, Run no longer sees the record.
  delete connection;
}

size_t SConnectionWatch::openCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_open.size();
}

void SConnectionWatch::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (SWatchedConnection* connection : m_open) {
      if (connection->headArrived || connection->cutOff) continue;
      // cutOff makes each overdue socket get shut down only once across later passes.
      if (connection->deadline <= now) {
        // The socket stays open (its owner closes it after Closed), so the
        // number still names this connection.
        shutdown(connection->fd, SHUT_RDWR);
        connection->cutOff = true;
      } else if (connection->deadline < next) {
        next = connection->deadline;
      }
    }
    // With no pending deadline it waits for Opened or Stop to signal; m_idle tells Opened to wake
    // it.
    if (next == std::chrono::steady_clock::time_point::max()) {
      m_idle = true;
      m_changed.wait(lock);
    } else {
      // Wakes at the nearest deadline, or earlier on a notify or a spurious wakeup; either way the
      // loop rescans.
      m_changed.wait_until(lock, next);
    }
  }
}

}  // namespace pkgserver
