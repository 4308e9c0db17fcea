// One exchange with the package server as the installer makes it: a new
// connection, an HTTP/1.0 POST of content type x-varnholt/package whose body
// is a token and a request frame, and the reply read until the server
// closes. The reply body is a result line ended by a zero byte, then a
// reply frame; the frame's payload streams into a caller's sink, so a
// record is checked as it arrives and never held whole.
#ifndef ORVA_TOOLS_PKGLOAD_PACKAGE_EXCHANGE_H_
#define ORVA_TOOLS_PKGLOAD_PACKAGE_EXCHANGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/byte_sink.h"
#include "net/package_frame.h"

namespace pkgload {

// Where requests go: an http URL taken apart once, before any thread starts.
struct SServerAddress {
  std::string host;        // as written in the URL; also the Host header
  uint16_t port = 80;
  uint32_t address = 0;    // IPv4, host byte order
  std::string path;        // "/tollan/cgi-bin/package.pl"
};

// Reads "http://HOST[:PORT][/PATH][#ANCHOR]" (the anchor is dropped) and
// looks HOST up. False with `error` for another scheme, credentials in the
// URL, a bad port or a host that does not resolve.
bool ParseServerUrl(const std::string& url, SServerAddress* server, std::string* error);

struct SExchangeResult {
  int httpStatus = 0;
  std::string resultLine;  // without its zero byte
  SPackageFrameDecoder::Status frameStatus = SPackageFrameDecoder::kInProgress;
  uint64_t bodyBytes = 0;
  std::string error;       // the first fault; empty on success
};

// Sends `payload` (a command payload) in a frame with `token` and reads the
// reply. True only when the HTTP status is 200, the body is as long as a
// Content-Length says, the result line starts with "0", the frame is whole
// and intact and `payloadSink` took every payload byte and finished with
// success. `payloadSink` is finished in every case. A socket call waits at
// most `timeoutMs`.
bool PostPackageCommand(const SServerAddress& server, uint32_t token, std::string_view payload,
                        SByteSink* payloadSink, int timeoutMs, SExchangeResult* result);

// A plain GET of `path` (a static repository's file), as the installer
// makes it: a new connection, HTTP/1.0, read until the server closes. True
// only for status 200, a body as long as a Content-Length says, and `sink`
// taking every byte and finishing with success; `sink` is finished in every
// case.
bool GetFile(const SServerAddress& server, const std::string& path, SByteSink* sink,
             int timeoutMs, SExchangeResult* result);

}  // namespace pkgload

#endif  // ORVA_TOOLS_PKGLOAD_PACKAGE_EXCHANGE_H_
