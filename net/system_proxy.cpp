/*
 * Holds the portable parts of proxy choice. SplitList breaks Windows-style server and bypass lists
 * into entries. ProxyFromServerList picks the entry for the URL's scheme and parses it as a proxy
 * URL. BypassListMatches strips an entry's scheme and port in EntryMatches, then compares the host
 * with WildcardMatches. ProxyForTransfer asks the override first, then SystemProxyFor, then the
 * environment.
 */
#include "net/system_proxy.h"

#include <vector>

namespace {

bool IsListSeparator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Doubled separators give no empty entries: "a;; b" yields "a" and "b".
std::vector<SString> SplitList(const SString& list) {
  std::vector<SString> entries;
  int start = 0;
  const int length = list.GetLength();
  while (start < length) {
    int end = start;
    while (end < length && !IsListSeparator(list[end])) ++end;
    if (end > start) entries.push_back(list.Mid(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Folds ASCII letters only.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `pattern` with "*" for any run of characters against `text`, without case.
bool WildcardMatches(const char* pattern, const char* text) {
  // The last "*" seen and where the text stood then: a mismatch goes back
  // there and lets the "*" take one more character.
  const char* star = nullptr;
  const char* resume = nullptr;
  // For example, "a*c" against "abc": 'a' matches, '*' records resume at 'b', 'c' fails on 'b',
  // and the retry from the next character matches 'c'.
  while (*text != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern != '\0' && Lower(*pattern) == Lower(*text)) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool EntryMatches(SString entry, bool https, const SString& host, uint16_t port) {
  // Applies whatever the scheme or port.
  if (entry.CompareNoCase("<local>") == 0) return host.Find('.') < 0;
  const int schemeEnd = entry.Find("://");
  if (schemeEnd >= 0) {
    const SString scheme = entry.Left(schemeEnd);
    if (scheme.CompareNoCase(https ? "https" : "http") != 0) return false;
    entry = entry.Mid(schemeEnd + 3);
  }
  // The last colon splits off the port, and "*" accepts any port. A port that is not a number
  // never matches.
  const int colon = entry.ReverseFind(':');
  if (colon >= 0) {
    const SString portText = entry.Mid(colon + 1);
    entry = entry.Left(colon);
    if (portText != "*") {
      uint32_t entryPort = 0;
      if (!portText.ToUInt(&entryPort) || entryPort != port) return false;
    }
  }
  // An entry left with no host, such as ":80", never matches.
  return !entry.IsEmpty() && WildcardMatches(entry.c_str(), host.c_str());
}

}  // namespace

bool ProxyFromServerList(const SString& list, bool https, SProxyChoice* out) {
  *out = SProxyChoice();
  const char* wanted = https ? "https" : "http";
  SString forScheme;
  SString forAll;
  for (const SString& entry : SplitList(list)) {
    const int equals = entry.Find('=');
    if (equals < 0) {
      // The first entry without "=" serves every scheme, and the first "scheme=" entry for this
      // scheme wins. For https, "http=a:1;https=b:2;c:3" gives "b:2".
      if (forAll.IsEmpty()) forAll = entry;
    } else if (forScheme.IsEmpty() && entry.Left(equals).CompareNoCase(wanted) == 0) {
      forScheme = entry.Mid(equals + 1);
    }
  }
  const SString& chosen = forScheme.IsEmpty() ? forAll : forScheme;
  if (chosen.IsEmpty()) return false;
  SString error;
  // A malformed entry also yields false; its error text is dropped.
  return ParseProxyUrl(chosen, kSystemProxyDefaultPort, out, &error);
}

bool BypassListMatches(const SString& list, bool https, const SString& host, uint16_t port) {
  for (const SString& entry : SplitList(list)) {
    if (EntryMatches(entry, https, host, port)) return true;
  }
  return false;
}

bool ProxyForTransfer(const SUrl& url, const SString& override, const SEnvLookup& environment, SProxyChoice* out,
                      SString* error) {
  // A non-empty override decides alone, ahead of the system and the environment.
  if (!override.IsEmpty()) return ChooseProxy(url, override, environment, out, error);
  switch (SystemProxyFor(url, out, error)) {
    case SSystemProxyAnswer::kChosen:
      return true;
    case SSystemProxyAnswer::kFailed:
      return false;
    case SSystemProxyAnswer::kUseEnvironment:
      break;
  }
  return ProxyFromEnvironment(url, environment, out, error);
}
