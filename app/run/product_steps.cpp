/*
 * Carries out the installer's run steps: fetching product lists, signed manifests and release
 * metadata, proposing an install location, and running the install, uninstall and start passes.
 * One package request is kept together with the network session it was made in. UseSession
 * replaces both only when a run brings a different session, so EndSession closes the chain opened
 * in the current one. Before each fetch, RequestFor refreshes that session from the preferences
 * (stall and slow-transfer limits, extra CA file) and from the run's proxy, the default server URL
 * and the user agent.
 */
#include "app/run/product_steps.h"

#include "app/pages/choice_page.h"
#include "app/passes/install_pass.h"
#include "app/passes/launch_file.h"
#include "app/passes/self_update.h"
#include "app/passes/uninstall_pass.h"
#include "app/records/list_scan.h"
#include "app/state/location.h"
#include "app/trust/signature_check.h"
#include "framework/preferences.h"
#include "framework/ui/application.h"
#include "install/signed_manifest.h"
#include "net/repository_fetch.h"
#include "net/static_request.h"
#include "string_ids.h"

SString SProductRunSteps::BuiltInServerUrl() {
  // Always plain http; the path comes from the package request, so only the host is taken from the
  // string table.
  return "http://" + SString(kStrDefaultServerHost) + SPackageRequest::kDefaultServerPath;
}

SString SProductRunSteps::DefaultServerUrl() {
  SApplication* application = SApplication::Current();
  SString url;
  // Preferences are read only once the application has started; an empty URL there falls back to
  // the built-in one, just as a missing entry does.
  if (application != nullptr && application->IsStarted() &&
      application->preferences().Get(kServerSection, kServerUrlKey, &url) && !url.IsEmpty()) {
    return url;
  }
  return BuiltInServerUrl();
}

void SProductRunSteps::ApplyNetworkPreferences(SNetSession& session) {
  SApplication* application = SApplication::Current();
  if (application == nullptr || !application->IsStarted()) return;
  SString text;
  uint32_t seconds = 0;
  // Unparsable text or more than a day leaves the session's stall limit as it is; "30" becomes
  // 30000 ms, and the 86400 cap keeps the product in int range.
  if (application->preferences().Get(kNetworkSection, kStallSecondsKey, &text) &&
      text.ToUInt(&seconds) && seconds <= 86400u) {
    session.SetStallMs(static_cast<int>(seconds) * 1000);
  }
  // Each of the pair keeps the session's value when the file names none.
  uint32_t floor = static_cast<uint32_t>(session.SlowBytesPerSecond());
  // The window goes to whole seconds and back to ms, so 60500 ms is written back as 60000 ms when
  // the preferences name no window.
  uint32_t windowSeconds = static_cast<uint32_t>(session.SlowWindowMs() / 1000);
  uint32_t value = 0;
  if (application->preferences().Get(kNetworkSection, kSlowBytesPerSecondKey, &text) &&
      text.ToUInt(&value) && value <= 1000000000u) {
    floor = value;
  }
  if (application->preferences().Get(kNetworkSection, kSlowWindowSecondsKey, &text) &&
      text.ToUInt(&value) && value <= 86400u) {
    windowSeconds = value;
  }
  session.SetSlowLimit(static_cast<int>(floor), static_cast<int>(windowSeconds) * 1000);
  // A fresh trust replaces the session's on every call, with the extra CA file set only while the
  // preferences name one.
  STlsTrust trust;
  if (application->preferences().Get(kNetworkSection, kCaFileKey, &text)) trust.extraCaFile = text;
  session.SetTlsTrust(trust);
}

void SProductRunSteps::UseSession(const SRunState& state) {
  // Comparing the shared pointers keeps the request, and its open chain, for as long as runs share
  // a session.
  if (m_session == state.network) return;
  // The old request refers to the old session, so it is destroyed before that session may be
  // released.
  m_request.reset();
  m_session = state.network;
  m_request = std::make_unique<SPackageRequest>(*m_session);
}

SPackageRequest& SProductRunSteps::RequestFor(const SRunState& state) {
  UseSession(state);
  // Runs on every call, so changed preferences take effect at the next fetch.
  ApplyNetworkPreferences(*m_session);
  m_session->SetProxyOverride(state.options.proxy);
  m_session->SetDefaultServerUrl(DefaultServerUrl());
  m_session->SetUserAgent(state.server.clientIdentification);
  return *m_request;
}

SResult SProductRunSteps::FetchList(const SRunState& state, const SString& url,
                                   std::string* text) {
  RequestFor(state);
  // `url` may name several repositories: mirrors, asked in turn.
  SRepositoryFetch fetch(*m_session, *m_request);
  m_request->SetProductCode(state.server.productCode);
  if (fetch.Fetch(url, SRepositoryFetch::kProductList, state.server.productCode, text,
                  kMaxFetchedListBytes)) {
    return SResult();
  }
  // A failed fetch never leaves part of a list behind; the error may be empty (a refusal without
  // words), and the run then says only that it could not connect.
  text->clear();
  return SResult::Failure(fetch.error());
}

SResult SProductRunSteps::FetchSignature(const SRunState& state, const SString& serverUrl,
                                        const SString& archive, std::string* text) {
  return FetchManifest(state, serverUrl, archive, SRepositoryFetch::kSignedManifest, text);
}

SResult SProductRunSteps::FetchPatchSignature(const SRunState& state, const SString& serverUrl,
                                             const SString& archive, std::string* text) {
  return FetchManifest(state, serverUrl, archive, SRepositoryFetch::kPatchManifest, text);
}

SResult SProductRunSteps::FetchManifest(const SRunState& state, const SString& serverUrl,
                                       const SString& archive, int what, std::string* text) {
  RequestFor(state);
  SRepositoryFetch fetch(*m_session, *m_request);
  // The list command that may follow names the product again.
  m_request->SetProductCode(state.server.productCode);
  if (fetch.Fetch(serverUrl, static_cast<SRepositoryFetch::What>(what), archive, text,
                  kMaxSignedManifestSize)) {
    return SResult();
  }
  text->clear();
  // An empty failure text: the caller names what went wrong.
  return SResult::Failure(SString());
}

SMetadataFetcher::Got SProductRunSteps::FetchMetadata(const SRunState& state, const SString& url,
                                                      std::string* text, SString* why) {
  // The run's session, with its proxy, https trust and transfer limits.
  RequestFor(state);
  // A plain GET outside the package request, so no handshake or chain is involved.
  SStaticRequest request(*m_session);
  if (request.GetToString(url, SString(kStrGettingSignature), text, kMaxMetadataSize)) {
    return SMetadataFetcher::Got::kFile;
  }
  text->clear();
  *why = request.ErrorText();
  // Only a not-found answer means missing; an unreachable server or any other error is a failure,
  // with its reason in `why`.
  return request.failure() == SStaticRequest::kNotFound ? SMetadataFetcher::Got::kMissing
                                                        : SMetadataFetcher::Got::kFailed;
}

void SProductRunSteps::EndSession() {
  if (m_request) m_request->EndChain();
}

SResult SProductRunSteps::FindDefaultLocation(const SRunState& state, SFileSpec* location) {
  // The run names this failure itself.
  return ProposeInstallLocation(state, location) ? SResult() : SResult::Failure(SString());
}

SResult SProductRunSteps::ShowChoicePage(SChoicePage& page) {
  page.ShowChoices();
  return SResult();
}

SResult SProductRunSteps::RunInstallPass(SRunState& state, SPassHost& host) {
  // Taking the run's session here lets EndSession close the chain that the pass's item fetches
  // open in it.
  UseSession(state);
  ApplyNetworkPreferences(*state.network);
  state.network->SetProxyOverride(state.options.proxy);
  SSelfUpdate selfUpdate(SSelfUpdate::RunningProgram());
  SInstallPass pass(state, host, &selfUpdate);
  const SResult result = pass.Run();
  // The product's floor rises with what was installed; a pass that handed
  // over leaves that to the new copy, which verifies and installs again.
  if (result.ok() && !state.results.cancelled && !state.results.handedOver) {
    RecordProductSequence(state);
    RecordReleasePin(state);
  }
  return result;
}

SResult SProductRunSteps::StartProduct(const SRunState& state, const SFileSpec& program,
                                       bool updated, SPassHost& host) {
  // The global qualifier calls the free function in launch_file rather than this member again.
  return ::StartProduct(state, program, updated, host);
}

SResult SProductRunSteps::RunUninstallPass(SRunState& state, SPassHost& host) {
  return UninstallProduct(state, host);
}
