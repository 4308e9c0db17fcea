/*
 * Splits URL text into scheme, host part, directory, file and anchor, and rebuilds the text from
 * those parts. Parse rejects a missing scheme, line-breaking bytes and a bad port before storing
 * anything, then hands the path to SetPath, which ends in Recompose; every change to a part is
 * followed by Recompose so m_text stays in step. EscapePath and UnescapePath convert between local
 * and URL paths byte by byte, and FromFilePath and ToFilePath use them, dropping and restoring a
 * POSIX path's leading separator.
 */
#include "net/url.h"

#include "framework/platform.h"

namespace {

// Letters, digits and the listed marks pass through EscapePath unchanged; every other byte is
// percent-encoded.
bool KeptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "$-_.+!*'():"; *p != '\0'; ++p) {
    if (c == static_cast<unsigned char>(*p)) return true;
  }
  return false;
}

// Bytes that may not stand in a scheme or host part: they would end or split
// the request line or the host line of a request.
bool HasLineBreakingBytes(const SString& text) {
  int length = text.GetLength();
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // 0x20 and below covers space, tab, CR and LF, so a host part such as "a b" or one holding
    // "\r\n" makes Parse fail.
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// -1 marks a non-hex character, which lets UnescapePath keep a stray "%" as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const SString& SUrl::FileScheme() {
  // A function-local static is built on its first call, so these names are ready even when used
  // during other static initialization.
  static const SString scheme("file");
  return scheme;
}

const SString& SUrl::HttpScheme() {
  static const SString scheme("http");
  return scheme;
}

const SString& SUrl::HttpsScheme() {
  static const SString scheme("https");
  return scheme;
}

const SString& SUrl::FtpScheme() {
  static const SString scheme("ftp");
  return scheme;
}

bool SUrl::HasScheme(const SString& scheme) const { return m_scheme.CompareNoCase(scheme) == 0; }

bool SUrl::Parse(const SString& text) {
  // Every part is cleared first, so a failed parse leaves an invalid, empty URL instead of the
  // previous one's parts.
  m_valid = false;
  m_scheme.Empty();
  m_hostPart.Empty();
  m_directory.Empty();
  m_file.Empty();
  m_anchor.Empty();
  m_text.Empty();

  int marker = text.Find("://");
  // A marker at 0 means the text starts with "://", an empty scheme, which fails just like no
  // marker at all.
  if (marker <= 0) return false;
  SString scheme = text.Left(marker);
  SString rest = text.Mid(marker + 3);
  int slash = rest.Find('/');
  SString hostPart = slash < 0 ? rest : rest.Left(slash);
  SUrlAuthority authority;
  // SplitHostPart runs only as a check here; its pieces are thrown away and the host part is
  // stored whole.
  if (HasLineBreakingBytes(scheme) || HasLineBreakingBytes(hostPart) || !SplitHostPart(hostPart, &authority)) {
    return false;
  }
  m_valid = true;
  m_scheme = scheme;
  m_hostPart = hostPart;
  if (slash < 0) {
    Recompose();
  } else {
    SetPath(rest.Mid(slash + 1));  // recomposes
  }
  return true;
}

bool SUrl::SplitHostPart(const SString& hostPart, SUrlAuthority* out) {
  *out = SUrlAuthority();
  SString host = hostPart;
  // Find takes the first "@", so in "a:b@c@d" the credentials are "a:b" and the host is "c@d".
  int at = host.Find('@');
  if (at >= 0) {
    out->hasCredentials = true;
    SString credentials = host.Left(at);
    host = host.Mid(at + 1);
    int colon = credentials.Find(':');
    if (colon >= 0) {
      out->user = credentials.Left(colon);
      out->hasPassword = true;
      out->password = credentials.Mid(colon + 1);
    } else {
      out->user = credentials;
    }
    // Only this local copy is wiped; user and password live on in out, whose destructor wipes the
    // password.
    SecureWipe(&credentials);
  }
  int colon = host.ReverseFind(':');
  // The last ":" is taken after the credentials are gone; a colon at 0 (host ":80") is not read as
  // a port and stays in the host.
  if (colon > 0) {
    // Digits only, 1 to 65535: a longer number must not wrap to another
    // port, and port 0 connects nowhere.
    int digits = host.GetLength() - colon - 1;
    if (digits < 1) return false;
    uint32_t port = 0;
    for (int i = colon + 1; i < host.GetLength(); ++i) {
      char c = host[i];
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      // Checked after each digit, so "70000" fails at its fifth digit instead of wrapping; leading
      // zeros pass, "080" giving 80.
      if (port > 0xFFFF) return false;
    }
    if (port == 0) return false;
    out->hasPort = true;
    out->port = static_cast<uint16_t>(port);
    host = host.Left(colon);
  }
  out->host = host;
  return true;
}

void SUrl::SetPath(const SString& path) {
  m_directory.Empty();
  m_file.Empty();
  m_anchor.Empty();
  int slash = path.ReverseFind('/');
  // For "a/b/c.txt" slash is 3: directory "a/b", file "c.txt"; a lone leading "/" (slash 0) leaves
  // the directory empty and drops that slash.
  if (slash > 0) {
    m_directory = path.Left(slash);
    m_file = path.Mid(slash + 1);
  } else if (slash == 0) {
    m_file = path.Mid(1);
  } else {
    m_file = path;
  }
  // The anchor is sought only in the file part, after its last "#": "p#x" gives file "p" and
  // anchor "x".
  int hash = m_file.ReverseFind('#');
  if (hash >= 0) {
    m_anchor = m_file.Mid(hash + 1);
    m_file = m_file.Left(hash);
  }
  Recompose();
}

void SUrl::Recompose() {
  SString text = m_scheme;
  if (!m_scheme.IsEmpty()) text += "://";
  text += m_hostPart;
  if (!m_directory.IsEmpty() || !m_file.IsEmpty()) {
    text += '/';
    if (!m_directory.IsEmpty()) {
      text += m_directory;
      text += '/';
    }
    text += m_file;
  }
  if (!m_file.IsEmpty() && !m_anchor.IsEmpty()) {
    text += '#';
    text += m_anchor;
  }
  m_text = text;
}

SString SUrl::EscapePath(const SString& path) {
  static const char kHex[] = "0123456789ABCDEF";
  SString out;
  int length = path.GetLength();
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // The local separator maps to "/" before the kept-byte test; any other unkept byte, such as a
    // space, becomes "%20".
    if (c == static_cast<unsigned char>(kPathSeparator)) {
      out += '/';
    } else if (KeptInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high and low nibbles index kHex, so byte 0xE9 becomes "%E9" in upper case.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

SString SUrl::UnescapePath(const SString& text) {
  SString out;
  int length = text.GetLength();
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    // i + 2 < length keeps both digits inside the text; a "%2" at the end is copied as it is.
    if (c == '%' && i + 2 < length && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c == '/') {
      out += kPathSeparator;
    } else {
      out += c;
    }
  }
  return out;
}

SString SUrl::TextWithoutCredentials() const {
  // Everything up to the last "@" is dropped from a copy, which is recomposed so the rest of the
  // text stays unchanged.
  const int at = m_hostPart.ReverseFind('@');
  if (at < 0) return m_text;
  SUrl copy = *this;
  copy.m_hostPart = m_hostPart.Mid(at + 1);
  copy.Recompose();
  return copy.m_text;
}

SUrl SUrl::Detached() const {
  SUrl copy;
  copy.m_valid = m_valid;
  copy.m_scheme = m_scheme.Detach();
  copy.m_hostPart = m_hostPart.Detach();
  copy.m_directory = m_directory.Detach();
  copy.m_file = m_file.Detach();
  copy.m_anchor = m_anchor.Detach();
  copy.m_text = m_text.Detach();
  return copy;
}

SUrl SUrl::FromFilePath(const SString& path, bool isFolder) {
  SString local = path;
  if (isFolder && !local.EndsWith(SString(kPathSeparator, 1))) local += kPathSeparator;
  // An absolute POSIX path starts with the separator; the URL carries it as
  // the "/" after the empty host part, as "file:///home/x" does, so that the
  // URL reads the same way a Windows one with a drive letter does.
  if (!kWindowsBuild && local.StartsWith("/")) local = local.Mid(1);
  SUrl url;
  url.m_valid = true;
  url.m_scheme = FileScheme();
  url.SetPath(EscapePath(local));
  return url;
}

SString SUrl::ToFilePath() const {
  // Any scheme other than "file", in any case, gives an empty path.
  if (!HasScheme(FileScheme())) return SString();
  SString path = m_directory;
  // The "/" between directory and file goes in only when both are present, as in Recompose.
  if (!m_directory.IsEmpty() && !m_file.IsEmpty()) path += '/';
  path += m_file;
  SString local = UnescapePath(path);
  // The separator that FromFilePath took off a POSIX path goes back.
  if (!kWindowsBuild && !local.StartsWith("/")) local = SString('/', 1) + local;
  return local;
}
