// SProductRunSteps: the steps of the installer - those that talk to the
// package server (fetching a product's list and signatures, the built-in
// server's URL, closing the session when the application quits), the choice
// before the pass (the proposed install location and the choice page), the
// installation pass (app/passes/install_pass.h), the uninstall pass and the
// start of the installed product.
//
// It keeps one package request for the lists and signatures, made in the
// run's network session (SRunState::network): the chain of exchanges
// (handshake, chain token, closing command) belongs to that session, and
// every list fetch reuses the request.
#ifndef ORVA_APP_RUN_PRODUCT_STEPS_H_
#define ORVA_APP_RUN_PRODUCT_STEPS_H_

#include <memory>
#include <string>

#include "app/passes/run_steps.h"
#include "net/package_request.h"

class SProductRunSteps : public SRunSteps {
 public:
  // The preferences entry that names the package server, and the URL built
  // from the string table's host when it names none.
  static constexpr const char* kServerSection = "server";
  static constexpr const char* kServerUrlKey = "url";
  static SString BuiltInServerUrl();
  // The preferences entry that sets how long a server may stay silent
  // before a transfer fails (seconds; 0: no limit; default 60).
  static constexpr const char* kNetworkSection = "network";
  static constexpr const char* kStallSecondsKey = "stall_seconds";
  // A PEM file of CA certificates that https transfers trust besides the
  // system's roots (Linux; Windows trusts its certificate store).
  static constexpr const char* kCaFileKey = "ca_file";
  // The slowest a transfer may go on before it fails and is tried again:
  // bytes per second on average over a window of seconds (defaults 1024
  // and 60; 0 for either: no floor).
  static constexpr const char* kSlowBytesPerSecondKey = "slow_bytes_per_second";
  static constexpr const char* kSlowWindowSecondsKey = "slow_window_seconds";
  static void ApplyNetworkPreferences(SNetSession& session);

  SProductRunSteps() = default;

  // The location the product is recorded at, else the program files folder,
  // else the root of the system drive (app/state/location.h); failed when
  // none is usable.
  SResult FindDefaultLocation(const SRunState& state, SFileSpec* location) override;
  // Builds the page the first time, looks at the location again and shows
  // it (app/pages/choice_page.h).
  SResult ShowChoicePage(SChoicePage& page) override;

  SResult FetchList(const SRunState& state, const SString& url, std::string* text) override;
  // The preferences' server URL when the running application's preferences
  // name one, else BuiltInServerUrl().
  SString DefaultServerUrl() override;
  SResult FetchSignature(const SRunState& state, const SString& serverUrl,
                         const SString& archive, std::string* text) override;
  SResult FetchPatchSignature(const SRunState& state, const SString& serverUrl,
                              const SString& archive, std::string* text) override;
  SMetadataFetcher::Got FetchMetadata(const SRunState& state, const SString& url,
                                      std::string* text, SString* why) override;

  SResult RunInstallPass(SRunState& state, SPassHost& host) override;
  // Removes the product completely or in part (app/passes/uninstall_pass.h).
  SResult RunUninstallPass(SRunState& state, SPassHost& host) override;
  // Writes the launch file and starts `program` (app/passes/launch_file.h).
  SResult StartProduct(const SRunState& state, const SFileSpec& program, bool updated,
                       SPassHost& host) override;

  void EndSession() override;

 private:
  // Makes the request in `state`'s session unless it works in it already,
  // so that EndSession closes the chain that session's exchanges (lists,
  // signatures or the pass's item fetches) opened.
  void UseSession(const SRunState& state);
  // Fetches a manifest (`what`: a SRepositoryFetch::What) for
  // FetchSignature and FetchPatchSignature.
  SResult FetchManifest(const SRunState& state, const SString& serverUrl, const SString& archive,
                        int what, std::string* text);
  // The same, with the session's settings brought up to date (the
  // preferences, the default server, the user agent).
  SPackageRequest& RequestFor(const SRunState& state);

  // Kept with the request, which works in it.
  std::shared_ptr<SNetSession> m_session;
  std::unique_ptr<SPackageRequest> m_request;
};

#endif  // ORVA_APP_RUN_PRODUCT_STEPS_H_
