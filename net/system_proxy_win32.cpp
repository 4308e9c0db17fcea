#include "net/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "string_ids.h"

namespace {

// The settings strings are ASCII in practice; the program's texts are in
// the ANSI code page.
SString Narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return SString();
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return SString();
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes - 1));
  return SString::FromView(out);
}

std::wstring Widen(const SString& text) {
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (wide <= 1) return std::wstring();
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), wide);
  out.resize(static_cast<size_t>(wide - 1));
  return out;
}

// The strings WinHTTP hands over are the caller's to free.
struct SIeConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG value = {};
  ~SIeConfig() {
    if (value.lpszAutoConfigUrl != nullptr) GlobalFree(value.lpszAutoConfigUrl);
    if (value.lpszProxy != nullptr) GlobalFree(value.lpszProxy);
    if (value.lpszProxyBypass != nullptr) GlobalFree(value.lpszProxyBypass);
  }
};

struct SProxyInfo {
  WINHTTP_PROXY_INFO value = {};
  ~SProxyInfo() {
    if (value.lpszProxy != nullptr) GlobalFree(value.lpszProxy);
    if (value.lpszProxyBypass != nullptr) GlobalFree(value.lpszProxyBypass);
  }
};

struct SSession {
  HINTERNET handle = nullptr;
  ~SSession() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};

// The choice from a server list and its bypass list.
void ChooseFromLists(const SString& servers, const SString& bypass, bool https, const SString& host, uint16_t port,
                     SProxyChoice* out) {
  *out = SProxyChoice();
  if (BypassListMatches(bypass, https, host, port)) return;
  ProxyFromServerList(servers, https, out);
}

// Runs automatic detection and/or the configuration script for `url`. True
// when it gave an answer (a proxy or direct); false when no script was found
// or it failed, so that the manual settings apply.
bool AutomaticProxy(const SUrl& url, const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config, bool https,
                    const SString& host, uint16_t port, SProxyChoice* out) {
  SSession session;
  session.handle = WinHttpOpen(L"Orva", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session.handle == nullptr) return false;
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (config.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (config.lpszAutoConfigUrl != nullptr && *config.lpszAutoConfigUrl != L'\0') {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
  }
  // A script server that asks who we are gets the user's logon.
  options.fAutoLogonIfChallenged = TRUE;
  // The script sees the URL without its credentials.
  const std::wstring target = Widen(url.TextWithoutCredentials());
  SProxyInfo info;
  if (!WinHttpGetProxyForUrl(session.handle, target.c_str(), &options, &info.value)) return false;
  *out = SProxyChoice();
  if (info.value.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    ChooseFromLists(Narrow(info.value.lpszProxy), Narrow(info.value.lpszProxyBypass), https, host, port, out);
  }
  return true;
}

}  // namespace

SSystemProxyAnswer SystemProxyFor(const SUrl& url, SProxyChoice* out, SString* error) {
  *out = SProxyChoice();
  const bool https = url.HasScheme("https");
  if (!https && !url.HasScheme(SUrl::HttpScheme())) return SSystemProxyAnswer::kChosen;
  SUrlAuthority authority;
  if (!SUrl::SplitHostPart(url.HostPart(), &authority)) return SSystemProxyAnswer::kChosen;
  const uint16_t port = authority.hasPort ? authority.port : (https ? 443 : 80);
  SIeConfig config;
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config.value)) {
    const DWORD code = GetLastError();
    // No settings stored at all: the machine goes direct.
    if (code == ERROR_FILE_NOT_FOUND) return SSystemProxyAnswer::kChosen;
    *error = SString::Substitute(SString(kStrProxySystemFailed), SString::FromUInt(code));
    return SSystemProxyAnswer::kFailed;
  }
  const bool automatic =
      config.value.fAutoDetect || (config.value.lpszAutoConfigUrl != nullptr && *config.value.lpszAutoConfigUrl != L'\0');
  if (automatic && AutomaticProxy(url, config.value, https, authority.host, port, out)) {
    return SSystemProxyAnswer::kChosen;
  }
  ChooseFromLists(Narrow(config.value.lpszProxy), Narrow(config.value.lpszProxyBypass), https, authority.host, port,
                  out);
  return SSystemProxyAnswer::kChosen;
}
