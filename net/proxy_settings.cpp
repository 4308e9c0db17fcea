#include "net/proxy_settings.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "net/ipv4_address.h"
#include "string_ids.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded; a "%" without two hex digits after it stays as it is.
SString PercentDecode(const SString& text) {
  SString out;
  const int length = text.GetLength();
  for (int i = 0; i < length; ++i) {
    if (text[i] == '%' && i + 2 < length && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsSchemeText(const SString& text) {
  if (text.IsEmpty()) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

bool BreaksLine(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// A decimal port from 1 to 65535.
bool ParsePort(const SString& text, uint16_t* port) {
  if (text.IsEmpty() || text.GetLength() > 5) return false;
  uint32_t value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

void TrimBlanks(SString* text) {
  int begin = 0;
  int end = text->GetLength();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank((*text)[begin])) ++begin;
  while (end > begin && blank((*text)[end - 1])) --end;
  if (begin > 0 || end < text->GetLength()) *text = text->Mid(begin, end - begin);
}

SString WithoutTrailingDot(SString name) {
  if (name.EndsWith(".")) name.DropRight(1);
  return name;
}

// One no_proxy entry against the request's host and port.
bool EntryMatches(SString entry, const SString& host, uint16_t port) {
  // An entry's port: the number after its last ":", when all digits.
  const int colon = entry.ReverseFind(':');
  if (colon >= 0) {
    uint16_t entryPort = 0;
    if (!ParsePort(entry.Mid(colon + 1), &entryPort)) return false;
    if (entryPort != port) return false;
    entry = entry.Left(colon);
  }
  if (entry.StartsWith(".")) entry = entry.Mid(1);
  entry = WithoutTrailingDot(entry);
  if (entry.IsEmpty()) return false;
  const SString name = WithoutTrailingDot(host);
  if (name.CompareNoCase(entry) == 0) return true;
  // An address is a number, not a name: "0.0.1" is no suffix of it.
  uint32_t address = 0;
  if (ParseDottedQuad(name.c_str(), &address) || ParseDottedQuad(entry.c_str(), &address)) return false;
  return name.GetLength() > entry.GetLength() && name.EndsWith("." + entry, false);
}

// The first non-empty value of `names` (in order); `used` gets its name.
SString FirstSet(const SEnvLookup& environment, std::initializer_list<const char*> names, const char** used) {
  for (const char* name : names) {
    SString value = environment(name);
    TrimBlanks(&value);
    if (!value.IsEmpty()) {
      *used = name;
      return value;
    }
  }
  return SString();
}

// The host and port a URL's request goes to; false for a host part that
// does not split.
bool TargetOf(const SUrl& url, SString* host, uint16_t* port) {
  SUrlAuthority authority;
  if (!SUrl::SplitHostPart(url.HostPart(), &authority)) return false;
  *host = authority.host;
  *port = authority.hasPort ? authority.port : (url.HasScheme("https") ? 443 : 80);
  return true;
}

// The user name as a URL carries it: bytes that would end a log line or
// change how the text reads back ("@", ":", "%", "/") as "%XX".
SString EncodedUser(const SString& user) {
  static const char kHex[] = "0123456789ABCDEF";
  SString out;
  for (int i = 0; i < user.GetLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(user[i]);
    if (BreaksLine(c) || c == '@' || c == ':' || c == '%' || c == '/') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

SString SProxyChoice::DisplayText() const {
  if (direct) return SString(kStrProxyDirect);
  SString text = "http://";
  if (hasCredentials) {
    text += EncodedUser(user);
    if (!password.IsEmpty()) text += ":***";
    text += '@';
  }
  text += host;
  text += ':';
  text += SString::FromUInt(port);
  return text;
}

bool ParseProxyUrl(const SString& input, uint16_t defaultPort, SProxyChoice* out, SString* error) {
  *out = SProxyChoice();
  SString text = input;
  TrimBlanks(&text);
  if (text.IsEmpty()) {
    *error = SString(kStrProxyEmpty);
    return false;
  }
  const int schemeEnd = text.Find("://");
  if (schemeEnd >= 0) {
    const SString scheme = text.Left(schemeEnd);
    if (scheme.CompareNoCase("http") != 0) {
      // The scheme is shown only when it cannot be part of credentials.
      *error = IsSchemeText(scheme) ? SString::Substitute(SString(kStrProxyBadScheme), scheme)
                                    : SString(kStrProxyOtherScheme);
      return false;
    }
    text = text.Mid(schemeEnd + 3);
  }
  // The authority ends where a path, query or anchor starts; a proxy URL's
  // path means nothing.
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '/' || text[i] == '?' || text[i] == '#') {
      text = text.Left(i);
      break;
    }
  }
  SProxyChoice choice;
  // The last "@" ends the credentials: a password typed with a bare "@"
  // still leaves the right host.
  const int at = text.ReverseFind('@');
  if (at >= 0) {
    const SString credentials = text.Left(at);
    text = text.Mid(at + 1);
    const int colon = credentials.Find(':');
    choice.hasCredentials = true;
    choice.user = PercentDecode(colon < 0 ? credentials : credentials.Left(colon));
    if (colon >= 0) choice.password = PercentDecode(credentials.Mid(colon + 1));
  }
  if (text.StartsWith("[")) {
    *error = SString(kStrProxyIpv6);
    return false;
  }
  choice.port = defaultPort;
  const int colon = text.ReverseFind(':');
  if (colon >= 0) {
    if (!ParsePort(text.Mid(colon + 1), &choice.port)) {
      *error = SString(kStrProxyBadPort);
      return false;
    }
    text = text.Left(colon);
  }
  if (text.IsEmpty()) {
    *error = SString(kStrProxyNoHost);
    return false;
  }
  for (int i = 0; i < text.GetLength(); ++i) {
    if (BreaksLine(static_cast<unsigned char>(text[i])) || text[i] == ':') {
      *error = SString(kStrProxyBadHost);
      return false;
    }
  }
  choice.host = text;
  choice.direct = false;
  *out = choice;
  return true;
}

SEnvLookup ProcessEnvironment() {
  return [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? SString() : SString(value);
  };
}

bool NoProxyMatches(const SString& listText, const SString& host, uint16_t port) {
  SString list = listText;
  TrimBlanks(&list);
  if (list == "*") return true;
  int start = 0;
  const int length = list.GetLength();
  while (start < length) {
    int end = start;
    while (end < length && list[end] != ',' && list[end] != ' ' && list[end] != '\t') ++end;
    if (end > start && EntryMatches(list.Mid(start, end - start), host, port)) return true;
    start = end + 1;
  }
  return false;
}

bool ProxyFromEnvironment(const SUrl& url, const SEnvLookup& environment, SProxyChoice* out, SString* error) {
  *out = SProxyChoice();
  const char* variable = nullptr;
  SString value;
  if (url.HasScheme(SUrl::HttpScheme())) {
    // Never HTTP_PROXY: see the header.
    value = FirstSet(environment, {"http_proxy"}, &variable);
  } else if (url.HasScheme("https")) {
    value = FirstSet(environment, {"https_proxy", "HTTPS_PROXY"}, &variable);
  }
  if (value.IsEmpty()) return true;
  SString host;
  uint16_t port = 0;
  const char* noProxyVariable = nullptr;
  const SString noProxy = FirstSet(environment, {"no_proxy", "NO_PROXY"}, &noProxyVariable);
  if (TargetOf(url, &host, &port) && !noProxy.IsEmpty() && NoProxyMatches(noProxy, host, port)) return true;
  SString reason;
  if (!ParseProxyUrl(value, kDefaultProxyPort, out, &reason)) {
    *error = SString::Substitute(SString(kStrProxyInVariable), SString(variable), reason);
    return false;
  }
  return true;
}

bool IsNoProxyOverride(const SString& value) {
  SString text = value;
  TrimBlanks(&text);
  return text.CompareNoCase("none") == 0;
}

bool ChooseProxy(const SUrl& url, const SString& override, const SEnvLookup& environment, SProxyChoice* out,
                 SString* error) {
  *out = SProxyChoice();
  if (override.IsEmpty()) return ProxyFromEnvironment(url, environment, out, error);
  if (IsNoProxyOverride(override)) return true;
  SString reason;
  SProxyChoice proxy;
  if (!ParseProxyUrl(override, kDefaultProxyPort, &proxy, &reason)) {
    *error = SString::Substitute(SString(kStrProxyInOption), reason);
    return false;
  }
  if (url.HasScheme(SUrl::HttpScheme()) || url.HasScheme("https")) *out = proxy;
  return true;
}
