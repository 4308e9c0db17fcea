// SUrl: a URL split into scheme, host part, directory, file and anchor.
//
// The text is split once; the parts are kept together with the recomposed
// text, which always equals the recomposition of the current parts. A "file"
// URL converts to and from a local path with the installer's escaping rules.
// Parsing never fails loudly: a text without a scheme gives a URL that is not
// valid, which the HTTP client reports as "invalid URL". So does a scheme or
// host part that holds a blank, a control byte or DEL (bytes that would end
// or split a line of the request), and a port that is not a number from 1 to
// 65535.
#ifndef ORVA_NET_URL_H_
#define ORVA_NET_URL_H_

#include <cstdint>

#include "framework/secure_wipe.h"
#include "framework/sstring.h"

// The pieces of a URL's host part, "user:password@host:port".
struct SUrlAuthority {
  bool hasCredentials = false;  // an "@" was there
  SString user;                 // before the first ":" of the credentials
  bool hasPassword = false;     // the credentials hold a ":"
  SString password;             // after that ":"
  SString host;
  bool hasPort = false;  // a ":" after the host name (not at its start)
  uint16_t port = 0;     // 1 to 65535 when hasPort

  // The password does not stay behind in freed memory.
  ~SUrlAuthority() { SecureWipe(&password); }
};

class SUrl {
 public:
  SUrl() = default;
  explicit SUrl(const SString& text) { Parse(text); }

  // A "file" URL for a local path; a folder's path gets its trailing
  // separator when it lacks one.
  static SUrl FromFilePath(const SString& path, bool isFolder = false);

  // Replaces every part with those of `text`; returns IsValid().
  bool Parse(const SString& text);
  // Replaces directory, file and anchor from a path text ("a/b/c.txt#top").
  void SetPath(const SString& path);
  // For a "file" URL the local path, empty for any other scheme.
  SString ToFilePath() const;

  bool IsValid() const { return m_valid; }
  const SString& Scheme() const { return m_scheme; }
  // Text between "://" and the next "/": may carry "user:password@" in front
  // and ":port" behind; the HTTP client splits them.
  const SString& HostPart() const { return m_hostPart; }
  const SString& Directory() const { return m_directory; }
  // The last path element, without the anchor; a query stays in it.
  const SString& File() const { return m_file; }
  const SString& Anchor() const { return m_anchor; }
  const SString& Text() const { return m_text; }

  // Splits a host part: the credentials are the text before the first "@";
  // the port is the number after the host's last ":" when that ":" is not
  // its first character. False when a port is there but empty, not all
  // digits, 0 or above 65535 (the pieces are unspecified then).
  static bool SplitHostPart(const SString& hostPart, SUrlAuthority* out);

  // The URL's text without "user:password@" in front of the host, for logs
  // and messages: credentials never leave the program.
  SString TextWithoutCredentials() const;

  // A copy that shares no string block with this one, for handing to
  // another thread.
  SUrl Detached() const;

  // Whether the scheme equals `scheme` without regard to case.
  bool HasScheme(const SString& scheme) const;

  // The scheme names the installer knows.
  static const SString& FileScheme();
  static const SString& HttpScheme();
  static const SString& HttpsScheme();
  static const SString& FtpScheme();

  // Byte-wise escaping between local paths and URL paths: the path separator
  // becomes "/", letters, digits and "$-_.+!*'():" stay, every other byte
  // becomes "%XX". Unescaping decodes "%XX" (either case), keeps a "%" that
  // is not followed by two hex digits, and turns a literal "/" into the path
  // separator; a decoded byte is never converted.
  static SString EscapePath(const SString& path);
  static SString UnescapePath(const SString& text);

 private:
  void Recompose();

  bool m_valid = false;
  SString m_scheme;
  SString m_hostPart;
  SString m_directory;
  SString m_file;
  SString m_anchor;
  SString m_text;
};

#endif  // ORVA_NET_URL_H_
