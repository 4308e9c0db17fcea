// A scripted HTTP peer on 127.0.0.1 for the network tests.
//
// Each exchange accepts one connection, reads the request (the header and as
// many body bytes as its Content-Length names), records it, sends the reply
// pieces one by one with a pause between them (so that they arrive as
// separate blocks) and closes, or keeps the connection open until the server
// is stopped. Header-only, used by tests alone.
#ifndef ORVA_NET_SCRIPTED_SERVER_FOR_TEST_H_
#define ORVA_NET_SCRIPTED_SERVER_FOR_TEST_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace nettest {

struct Exchange {
  std::vector<std::string> reply;  // sent piece by piece
  bool holdOpen = false;           // keep the connection open after the reply
  bool readRequest = true;         // read the request before replying
};

class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Exchange> script) : m_script(std::move(script)) {
    m_listener = ListenOnLoopback(&m_port);
    if (m_listener != kNoSocket) m_thread = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() { Stop(); }

  bool ok() const { return m_listener != kNoSocket; }
  uint16_t port() const { return m_port; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // The requests received so far, in order.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  // Waits until `count` requests have been read (or 10 s have passed).
  bool WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_requests.size() >= count; });
  }

  void Stop() {
    if (m_stopped.exchange(true)) return;
    if (m_listener != kNoSocket) {
      // Wake an accept() with a connection of our own, and a held reply by
      // shutting its socket.
      SSocketHandle poke = SocketCalls().open();
      if (poke != kNoSocket) {
        SocketCalls().connect(poke, 0x7F000001, m_port, nullptr);
        SocketCalls().close(poke);
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current != kNoSocket) SocketCalls().shutdown(m_current);
      }
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != kNoSocket) SocketCalls().close(m_listener);
  }

 private:
  void Serve() {
    const SSocketCalls& io = PlatformSocketCalls();
    for (const Exchange& exchange : m_script) {
      SSocketHandle peer = AcceptConnection(m_listener);
      if (peer == kNoSocket || m_stopped) {
        if (peer != kNoSocket) io.close(peer);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = peer;
      }
      if (exchange.readRequest) {
        std::string request = ReadRequest(peer);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        m_changed.notify_all();
      }
      for (size_t i = 0; i < exchange.reply.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const std::string& piece = exchange.reply[i];
        if (!piece.empty()) io.send(peer, piece.data(), static_cast<int>(piece.size()), nullptr);
      }
      if (exchange.holdOpen) {
        char sink[256];
        // Until the client closes; the stall limit of the client's side is
        // no reason for this end to give up.
        while (!m_stopped) {
          const int n = io.recv(peer, sink, sizeof sink, nullptr, kDefaultSocketStallMs);
          if (n > 0 || (n < 0 && io.lastError() == kSocketStalled)) continue;
          break;
        }
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = kNoSocket;
      }
      io.shutdown(peer);
      io.close(peer);
    }
  }

  static std::string ReadRequest(SSocketHandle peer) {
    const SSocketCalls& io = PlatformSocketCalls();
    std::string data;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    size_t wanted = 0;
    for (;;) {
      if (headerEnd == std::string::npos) {
        headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          headerEnd += 4;
          size_t at = data.find("Content-Length: ");
          if (at != std::string::npos && at < headerEnd) {
            wanted = std::strtoul(data.c_str() + at + 16, nullptr, 10);
          }
        }
      }
      if (headerEnd != std::string::npos && data.size() >= headerEnd + wanted) return data;
      int n = io.recv(peer, buffer, sizeof buffer, nullptr, kDefaultSocketStallMs);
      if (n < 0 && io.lastError() == kSocketStalled) continue;
      if (n <= 0) return data;
      data.append(buffer, n);
    }
  }

  std::vector<Exchange> m_script;
  uint16_t m_port = 0;
  SSocketHandle m_listener = kNoSocket;
  std::thread m_thread;
  std::atomic<bool> m_stopped{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_requests;
  SSocketHandle m_current = kNoSocket;
};

}  // namespace nettest

#endif  // ORVA_NET_SCRIPTED_SERVER_FOR_TEST_H_
