/*
 * Turns the package server's arguments into SServerOptions. SplitToolOptions first splits them
 * into name and value pairs for the eight known options and the help flag; then each pair is
 * checked and stored, with numbers held to the range its error message states. Options that are
 * not given keep the values *options already holds. kServerUsage is the help text for the same
 * options.
 */
#include "tools/pkgserver/server_options.h"

#include "framework/tool_options.h"

namespace pkgserver {

// Kept in step with the names passed to SplitToolOptions below, so an option added there needs a
// line here too.
const char kServerUsage[] =
    "usage: pkgserver --repo DIR [--bind ADDRESS] [--port N] [--delay-ms N] [--threads N]\n"
    "                 [--head-timeout S] [--per-address N] [--max-connections N]\n"
    "Serves the products and archives of DIR (DIR/products/*.txt, DIR/archives/*.pka)\n"
    "to the installer at http://ADDRESS:PORT/tollan/cgi-bin/package.pl.\n"
    "  --bind ADDRESS  the address to listen on (default 127.0.0.1)\n"
    "  --port N        the port (default 0: a free one; \"listening on N\" tells which)\n"
    "  --delay-ms N    hold each reply N milliseconds, to try a distant server locally\n"
    "  --threads N     answering threads (default 4)\n"
    "  --head-timeout S      close a connection whose request head is not in after\n"
    "                        S seconds (default 10)\n"
    "  --per-address N       connections at once from one client address (default 128)\n"
    "  --max-connections N   open connections before requests are answered 503\n"
    "                        (default 4096, held to the open-file limit)\n"
    "Started as a CGI program (GATEWAY_INTERFACE set) it answers the one request\n"
    "of the run, with the repository named by PKGSERVER_REPO unless --repo is given.\n";

bool ParseServerOptions(const std::vector<std::string>& args, SServerOptions* options,
                        std::string* error) {
  std::vector<SToolOption> given;
  if (!SplitToolOptions(args,
                        {"--repo", "--bind", "--port", "--delay-ms", "--threads", "--head-timeout",
                         "--per-address", "--max-connections"},
                        &given, &options->help, error)) {
    return false;
  }
  // Pairs are taken in the order given, so a repeated option overrides the earlier value. The
  // first bad value stops the parse, and options stored before it stay stored.
  for (const SToolOption& option : given) {
    const std::string& name = option.name;
    const std::string& value = option.value;
    long number = 0;
    if (name == "--repo") {
      options->repo = value;
    } else if (name == "--bind") {
      options->daemon.bind = value;
    } else if (name == "--port") {
      if (!ParseToolNumber(value, 0, 65535, &number)) {
        *error = "--port takes a number from 0 to 65535";
        return false;
      }
      // The range 0..65535 makes the cast exact; 0 asks for a free port, as the usage text says.
      options->daemon.port = static_cast<uint16_t>(number);
    } else if (name == "--delay-ms") {
      if (!ParseToolNumber(value, 0, 600000, &number)) {
        *error = "--delay-ms takes a number from 0 to 600000";
        return false;
      }
      options->daemon.delayMs = static_cast<int>(number);
    } else if (name == "--head-timeout") {
      if (!ParseToolNumber(value, 1, 3600, &number)) {
        *error = "--head-timeout takes a number of seconds from 1 to 3600";
        return false;
      }
      options->daemon.headTimeoutSeconds = static_cast<int>(number);
    } else if (name == "--per-address") {
      if (!ParseToolNumber(value, 1, 1000000, &number)) {
        *error = "--per-address takes a number from 1 to 1000000";
        return false;
      }
      options->daemon.perAddressLimit = static_cast<int>(number);
    } else if (name == "--max-connections") {
      if (!ParseToolNumber(value, 1, 1000000, &number)) {
        *error = "--max-connections takes a number from 1 to 1000000";
        return false;
      }
      options->daemon.maxConnections = static_cast<int>(number);
    } else {
      // Reached only by --threads, the one listed name without a branch of its own above.
      if (!ParseToolNumber(value, 1, 256, &number)) {
        *error = "--threads takes a number from 1 to 256";
        return false;
      }
      options->daemon.threads = static_cast<int>(number);
    }
  }
  // No option is required here: an empty repo is not rejected by this function.
  return true;
}

}  // namespace pkgserver
