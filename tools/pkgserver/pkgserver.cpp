#include "tools/pkgserver/pkgserver.h"

#include <ctime>

#include "tools/pkgserver/cgi_repository.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/http_rules.h"
#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/repository.h"
#include "tools/pkgserver/repository_source.h"
#include "tools/pkgserver/server_options.h"

namespace pkgserver {
namespace {

// The value command 20 hands out: any non-zero number. Clients fold it
// into their tokens, which this server does not check.
uint32_t NewServerValue() {
  uint32_t value;
  do value = RandomSaltValue(); while (value == 0);
  return value;
}

int RunCgi(const SServerOptions& options, const SEnvLookup& env, std::istream& in,
           std::ostream& out, std::ostream& err) {
  std::string repo = options.repo;
  if (repo.empty() && env("PKGSERVER_REPO") != nullptr) repo = env("PKGSERVER_REPO");
  SRequestLog log(&err);
  if (repo.empty()) {
    err << "pkgserver: no repository: set PKGSERVER_REPO\n";
    WriteCgiFault(out, kHttpServerError);
    return kExitFailure;
  }
  // Release metadata is a file of its own: no archive or manifest is read.
  if (IsCgiMetadataRequest(env)) {
    ServeCgiMetadata(repo, env, out, &log);
    return kExitOk;
  }
  // Only the archives the request names are indexed: a run answers one
  // request, and reading every archive for it would cost each request the
  // whole repository.
  SCgiRepository repository(
      [&err](const std::string& line) { err << "pkgserver: " << line << '\n'; });
  std::string error;
  if (!repository.Load(repo, &error)) {
    err << "pkgserver: " << error << '\n';
    WriteCgiFault(out, kHttpServerError);
    return kExitFailure;
  }
  SPackageServer server(&repository, NewServerValue());
  ServeCgiRequest(server, env, in, out, &log);
  return kExitOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, const SEnvLookup& env, std::istream& in,
        std::ostream& out, std::ostream& err) {
  SServerOptions options;
  std::string error;
  const bool cgi = env("GATEWAY_INTERFACE") != nullptr;
  if (!ParseServerOptions(args, &options, &error)) {
    err << "pkgserver: " << error << '\n' << kServerUsage;
    if (cgi) WriteCgiFault(out, kHttpServerError);
    return kExitUsage;
  }
  if (cgi) return RunCgi(options, env, in, out, err);
  if (options.help) {
    out << kServerUsage;
    return kExitOk;
  }
  if (options.repo.empty()) {
    err << "pkgserver: --repo is required\n" << kServerUsage;
    return kExitUsage;
  }
  SRequestLog log(&err);
  SWatchedRepository repository(options.repo,
                                [&log](const std::string& line) { log.Line("pkgserver: " + line); });
  if (!repository.Load(&error)) {
    err << "pkgserver: " << error << '\n';
    return kExitFailure;
  }
  SPackageServer server(&repository, NewServerValue());
  SRequestCounts counts;
  const int64_t started = static_cast<int64_t>(std::time(nullptr));
  RaiseOpenFileLimit();
  BlockStopSignals();
  SHttpDaemon daemon(&server, options.daemon, &log);
  daemon.ServeMetadata(options.repo);
  daemon.ServeStatus(&counts, [&]() {
    SServerStatus status;
    status.holder = repository.Current();
    status.repository = status.holder.get();
    status.counts = counts.Snapshot();
    status.startTime = started;
    status.loads = repository.loadCount();
    return status;
  });
  if (!daemon.Start(&error)) {
    err << "pkgserver: " << error << '\n';
    return kExitFailure;
  }
  out << "listening on " << daemon.port() << std::endl;
  // SIGHUP loads the repository again; a stop signal ends the server.
  while (WaitForSignal()) repository.Reload();
  daemon.Stop();
  return kExitOk;
}

}  // namespace pkgserver
