/*
 * Runs the package server as a CGI program. ServeCgiRequest rebuilds the request head from the CGI
 * variables, checks it with CheckRequestHead and reads exactly CONTENT_LENGTH bytes of body from
 * `in`. It then derives the server's own URL from the host and SCRIPT_NAME, and streams the
 * server's reply to `out` in 64 KiB blocks after the Status, Content-Type and Content-Length
 * lines. Any fault before the reply is logged and written by WriteCgiFault. IsCgiMetadataRequest
 * and ServeCgiMetadata handle the separate metadata path.
 */
#include "tools/pkgserver/cgi_front.h"

#include <string>
#include <string_view>
#include <vector>

#include "tools/pkgserver/http_rules.h"
#include "tools/pkgserver/metadata_file.h"
#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

constexpr int64_t kOutputBlock = 64 * 1024;

// An unset variable reads as empty, so unset and empty are treated alike.
std::string Env(const SEnvLookup& env, const char* name) {
  const char* value = env(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The host the request named, else the server's own name and port.
std::string RequestHost(const SEnvLookup& env) {
  std::string host = Env(env, "HTTP_HOST");
  if (!host.empty()) return host;
  host = Env(env, "SERVER_NAME");
  const std::string port = Env(env, "SERVER_PORT");
  // Port 80 is left out: SERVER_NAME "pkg" with port 8080 gives "pkg:8080", and with 80 just
  // "pkg".
  if (!port.empty() && port != "80") host += ":" + port;
  return host;
}

// Whether the web server received the request over TLS: it says so in
// HTTPS ("on"), as the common web servers do.
bool CameOverTls(const SEnvLookup& env) {
  std::string https = Env(env, "HTTPS");
  // ASCII lowercasing makes "ON" and "On" count as well.
  for (char& c : https) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return https == "on";
}

}  // namespace

bool IsCgiMetadataRequest(const SEnvLookup& env) {
  const std::string method = Env(env, "REQUEST_METHOD");
  std::string_view name;
  return (method == "GET" || method == "HEAD") &&
         MetadataRequestName(Env(env, "PATH_INFO"), &name);
}

int ServeCgiMetadata(const std::string& repoDir, const SEnvLookup& env, std::ostream& out,
                     SRequestLog* log) {
  const std::string path = Env(env, "PATH_INFO");
  std::string_view name;
  // Meant for runs IsCgiMetadataRequest accepted, so the name is taken here without checking
  // again.
  MetadataRequestName(path, &name);
  const SMetadataAnswer answer = ReadMetadataFile(repoDir, name);
  log->Line(MetadataLogLine(name, answer.status));
  if (answer.status != kHttpOk) {
    WriteCgiFault(out, answer.status);
    return answer.status;
  }
  out << "Status: 200 OK\r\nContent-Type: " << kMetadataContentType
      << "\r\nCache-Control: " << kMetadataCacheControl
      << "\r\nContent-Length: " << answer.body.size() << "\r\n\r\n";
  // HEAD gets the same headers, including the body's length, but no body.
  if (Env(env, "REQUEST_METHOD") != "HEAD") out << answer.body;
  out.flush();
  return kHttpOk;
}

void WriteCgiFault(std::ostream& out, int status) {
  out << "Status: " << status << ' ' << HttpReason(status) << "\r\n";
  // A 405 names POST as the one method allowed.
  if (status == kHttpMethodNotAllowed) out << "Allow: POST\r\n";
  out << "Content-Type: text/plain\r\n\r\n" << HttpFaultBody(status);
  out.flush();
}

int ServeCgiRequest(const SPackageServer& server, const SEnvLookup& env, std::istream& in,
                    std::ostream& out, SRequestLog* log) {
  const char* pathInfo = env("PATH_INFO");
  SRequestHead head;
  const std::string method = Env(env, "REQUEST_METHOD");
  head.method = method;
  // Only an absent or empty PATH_INFO addresses the package service; any path below the program
  // fails the head check.
  head.pathMatches = pathInfo == nullptr || pathInfo[0] == '\0';
  head.contentType = env("CONTENT_TYPE");
  head.contentLength = env("CONTENT_LENGTH");
  uint64_t length = 0;
  // 0 means the head passed and `length` holds the declared body size; otherwise the value is the
  // HTTP status to answer with.
  int status = CheckRequestHead(head, &length);

  std::string body;
  if (status == 0) {
    body.resize(static_cast<size_t>(length));
    in.read(body.data(), static_cast<std::streamsize>(length));
    // A body shorter than declared is a bad request; Content-Length 100 with only 60 bytes read
    // gives 400.
    if (static_cast<uint64_t>(in.gcount()) != length) status = kHttpBadRequest;
  }
  std::string url;
  if (status == 0) {
    const std::string script = Env(env, "SCRIPT_NAME");
    // SCRIPT_NAME comes from the web server, so a malformed one is a server fault rather than the
    // client's.
    if (!IsUrlPath(script)) {
      status = kHttpServerError;  // the web server's configuration, not the client
    } else if (!MakeServerUrl(RequestHost(env), script, CameOverTls(env), &url)) {
      status = kHttpBadRequest;
    }
  }
  if (status != 0) {
    log->HttpFault(status);
    WriteCgiFault(out, status);
    return status;
  }

  SReply reply = server.Handle(body, url);
  log->Line(reply.LogLine());
  // The reply body is built from the reply and the server's salts, and its Length fixes
  // Content-Length before any data is read.
  SReplyBody replyBody(std::move(reply), server.salts());
  out << "Status: 200 OK\r\nContent-Type: " << kPackageContentType
      << "\r\nContent-Length: " << replyBody.Length() << "\r\n\r\n";
  std::vector<uint8_t> block(kOutputBlock);
  int64_t n;
  // Read returns 0 at the end and a negative count on failure; both stop the loop.
  while ((n = replyBody.Read(block.data(), kOutputBlock)) > 0) {
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
  }
  // A record that cannot be read any more leaves the body short of its
  // Content-Length; the client's frame check refuses it.
  out.flush();
  return kHttpOk;
}

}  // namespace pkgserver
