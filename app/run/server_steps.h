// SServerRunSteps: the run's steps that talk to the package server - fetching
// a product's list, the built-in server's URL, and closing the session when
// the application quits. The other steps stay unavailable until the parts
// that provide them take their place.
//
// It owns the one package request of the application: the chain of
// exchanges (handshake, chain token, closing command) belongs to the
// process, and every list fetch reuses it.
#ifndef ORVA_APP_RUN_SERVER_STEPS_H_
#define ORVA_APP_RUN_SERVER_STEPS_H_

#include <memory>
#include <string>

#include "app/passes/run_steps.h"
#include "net/package_request.h"

class SServerRunSteps : public SUnavailableRunSteps {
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
  static void ApplyNetworkPreferences();

  SServerRunSteps();

  SStepAnswer FetchList(const SRunState& state, const SString& url, std::string* text,
                        SString* serverMessage, SString* errorText) override;
  // The preferences' server URL when the running application's preferences
  // name one, else BuiltInServerUrl().
  SString DefaultServerUrl() override;
  SStepAnswer FetchSignature(const SRunState& state, const SString& serverUrl,
                             const SString& archive, std::string* text) override;
  void EndSession() override;

 private:
  std::unique_ptr<SPackageRequest> m_request;
};

#endif  // ORVA_APP_RUN_SERVER_STEPS_H_
