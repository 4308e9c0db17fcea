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
#include "net/net_connection.h"
#include "string_ids.h"

SProductRunSteps::SProductRunSteps() : m_request(std::make_unique<SPackageRequest>()) {}

SString SProductRunSteps::BuiltInServerUrl() {
  return "http://" + SString(kStrDefaultServerHost) + SPackageRequest::kDefaultServerPath;
}

SString SProductRunSteps::DefaultServerUrl() {
  SApplication* application = SApplication::Current();
  SString url;
  if (application != nullptr && application->IsStarted() &&
      application->preferences().Get(kServerSection, kServerUrlKey, &url) && !url.IsEmpty()) {
    return url;
  }
  return BuiltInServerUrl();
}

void SProductRunSteps::ApplyNetworkPreferences() {
  SApplication* application = SApplication::Current();
  SString text;
  uint32_t seconds = 0;
  if (application != nullptr && application->IsStarted() &&
      application->preferences().Get(kNetworkSection, kStallSecondsKey, &text) &&
      text.ToUInt(&seconds) && seconds <= 86400u) {
    SNetConnection::SetStallTimeoutMs(static_cast<int>(seconds) * 1000);
  }
}

SResult SProductRunSteps::FetchList(const SRunState& state, const SString& url,
                                   std::string* text) {
  ApplyNetworkPreferences();
  SPackageRequest::SetDefaultServerUrl(DefaultServerUrl());
  SPackageRequest::SetUserAgent(state.server.clientIdentification);
  m_request->SetServerUrl(url);
  m_request->SetProductCode(state.server.productCode);
  if (m_request->GetFileList(text, kMaxFetchedListBytes)) return SResult();

  // The box names what went wrong: the server's own words when it refused,
  // else the connection's error, else the reply that came cut or damaged (a
  // connection that simply ended must never pass for a whole list).
  text->clear();
  SResult result;
  const int code = m_request->resultCode();
  if (code != 0 && code != SPackageRequest::kResultNoReply) result.Fail(m_request->serverMessage());
  result.Fail(m_request->ErrorText());
  if (code == 0) result.Fail(SString(kStrReplyDamaged));
  return result;
}

SResult SProductRunSteps::FetchSignature(const SRunState& state, const SString& serverUrl,
                                        const SString& archive, std::string* text) {
  ApplyNetworkPreferences();
  SPackageRequest::SetDefaultServerUrl(DefaultServerUrl());
  SPackageRequest::SetUserAgent(state.server.clientIdentification);
  m_request->SetServerUrl(serverUrl);
  m_request->SetProductCode(archive);
  const bool got = m_request->GetSignature(text, kMaxSignedManifestSize);
  // The list command that may follow names the product again.
  m_request->SetProductCode(state.server.productCode);
  if (got) return SResult();
  text->clear();
  return SResult::Failure(SString());
}

void SProductRunSteps::EndSession() { m_request->EndChain(); }

SResult SProductRunSteps::FindDefaultLocation(const SRunState& state, SFileSpec* location) {
  // The run names this failure itself.
  return ProposeInstallLocation(state, location) ? SResult() : SResult::Failure(SString());
}

SResult SProductRunSteps::ShowChoicePage(SChoicePage& page) {
  page.ShowChoices();
  return SResult();
}

SResult SProductRunSteps::RunInstallPass(SRunState& state, SPassHost& host) {
  ApplyNetworkPreferences();
  SSelfUpdate selfUpdate(SSelfUpdate::RunningProgram());
  SInstallPass pass(state, host, &selfUpdate);
  const SResult result = pass.Run();
  // The product's floor rises with what was installed; a pass that handed
  // over leaves that to the new copy, which verifies and installs again.
  if (result.ok() && !state.results.cancelled && !state.results.handedOver) {
    RecordProductSequence(state);
  }
  return result;
}

SResult SProductRunSteps::StartProduct(const SRunState& state, const SFileSpec& program,
                                       bool updated, SPassHost& host) {
  return ::StartProduct(state, program, updated, host);
}

SResult SProductRunSteps::RunUninstallPass(SRunState& state, SPassHost& host) {
  return UninstallProduct(state, host);
}
