// pkgserver: serves a repository of products and pack list archives to the
// installer, standing alone or as a CGI program (see server_options.h).
#ifndef ORVA_TOOLS_PKGSERVER_PKGSERVER_H_
#define ORVA_TOOLS_PKGSERVER_PKGSERVER_H_

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/pkgserver/cgi_front.h"

namespace pkgserver {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Runs the server: `args` are the arguments after the program name, `env`
// reads the environment, `in`/`out` are the CGI request and response, `err`
// takes warnings and the request log. Standing alone it returns after a
// stop signal. Returns the exit status.
int Run(const std::vector<std::string>& args, const SEnvLookup& env, std::istream& in,
        std::ostream& out, std::ostream& err);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_PKGSERVER_H_
