#include "tools/pkgserver/server_options.h"

namespace pkgserver {
namespace {

bool ParseNumber(const std::string& text, long max, long* value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = v;
  return true;
}

}  // namespace

const char kServerUsage[] =
    "usage: pkgserver --repo DIR [--bind ADDRESS] [--port N] [--delay-ms N] [--threads N]\n"
    "Serves the products and archives of DIR (DIR/products/*.txt, DIR/archives/*.pka)\n"
    "to the installer at http://ADDRESS:PORT/tollan/cgi-bin/package.pl.\n"
    "  --bind ADDRESS  the address to listen on (default 127.0.0.1)\n"
    "  --port N        the port (default 0: a free one; \"listening on N\" tells which)\n"
    "  --delay-ms N    hold each reply N milliseconds, to try a distant server locally\n"
    "  --threads N     answering threads (default 4)\n"
    "Started as a CGI program (GATEWAY_INTERFACE set) it answers the one request\n"
    "of the run, with the repository named by PKGSERVER_REPO unless --repo is given.\n";

bool ParseServerOptions(const std::vector<std::string>& args, SServerOptions* options,
                        std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    const size_t eq = name.find('=');
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      options->help = true;
      continue;
    }
    if (name != "--repo" && name != "--bind" && name != "--port" && name != "--delay-ms" &&
        name != "--threads") {
      *error = "unknown option " + args[i];
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    long number = 0;
    if (name == "--repo") {
      options->repo = value;
    } else if (name == "--bind") {
      options->daemon.bind = value;
    } else if (name == "--port") {
      if (!ParseNumber(value, 65535, &number)) {
        *error = "--port takes a number from 0 to 65535";
        return false;
      }
      options->daemon.port = static_cast<uint16_t>(number);
    } else if (name == "--delay-ms") {
      if (!ParseNumber(value, 600000, &number)) {
        *error = "--delay-ms takes a number from 0 to 600000";
        return false;
      }
      options->daemon.delayMs = static_cast<int>(number);
    } else {
      if (!ParseNumber(value, 256, &number) || number == 0) {
        *error = "--threads takes a number from 1 to 256";
        return false;
      }
      options->daemon.threads = static_cast<int>(number);
    }
  }
  return true;
}

}  // namespace pkgserver
