/*
 * Implements the session's settings accessors and the handshake and closing flags. Each call takes
 * m_mutex, so a setting written on one thread is read whole on another, and the two chain flags
 * are always tested and changed together.
 */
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

bool SNetSession::BeginHandshake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_handshakeDone || m_handshakeRunning) return false;
  // Marked done before the exchange ends, so a second request arriving meanwhile neither shakes
  // hands again nor starts closing. EndHandshake(true) takes the mark back.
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
