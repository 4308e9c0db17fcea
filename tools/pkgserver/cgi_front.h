// The package server as a CGI program under a web server.
//
// The web server maps the package path to the program and passes the
// request in the CGI variables: REQUEST_METHOD, CONTENT_TYPE,
// CONTENT_LENGTH, SCRIPT_NAME (the path that reached the program, which
// becomes the server's own URL with the host), PATH_INFO (must be empty:
// nothing lies below the program), HTTP_HOST (else SERVER_NAME and
// SERVER_PORT). The body comes on standard input and the response (a
// Status line, Content-Type, Content-Length, a blank line and the body)
// goes to standard output. A GET of PATH_INFO "/metadata/NAME" answers a
// release metadata file instead.
#ifndef ORVA_TOOLS_PKGSERVER_CGI_FRONT_H_
#define ORVA_TOOLS_PKGSERVER_CGI_FRONT_H_

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/request_log.h"

namespace pkgserver {

// Looks up a CGI variable; null when it is not set.
using SEnvLookup = std::function<const char*(const char*)>;

// Answers the one request of a CGI run. Returns the HTTP status sent.
int ServeCgiRequest(const SPackageServer& server, const SEnvLookup& env, std::istream& in,
                    std::ostream& out, SRequestLog* log);

// True when the run asks for release metadata: a GET or HEAD whose
// PATH_INFO is "/metadata/NAME" (metadata_file.h).
bool IsCgiMetadataRequest(const SEnvLookup& env);
// Answers that request from `repoDir`/metadata. Returns the HTTP status
// sent.
int ServeCgiMetadata(const std::string& repoDir, const SEnvLookup& env, std::ostream& out,
                     SRequestLog* log);

// Writes a CGI response for an HTTP fault (also for a server that could not
// start: 500).
void WriteCgiFault(std::ostream& out, int status);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_CGI_FRONT_H_
