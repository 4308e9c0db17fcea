/*
 * Runs the standalone package server on libmicrohttpd. Start parses the bind address, sizes the
 * connection limit from the open-file limit, and starts the connection watch and then the daemon,
 * with Access for requests, Completed to free per-request state and NotifyConnection to list
 * sockets with the watch. Access is called several times per request. The first call marks the
 * head arrived, refuses with 503 past the limit, serves status, metrics or metadata, or checks the
 * head. Later calls gather the body, and the last one hands it to the package server and streams
 * the reply through ReadReply.
 */
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/http_rules.h"
#include "tools/pkgserver/metadata_file.h"

namespace pkgserver {
namespace {

// Each pool thread reads reply bodies in blocks of this size.
constexpr size_t kReplyBlock = 64 * 1024;
// A client that stops sending for this long is dropped.
constexpr unsigned kConnectionTimeoutSeconds = 30;
// Connections accepted past the limit that are still answered, with 503;
// beyond them libmicrohttpd closes new connections at once.
constexpr int kRefusalSlots = 64;
// Open files kept apart from connections (listening socket, log, epoll,
// manifests), and files per connection (its socket and an archive it
// streams from).
constexpr rlim_t kReservedFiles = 64;
constexpr rlim_t kFilesPerConnection = 2;

// What one request has sent so far.
struct SConnectionState {
  // Body length the head declared, as set by CheckRequestHead.
  uint64_t expected = 0;
  // Body bytes received so far; never more than `expected`.
  std::string body;
  // Set once a response or fault is queued; after that, upload data is dropped and later calls
  // return at once.
  bool answered = false;
};

MHD_Result Queue(MHD_Connection* connection, int status, MHD_Response* response) {
  // Strict HTTP/1.0 makes libmicrohttpd answer as an HTTP/1.0 server, so each connection closes
  // after its one response.
  MHD_set_response_options(response,
                           static_cast<MHD_ResponseFlags>(MHD_RF_HTTP_1_0_COMPATIBLE_STRICT |
                                                          MHD_RF_HTTP_1_0_SERVER),
                           MHD_RO_END);
  const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  // Queueing keeps its own reference, so the response is released here whether or not it was
  // queued; callers must not use it afterwards.
  MHD_destroy_response(response);
  return result;
}

MHD_Result QueueFault(SHttpDaemon* daemon, MHD_Connection* connection, int status) {
  daemon->log()->HttpFault(status);
  // Counts exist only after ServeStatus.
  if (daemon->counts() != nullptr) daemon->counts()->CountHttpFault(status);
  const std::string text = HttpFaultBody(status);
  MHD_Response* response =
      MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()),
                                      MHD_RESPMEM_MUST_COPY);
  // MHD_NO tells libmicrohttpd to close the connection.
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
  if (status == kHttpMethodNotAllowed) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "POST");
  }
  return Queue(connection, status, response);
}

// Pull callback for the reply: libmicrohttpd asks for up to `max` bytes at a time, and the offset
// is ignored because SReplyBody reads in sequence.
ssize_t ReadReply(void* cls, uint64_t, char* buffer, size_t max) {
  auto* body = static_cast<SReplyBody*>(cls);
  const int64_t n = body->Read(reinterpret_cast<uint8_t*>(buffer), static_cast<int64_t>(max));
  // A failed read ends the response with an error, so the client gets a body short of its
  // Content-Length.
  if (n < 0) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (n == 0) return MHD_CONTENT_READER_END_OF_STREAM;
  return static_cast<ssize_t>(n);
}

// Called when libmicrohttpd is done with the response, which owns the body until then.
void FreeReply(void* cls) { delete static_cast<SReplyBody*>(cls); }

// The host the request named, else the address and port the daemon is on.
std::string RequestHost(const SHttpDaemon* daemon, MHD_Connection* connection) {
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
  if (host != nullptr && host[0] != '\0') return host;
  const std::string& bind = daemon->options().bind;
  // An IPv6 bind address needs brackets before the port: "::1" on port 8080 gives "[::1]:8080".
  const std::string address = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
  return address + ":" + std::to_string(daemon->port());
}

MHD_Result Answer(SHttpDaemon* daemon, MHD_Connection* connection, SConnectionState* state) {
  std::string url;
  // TLS is passed as false because this daemon is started without it.
  if (!MakeServerUrl(RequestHost(daemon, connection), kPackagePath, false, &url)) {
    return QueueFault(daemon, connection, kHttpBadRequest);
  }
  SReply reply = daemon->server()->Handle(state->body, url);
  daemon->log()->Line(reply.LogLine());
  if (daemon->counts() != nullptr) daemon->counts()->CountRequest(reply.command, reply.code);
  // The delay sleeps in the pool thread, holding that thread for its whole length.
  if (daemon->options().delayMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(daemon->options().delayMs));
  }
  // Owned by the response from here on and freed by FreeReply; deleted directly only when the
  // response cannot be made.
  auto* body = new SReplyBody(std::move(reply), daemon->server()->salts());
  MHD_Response* response = MHD_create_response_from_callback(
      static_cast<uint64_t>(body->Length()), kReplyBlock, ReadReply, body, FreeReply);
  if (response == nullptr) {
    delete body;
    return MHD_NO;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kPackageContentType);
  return Queue(connection, kHttpOk, response);
}

// Answers a GET or HEAD of the status page or the metrics (true, with the
// queueing's result in `result`); false for any other request.
bool AnswerStatus(SHttpDaemon* daemon, MHD_Connection* connection, const char* url,
                  std::string_view method, MHD_Result* result) {
  // Without ServeStatus there is no status function, and these paths go on to the other checks.
  if (!daemon->status() || (method != "GET" && method != "HEAD")) return false;
  const bool page = std::strcmp(url, kStatusPath) == 0;
  const bool metrics = std::strcmp(url, kMetricsPath) == 0;
  if (!page && !metrics) return false;
  const SServerStatus status = daemon->status()();
  const std::string text = page ? StatusPageHtml(status) : MetricsText(status);
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) {
    *result = MHD_NO;
    return true;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          page ? "text/html; charset=utf-8" : "text/plain; version=0.0.4");
  // no-store keeps caches from showing stale figures.
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  *result = Queue(connection, kHttpOk, response);
  return true;
}

// Answers a GET or HEAD of "/metadata/NAME" or of the same below the
// package path (where a client that is given the package URL looks) with
// the release metadata file (true, with the queueing's result in
// `result`); false for any other request.
bool AnswerMetadata(SHttpDaemon* daemon, MHD_Connection* connection, std::string_view url,
                    std::string_view method, MHD_Result* result) {
  if (daemon->metadataDir().empty() || (method != "GET" && method != "HEAD")) return false;
  const std::string_view package = kPackagePath;
  // The package prefix is stripped first, so "/metadata/NAME" and the same path under the package
  // path reach the same file.
  if (url.substr(0, package.size()) == package) url.remove_prefix(package.size());
  std::string_view name;
  if (!MetadataRequestName(url, &name)) return false;
  SMetadataAnswer answer = ReadMetadataFile(daemon->metadataDir(), name);
  daemon->log()->Line(MetadataLogLine(name, answer.status));
  // A fault answers with its status and the plain fault text instead of the file.
  if (answer.status != kHttpOk) answer.body = HttpFaultBody(answer.status);
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) {
    *result = MHD_NO;
    return true;
  }
  if (answer.status == kHttpOk) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kMetadataContentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, kMetadataCacheControl);
  } else {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
  }
  *result = Queue(connection, answer.status, response);
  return true;
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* uploadData, size_t* uploadSize, void** connectionState) {
  auto* daemon = static_cast<SHttpDaemon*>(cls);
  auto* state = static_cast<SConnectionState*>(*connectionState);
  // On the first call for a request libmicrohttpd has the head and passes a null state; the state
  // made here lives until Completed.
  if (state == nullptr) {
    // The head has arrived, nothing of the body yet.
    state = new SConnectionState;
    *connectionState = state;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    // The socket context is the watch's record set by NotifyConnection; it is null when the socket
    // number could not be read.
    if (info != nullptr && info->socket_context != nullptr) {
      daemon->watch()->HeadArrived(static_cast<SWatchedConnection*>(info->socket_context));
    }
    // The count includes this connection, so with a limit of 4096 the 4097th open connection gets
    // 503; libmicrohttpd admits kRefusalSlots more so that they can be told so.
    if (daemon->watch()->openCount() > static_cast<size_t>(daemon->maxConnections())) {
      state->answered = true;
      return QueueFault(daemon, connection, kHttpServiceUnavailable);
    }
    MHD_Result result = MHD_NO;
    // Status and metadata are tried before the head check, so they are answered whatever the path
    // or body rules would say.
    if (AnswerStatus(daemon, connection, url, method, &result) ||
        AnswerMetadata(daemon, connection, url, method, &result)) {
      state->answered = true;
      return result;
    }
    SRequestHead head;
    head.method = method;
    // The package service lives at exactly kPackagePath; any other path fails the head check.
    head.pathMatches = std::strcmp(url, kPackagePath) == 0;
    head.contentType = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                   MHD_HTTP_HEADER_CONTENT_TYPE);
    head.contentLength = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                     MHD_HTTP_HEADER_CONTENT_LENGTH);
    const int status = CheckRequestHead(head, &state->expected);
    if (status != 0) {
      state->answered = true;
      return QueueFault(daemon, connection, status);
    }
    // Reserving the declared size up front avoids reallocating while appending.
    state->body.reserve(static_cast<size_t>(state->expected));
    return MHD_YES;
  }
  // Later calls bring body data; setting *uploadSize to 0 marks it consumed, which libmicrohttpd
  // needs before it calls again.
  if (*uploadSize > 0) {
    const size_t n = *uploadSize;
    *uploadSize = 0;
    // After a fault the rest of the body is drained and dropped.
    if (state->answered) return MHD_YES;
    // Bytes beyond the declared length are a bad request, checked before appending so the body
    // never outgrows `expected`.
    if (state->body.size() + n > state->expected) {
      state->answered = true;
      return QueueFault(daemon, connection, kHttpBadRequest);
    }
    state->body.append(uploadData, n);
    return MHD_YES;
  }
  // The final call carries no data and comes once the whole upload has arrived; `answered` makes
  // it act only once per request.
  if (state->answered) return MHD_YES;
  state->answered = true;
  // A short body, such as 60 of 100 declared bytes, is a bad request.
  if (state->body.size() != state->expected) return QueueFault(daemon, connection, kHttpBadRequest);
  return Answer(daemon, connection, state);
}

void Completed(void*, MHD_Connection*, void** connectionState, MHD_RequestTerminationCode) {
  // Runs however the request ended, so state is freed even for requests that never reached their
  // last Access call.
  delete static_cast<SConnectionState*>(*connectionState);
  *connectionState = nullptr;
}

// Lists each connection with the watch from its start to its end.
// libmicrohttpd closes the socket only after the closing call returns.
void NotifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                      MHD_ConnectionNotificationCode code) {
  // Called once when a connection starts and once when it closes; the record made at start rides
  // in the socket context until it is handed back to the watch.
  SConnectionWatch* watch = static_cast<SHttpDaemon*>(cls)->watch();
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socketContext = info != nullptr ? watch->Opened(info->connect_fd) : nullptr;
  } else if (*socketContext != nullptr) {
    watch->Closed(static_cast<SWatchedConnection*>(*socketContext));
    *socketContext = nullptr;
  }
}

// The options' limit on connections, held to what the open-file limit
// allows.
int ConnectionLimit(int wanted) {
  rlimit limit{};
  // An unreadable or unlimited open-file limit leaves the wanted value unchanged.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t files = limit.rlim_cur > kReservedFiles ? limit.rlim_cur - kReservedFiles : 0;
  // With a soft limit of 1024: 1024 - 64 = 960 files give 480 connections, and minus 64 refusal
  // slots that is 416, so a wanted 4096 becomes 416.
  const rlim_t allowed = files / kFilesPerConnection;
  const rlim_t headroom = static_cast<rlim_t>(kRefusalSlots);
  // At least one connection is allowed even when the limit leaves no room for the refusal slots.
  const rlim_t fit = allowed > headroom + 1 ? allowed - headroom : 1;
  return fit < static_cast<rlim_t>(wanted) ? static_cast<int>(fit) : wanted;
}

}  // namespace

SHttpDaemon::SHttpDaemon(const SPackageServer* server, SDaemonOptions options, SRequestLog* log)
    : m_server(server), m_options(std::move(options)), m_log(log) {}

SHttpDaemon::~SHttpDaemon() { Stop(); }

void SHttpDaemon::ServeStatus(SRequestCounts* counts, std::function<SServerStatus()> status) {
  m_counts = counts;
  m_status = std::move(status);
}

bool SHttpDaemon::Start(std::string* error) {
  // Zeroed so the unused part of the address is clear for whichever family is chosen.
  sockaddr_storage address{};
  // epoll has no ceiling on socket numbers, where select() fails on any
  // socket past FD_SETSIZE.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  // The bind text is tried as IPv4, then as IPv6; a host name is refused.
  if (inet_pton(AF_INET, m_options.bind.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(m_options.port);
  } else if (inet_pton(AF_INET6, m_options.bind.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(m_options.port);
    flags |= MHD_USE_IPv6;
  } else {
    *error = "not an IP address: " + m_options.bind;
    return false;
  }
  // Non-positive options are raised to 1 rather than rejected, as are the limits and the timeout
  // below.
  const unsigned threads = m_options.threads > 0 ? static_cast<unsigned>(m_options.threads) : 1;
  m_maxConnections = ConnectionLimit(m_options.maxConnections > 0 ? m_options.maxConnections : 1);
  const unsigned perAddress =
      m_options.perAddressLimit > 0 ? static_cast<unsigned>(m_options.perAddressLimit) : 1;
  const int headSeconds = m_options.headTimeoutSeconds > 0 ? m_options.headTimeoutSeconds : 1;
  m_watch = std::make_unique<SConnectionWatch>(std::chrono::seconds(headSeconds));
  // The watch starts before the daemon because NotifyConnection reports to it as soon as
  // connections arrive.
  if (!m_watch->Start()) {
    *error = "cannot start the connection watch";
    return false;
  }
  // libmicrohttpd's connection limit is the served limit plus kRefusalSlots, so the extra
  // connections reach Access and get 503; libmicrohttpd itself enforces the per-address limit and
  // the idle timeout.
  m_daemon = MHD_start_daemon(
      flags, m_options.port, nullptr, nullptr, &Access, this,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutSeconds,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m_maxConnections + kRefusalSlots),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, &NotifyConnection, this,
      MHD_OPTION_END);
  if (m_daemon == nullptr) {
    // Stopping the watch again means a failed Start leaves no thread running.
    m_watch->Stop();
    *error = "cannot listen on " + m_options.bind + " port " + std::to_string(m_options.port);
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
  // With port 0 the system chose the port, so it is read back from the daemon, with the option's
  // value as the fallback.
  m_port = info != nullptr ? info->port : m_options.port;
  return true;
}

void SHttpDaemon::Stop() {
  if (m_daemon != nullptr) {
    // The daemon stops first, so its connections' closing notifications still reach the watch.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
  }
  // Stopping an already stopped watch has no thread left to join, so Stop can run again from the
  // destructor.
  if (m_watch != nullptr) m_watch->Stop();
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  // Nothing to do when the limit cannot be read or the soft limit already equals the hard one.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void BlockStopSignals() {
  // Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Threads inherit the mask, so every thread started later leaves these signals to WaitForSignal.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  int received = 0;
  // sigwait takes one pending signal from the set; a failure counts as a stop.
  if (sigwait(&set, &received) != 0) return false;
  return received == SIGHUP;
}

}  // namespace pkgserver
