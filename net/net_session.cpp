#include "net/net_session.h"

void SNetSession::SetUserAgent(const SString& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_userAgent = text.Detach();
}

SString SNetSession::UserAgent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_userAgent.Detach();
}

void SNetSession::SetDefaultServerUrl(const SString& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaultServerUrl = url.Detach();
}

SString SNetSession::DefaultServerUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_defaultServerUrl.Detach();
}

void SNetSession::SetProxyOverride(const SString& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_proxyOverride = value.Detach();
}

SString SNetSession::ProxyOverride() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_proxyOverride.Detach();
}

void SNetSession::SetEnvironment(const SEnvLookup& environment) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_environment = environment ? environment : ProcessEnvironment();
}

SEnvLookup SNetSession::Environment() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_environment;
}

void SNetSession::SetTlsTrust(const STlsTrust& trust) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_extraCaFile = trust.extraCaFile.Detach();
}

STlsTrust SNetSession::TlsTrust() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  STlsTrust trust;
  trust.extraCaFile = m_extraCaFile.Detach();
  return trust;
}

bool SNetSession::BeginHandshake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_handshakeDone || m_handshakeRunning) return false;
  m_handshakeDone = true;
  m_handshakeRunning = true;
  m_chainValue = 0;
  m_serverValue = 0;
  return true;
}

void SNetSession::EndHandshake(bool cancelled) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handshakeRunning = false;
  if (cancelled) m_handshakeDone = false;
}

bool SNetSession::BeginClosing() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_handshakeDone || m_handshakeRunning) return false;
  m_handshakeDone = false;
  m_handshakeRunning = true;
  return true;
}

void SNetSession::EndClosing() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handshakeRunning = false;
}

void SNetSession::NoteRepositoryFailed(const SString& base) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failedRepositories.insert(std::string(base.c_str(), static_cast<size_t>(base.GetLength())));
}

bool SNetSession::RepositoryFailed(const SString& base) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failedRepositories.count(
             std::string(base.c_str(), static_cast<size_t>(base.GetLength()))) != 0;
}
