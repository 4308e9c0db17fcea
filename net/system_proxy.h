// The proxy the system's own settings choose for a URL.
//
// Windows: the user's proxy settings (the ones the system's Internet
// settings dialog edits), asked of WinHTTP, which is only asked which proxy;
// the transfer stays the installer's own client.
//   - automatic detection or an automatic configuration script: WinHTTP
//     runs the script for the URL (WinHttpGetProxyForUrl); when none is
//     found or it fails, the manual settings below apply, as browsers do;
//   - a manual proxy: the server list ("host:port" for every scheme, or
//     "http=host:port;https=host:port", entries split by ";" or blanks,
//     a missing port meaning 80) and its bypass list.
// Linux has no such settings: the answer is always "use the environment"
// (proxy_settings.h).
//
// The bypass list, as Windows reads it: entries split by ";" or blanks;
// "<local>" names every host without a dot; "*" stands for any run of
// characters ("*.example.com", "192.168.*"); an entry names the host whole
// otherwise ("example.com" is not "a.example.com"); names compare without
// case; "http://" or "https://" in front limits an entry to that scheme and
// ":PORT" behind to that port.
#ifndef ORVA_NET_SYSTEM_PROXY_H_
#define ORVA_NET_SYSTEM_PROXY_H_

#include <cstdint>

#include "framework/sstring.h"
#include "net/proxy_settings.h"
#include "net/url.h"

enum class SSystemProxyAnswer {
  kUseEnvironment,  // the system has no say (Linux)
  kChosen,          // `out` holds the choice, direct or a proxy
  kFailed,          // the settings could not be read; `error` says why
};

SSystemProxyAnswer SystemProxyFor(const SUrl& url, SProxyChoice* out, SString* error);

// The proxy a transfer of `url` uses, in the order that holds: the command
// line's override (`override`, see ChooseProxy: "none" or a URL), else the
// system's settings where it has any (Windows), else the environment
// (Linux). False with `error` when the override or the variable is not a
// usable proxy URL or the system's settings cannot be read: the transfer
// fails rather than go around a proxy the user set.
bool ProxyForTransfer(const SUrl& url, const SString& override, const SEnvLookup& environment, SProxyChoice* out,
                      SString* error);

// The pieces above, portable so that both builds test them.
// The proxy a server list names for `https` or plain http URLs; false when
// it names none for that scheme (the request then goes direct).
bool ProxyFromServerList(const SString& list, bool https, SProxyChoice* out);
// Whether the bypass list names the URL's host.
bool BypassListMatches(const SString& list, bool https, const SString& host, uint16_t port);

// The proxy port of a server list entry without one.
constexpr uint16_t kSystemProxyDefaultPort = 80;

#endif  // ORVA_NET_SYSTEM_PROXY_H_
