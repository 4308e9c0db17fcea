/*
 * Implements the package-server steps. Each fetch re-reads the network stall preference and the
 * server URL from the running application's preferences. It then points the single owned
 * SPackageRequest at the given URL and product code before sending the command. EndSession closes
 * that request's chain when the application quits.
 */
#include "app/run/server_steps.h"

#include "app/records/list_scan.h"
#include "framework/ui/application.h"
#include "framework/preferences.h"
#include "install/signed_manifest.h"
#include "net/net_connection.h"
#include "string_ids.h"

SServerRunSteps::SServerRunSteps() : m_request(std::make_unique<SPackageRequest>()) {}

SString SServerRunSteps::BuiltInServerUrl() {
  return "http://" + SString(kStrDefaultServerHost) + SPackageRequest::kDefaultServerPath;
}

SString SServerRunSteps::DefaultServerUrl() {
  SApplication* application = SApplication::Current();
  SString url;
  // Preferences are consulted only once the application has started; an entry that is absent or
  // empty falls back to the built-in URL.
  if (application != nullptr && application->IsStarted() &&
      application->preferences().Get(kServerSection, kServerUrlKey, &url) && !url.IsEmpty()) {
    return url;
  }
  return BuiltInServerUrl();
}

void SServerRunSteps::ApplyNetworkPreferences() {
  SApplication* application = SApplication::Current();
  SString text;
  uint32_t seconds = 0;
  if (application != nullptr && application->IsStarted() &&
      application->preferences().Get(kNetworkSection, kStallSecondsKey, &text) &&
      text.ToUInt(&seconds) && seconds <= 86400u) {
    SNetConnection::SetStallTimeoutMs(static_cast<int>(seconds) * 1000);
  }
}

SStepAnswer SServerRunSteps::FetchList(const SRunState& state, const SString& url,
                                       std::string* text, SString* serverMessage,
                                       SString* errorText) {
  ApplyNetworkPreferences();
  SPackageRequest::SetDefaultServerUrl(DefaultServerUrl());
  SPackageRequest::SetUserAgent(state.server.clientIdentification);
  m_request->SetServerUrl(url);
  m_request->SetProductCode(state.server.productCode);
  if (m_request->GetFileList(text, kMaxFetchedListBytes)) return SStepAnswer::kDone;

  // The box names what went wrong: the server's own words when it refused,
  // else the connection's error, else the reply that came cut or damaged (a
  // connection that simply ended must never pass for a whole list).
  text->clear();
  // kResultNoReply means no server answer arrived, so its message is not shown.
  if (m_request->resultCode() != 0 && m_request->resultCode() != SPackageRequest::kResultNoReply) {
    *serverMessage = m_request->serverMessage();
  }
  *errorText = m_request->ErrorText();
  // A result code of 0 with both texts empty means the transfer ended without an error yet without
  // a complete list, so the damaged-reply text is shown instead.
  if (serverMessage->IsEmpty() && errorText->IsEmpty() && m_request->resultCode() == 0) {
    *errorText = SString(kStrReplyDamaged);
  }
  return SStepAnswer::kFailed;
}

SStepAnswer SServerRunSteps::FetchSignature(const SRunState& state, const SString& serverUrl,
                                            const SString& archive, std::string* text) {
  ApplyNetworkPreferences();
  SPackageRequest::SetDefaultServerUrl(DefaultServerUrl());
  SPackageRequest::SetUserAgent(state.server.clientIdentification);
  m_request->SetServerUrl(serverUrl);
  m_request->SetProductCode(archive);
  // For the signature command only, the product code field carries the archive name.
  const bool got = m_request->GetSignature(text, kMaxSignedManifestSize);
  // The list command that may follow names the product again.
  m_request->SetProductCode(state.server.productCode);
  if (got) return SStepAnswer::kDone;
  text->clear();
  return SStepAnswer::kFailed;
}

void SServerRunSteps::EndSession() { m_request->EndChain(); }
