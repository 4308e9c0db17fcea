// The package server as a CGI program under a web server.
//
// The web server maps the package path to the program and passes the
// request in the CGI variables: REQUEST_METHOD, CONTENT_TYPE,
// CONTENT_LENGTH, SCRIPT_NAME (the path that reached the program, which
// becomes the server's own URL with the host), PATH_INFO (must be empty:
// nothing lies below the program), HTTP_HOST (else SERVER_NAME and
// SERVER_PORT). The body comes on standard input and the response (a
// Status line, Content-Type, Content-Length, a blank line and the body)
// goes to standard output.
#ifndef ORVA_TOOLS_PKGSERVER_CGI_FRONT_H_
#define ORVA_TOOLS_PKGSERVER_CGI_FRONT_H_

#include <functional>
#include <istream>
#include <ostream>

#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/request_log.h"

namespace pkgserver {

// Looks up a CGI variable; null when it is not set.
using SEnvLookup = std::function<const char*(const char*)>;

// Answers the one request of a CGI run. Returns the HTTP status sent.
int ServeCgiRequest(const SPackageServer& server, const SEnvLookup& env, std::istream& in,
                    std::ostream& out, SRequestLog* log);

// Writes a CGI response for an HTTP fault (also for a server that could not
// start: 500).
void WriteCgiFault(std::ostream& out, int status);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_CGI_FRONT_H_
