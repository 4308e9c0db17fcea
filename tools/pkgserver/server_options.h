// The package server's command line:
//
//   pkgserver --repo DIR [--bind ADDRESS] [--port N] [--delay-ms N] [--threads N]
//             [--head-timeout S] [--per-address N] [--max-connections N]
//
// Started by a web server as a CGI program (GATEWAY_INTERFACE set), it needs
// no arguments: the repository comes from PKGSERVER_REPO unless --repo is
// given.
#ifndef ORVA_TOOLS_PKGSERVER_SERVER_OPTIONS_H_
#define ORVA_TOOLS_PKGSERVER_SERVER_OPTIONS_H_

#include <string>
#include <vector>

#include "tools/pkgserver/http_daemon.h"

namespace pkgserver {

struct SServerOptions {
  std::string repo;
  SDaemonOptions daemon;
  bool help = false;
};

// Reads `args` (after the program name). False with `error` on an unknown
// option, a missing value or a number out of range.
bool ParseServerOptions(const std::vector<std::string>& args, SServerOptions* options,
                        std::string* error);

extern const char kServerUsage[];

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_SERVER_OPTIONS_H_
