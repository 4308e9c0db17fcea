// SNetConnection: what any TCP transfer needs - host lookup, one socket, a
// transfer buffer, the status text and the error that ends the transfer.
//
// A transfer runs Run() on a worker thread (Begin(true)) or on the calling
// thread (Begin(false)). The worker writes the status text and the flags; the
// main thread reads them at any time and may call Abort(), which marks the
// transfer aborted and shuts the socket down so that a blocked send or recv
// returns. Every failure sets the error flag once: the first error's text
// stays in the status text and later errors do not overwrite it.
//
// Derived classes implement the transaction (Transact) and the handling of
// received bytes (DataReceived). A class that adds members used by the
// transfer must call StopThread() first thing in its destructor, so that the
// worker is gone before those members are.
#ifndef ORVA_NET_NET_CONNECTION_H_
#define ORVA_NET_NET_CONNECTION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/sstring.h"
#include "net/socket.h"
#include "net/thread.h"
#include "net/url.h"

// Supplies the body of a POST request, block by block.
class SBodySource {
 public:
  virtual ~SBodySource() = default;
  // Fills at most *count bytes, stores how many it gave; true when it gave any.
  virtual bool Read(char* destination, int* count) = 0;
};

class SNetConnection : public SThread {
 public:
  // Size of the one buffer that serves sending and receiving. Each received
  // block costs one round trip to the main thread's listener, so the buffer
  // is 64 KiB rather than 8 KiB: on loopback that brings a large download
  // from about twice curl's time to curl's time (bench/http_fetch_bench.sh).
  static constexpr int kTransferBufferSize = 65536;

  SNetConnection();
  ~SNetConnection() override;

  // Clears the aborted, finished and error state and the socket state, then
  // runs the transfer: on a new worker thread (threaded), or here, followed by
  // Finished(true). False only when the thread could not be started. While a
  // transfer runs it does nothing and answers true.
  bool Begin(bool threaded);
  // From the main thread while the transfer runs: marks it aborted with the
  // error "aborted" and shuts the socket down. Does nothing otherwise.
  virtual void Abort();
  void Kill() override { Abort(); }

  void Run() override;
  // Empties the status text when no error is set, marks the transfer
  // finished and calls Completed().
  void Finished(bool completed) override;

  bool HasError() const { return m_error.load(); }
  bool IsAborted() const { return m_aborted.load(); }
  bool IsFinished() const { return m_finished.load(); }
  // The current step's status text, or the error text once an error is set.
  // Safe from any thread.
  SString StatusText() const;

  // Copies of their own: the worker owns the originals.
  SUrl Url() const { return m_url.Detached(); }
  SString HostName() const { return m_hostName.Detach(); }
  SString UserName() const { return m_userName.Detach(); }
  uint16_t Port() const { return m_port; }
  void SetAuthenticationEnabled(bool enabled) { m_authEnabled = enabled; }

 protected:
  virtual uint16_t DefaultPort() = 0;
  virtual void BeforeConnect() = 0;
  virtual void Transact() = 0;
  virtual void Completed(bool completed) = 0;
  virtual void DataReceived(const char* bytes, int count) = 0;

  // Records a failure; only the first one's text is kept.
  void SetError(const SString& text);
  // Sets the status text unless an error is set.
  void SetStatus(const SString& text);

  // Connects unless connected; false (with the error set) on failure.
  bool Connect();
  // Sends `request` and then what `body` gives, through the transfer buffer.
  void Send(const std::string& request, SBodySource* body);
  // Receives until the server closes, passing each block to DataReceived().
  void Receive(const SString& requestPath);
  // Shuts the socket down and closes it.
  void CloseSocket();

  // Runs `call` on the main thread when the transfer runs on a worker, with
  // the worker waiting; directly otherwise. False when the call was dropped
  // because the connection is being destroyed.
  bool CallOnMain(const std::function<bool()>& call, bool* answer);

  // Aborts a running worker, drops its pending main-thread calls and waits
  // for it to end. Most derived destructors call it first.
  void StopThread();

  SUrl m_url;
  SString m_userName;
  SString m_password;
  SString m_hostName;
  uint16_t m_port = 0;
  uint32_t m_address = 0;
  bool m_authEnabled = true;

 private:
  bool OpenSocket();
  bool ResolveHost();
  bool AllocateBuffer();

  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_error{false};
  std::atomic<bool> m_aborted{false};
  std::atomic<bool> m_stopping{false};
  bool m_threaded = false;

  mutable std::mutex m_statusMutex;
  SString m_status;

  std::mutex m_socketMutex;  // between the worker closing and Abort
  std::atomic<SSocketHandle> m_socket{kNoSocket};
  std::atomic<bool> m_socketOpen{false};
  bool m_connected = false;

  std::unique_ptr<char[]> m_buffer;
};

#endif  // ORVA_NET_NET_CONNECTION_H_
