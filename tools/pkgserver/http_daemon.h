// The package server standing alone: an HTTP server on libmicrohttpd with a
// pool of threads, waiting on epoll (no ceiling on socket numbers). It
// answers in HTTP/1.0 and closes every connection after its response, as
// the installer's client expects. Slow clients are bounded by a deadline
// for the request head, a limit per client address and a limit on all
// connections (connection_watch.h).
#ifndef ORVA_TOOLS_PKGSERVER_HTTP_DAEMON_H_
#define ORVA_TOOLS_PKGSERVER_HTTP_DAEMON_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/pkgserver/connection_watch.h"
#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/request_counts.h"
#include "tools/pkgserver/request_log.h"
#include "tools/pkgserver/status_page.h"

struct MHD_Daemon;

namespace pkgserver {

struct SDaemonOptions {
  std::string bind = "127.0.0.1";  // an IPv4 or IPv6 address
  uint16_t port = 0;               // 0: any free port
  int delayMs = 0;                 // each reply is held this long
  int threads = 4;
  // A connection whose request head has not all arrived this many seconds
  // after it was accepted is closed, however often it sends a byte.
  int headTimeoutSeconds = 10;
  // At most this many connections at once from one client address; more
  // are closed as they are accepted.
  int perAddressLimit = 128;
  // Past this many open connections a request is answered 503 (and the
  // connections after a few more are closed as they are accepted). Held
  // below what the process's open-file limit allows.
  int maxConnections = 4096;
};

class SHttpDaemon {
 public:
  // `server` and `log` are not owned and must outlive the daemon.
  SHttpDaemon(const SPackageServer* server, SDaemonOptions options, SRequestLog* log);
  ~SHttpDaemon();
  SHttpDaemon(const SHttpDaemon&) = delete;
  SHttpDaemon& operator=(const SHttpDaemon&) = delete;

  // Before Start: count every request in `counts` (not owned), and answer
  // GET (or HEAD) "/" with the status page and "/metrics" with the metrics
  // of what `status` gives. Without this, those paths answer as any other
  // path does.
  void ServeStatus(SRequestCounts* counts, std::function<SServerStatus()> status);

  // Before Start: answer GET (or HEAD) of "/metadata/NAME", at the root or
  // below the package path, with the file `repoDir`/metadata/NAME
  // (metadata_file.h). Without this, those paths answer 404.
  void ServeMetadata(std::string repoDir) { m_metadataDir = std::move(repoDir); }

  // Binds and starts answering. False with `error` set when it cannot.
  bool Start(std::string* error);
  // The port it listens on (after Start).
  uint16_t port() const { return m_port; }
  // Stops answering; waits for the threads to end.
  void Stop();

  // Used by the libmicrohttpd callbacks.
  const SPackageServer* server() const { return m_server; }
  const SDaemonOptions& options() const { return m_options; }
  SRequestLog* log() const { return m_log; }
  SRequestCounts* counts() const { return m_counts; }
  const std::function<SServerStatus()>& status() const { return m_status; }
  const std::string& metadataDir() const { return m_metadataDir; }
  SConnectionWatch* watch() const { return m_watch.get(); }
  // The limit on open connections in force (options, held to the process's
  // open-file limit).
  int maxConnections() const { return m_maxConnections; }

 private:
  const SPackageServer* m_server;
  SDaemonOptions m_options;
  SRequestLog* m_log;
  SRequestCounts* m_counts = nullptr;
  std::function<SServerStatus()> m_status;
  std::string m_metadataDir;
  std::unique_ptr<SConnectionWatch> m_watch;
  int m_maxConnections = 0;
  MHD_Daemon* m_daemon = nullptr;
  uint16_t m_port = 0;
};

// Raises the process's soft limit on open files to its hard limit, so that
// the server can hold as many connections as the system lets it.
void RaiseOpenFileLimit();

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread
// started after it, and ignores SIGPIPE. Call before Start().
void BlockStopSignals();
// Waits until one of the blocked signals arrives; true for SIGHUP (load
// the repository again), false for a stop signal.
bool WaitForSignal();

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_HTTP_DAEMON_H_
