// The package server's request handling, apart from any HTTP front end:
// a request body (token and request frame) goes in, a reply comes out.
//
// Result lines: "0 OK"; "400 ..." for a malformed frame or command;
// "404 no such product", "404 no such archive", "404 no such file",
// "404 no signature", "404 no such patch";
// "500 ..." when an archive cannot be read; "501 unknown command N".
// Every reply carries a reply frame after the result line and its zero
// byte; a failed request's frame holds no payload.
//
// The token in front of each request frame chains the client's requests;
// the server does not check it, so any number of replicas can answer a
// client's requests without sharing state.
#ifndef ORVA_TOOLS_PKGSERVER_PACKAGE_SERVER_H_
#define ORVA_TOOLS_PKGSERVER_PACKAGE_SERVER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/stream.h"
#include "net/package_frame.h"
#include "tools/pkgserver/repository.h"
#include "tools/pkgserver/repository_source.h"

namespace pkgserver {

constexpr int kResultOk = 0;
constexpr int kResultBadRequest = 400;
constexpr int kResultNotFound = 404;
constexpr int kResultServerError = 500;
constexpr int kResultUnknownCommand = 501;

// What one request produced: the result and the reply payload, which is
// either held in memory or a record of an archive file, opened and
// positioned at its start.
struct SReply {
  int code = kResultOk;
  // The command number; -1 when the request frame could not be read.
  int64_t command = -1;
  std::string message = "OK";
  // "cmd=N product=CODE", "cmd=N archive=STEM key=KEY": the request's
  // fields as the log shows them (empty when the command is unknown).
  std::string logFields;
  std::string payload;
  std::unique_ptr<SFileStream> record;
  int64_t recordLength = 0;

  // "CODE MESSAGE", without the terminating zero byte.
  std::string ResultLine() const;
  // The request's log line: the fields, " -> " and the code.
  std::string LogLine() const;
  int64_t PayloadLength() const;
};

class SPackageServer {
 public:
  // `repository` is not owned and must not change while the server runs.
  // `serverValue` is what command 20 hands out.
  SPackageServer(const SRepository* repository, uint32_t serverValue,
                 SaltSource salts = RandomSaltValue);
  // Each request is answered from what `source` (not owned) gives at its
  // start.
  SPackageServer(SRepositorySource* source, uint32_t serverValue,
                 SaltSource salts = RandomSaltValue);

  // Answers one request body. `serverUrl` is the server's own URL as the
  // request reached it (http://host/path); command 1 names it in every
  // fileset's source. Safe to call from several threads at once.
  SReply Handle(std::string_view body, std::string_view serverUrl) const;

  const SaltSource& salts() const { return m_salts; }
  // The repository a request arriving now would be answered from.
  std::shared_ptr<const SRepository> repository() const { return m_source->Current(); }

 private:
  SReply FileList(const SRepository& repository, std::string_view code,
                  std::string_view serverUrl) const;
  SReply FetchItem(const SRepository& repository, std::string_view stem,
                   std::string_view key) const;
  // The signed manifest beside a listed archive (STEM.sig); "not found"
  // when the archive has none.
  // `extension` ".sig" or ".psig" (the manifest that names the patches).
  SReply FetchSignature(const SRepository& repository, std::string_view stem,
                        const char* extension) const;
  // The patch REPO/patches/HH/HASH for `hash`, which must be 64 lower-case
  // hex digits; "not found" when there is no such plain file.
  SReply FetchPatch(const SRepository& repository, std::string_view hash) const;

  std::unique_ptr<SFixedRepository> m_fixed;  // when built on one repository
  SRepositorySource* m_source;
  uint32_t m_serverValue;
  SaltSource m_salts;
};

// The reply body as it goes out: the result line, a zero byte and the
// reply frame, produced in blocks so that an archive record streams from
// the file.
class SReplyBody {
 public:
  SReplyBody(SReply reply, const SaltSource& salts);
  SReplyBody(const SReplyBody&) = delete;
  SReplyBody& operator=(const SReplyBody&) = delete;

  int64_t Length() const { return m_length; }
  // Copies the next bytes to `out`; returns how many (0 at the end), -1 when
  // the record cannot be read (the body then ends short).
  int64_t Read(uint8_t* out, int64_t capacity);
  // The whole body in memory (tests, CGI of small replies).
  bool ReadAll(std::string* body);

 private:
  SReply m_reply;
  std::string m_prefix;
  size_t m_prefixSent = 0;
  std::unique_ptr<SFramePayloadSource> m_source;
  SPackageFrameEncoder m_encoder;
  int64_t m_length = 0;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_PACKAGE_SERVER_H_
