#include "net/repository_sources.h"

#include "net/url.h"

std::vector<SRepositorySource> ParseRepositorySources(const SString& text) {
  std::vector<SRepositorySource> sources;
  const int length = text.GetLength();
  int at = 0;
  while (at < length) {
    while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
    int end = at;
    while (end < length && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at) {
      const SString url = text.Mid(at, end - at);
      SRepositorySource source;
      const int hash = url.Find('#');
      source.base = hash < 0 ? url : url.Left(hash);
      if (hash >= 0) source.archive = url.Mid(hash + 1);
      source.isStatic = !source.base.IsEmpty() && source.base[source.base.GetLength() - 1] == '/';
      sources.push_back(source);
    }
    at = end;
  }
  return sources;
}

SString StaticFileUrl(const SString& base, const SString& relative) {
  // Codes and archive identifiers are plain names; escaping keeps anything
  // else from changing what the URL asks for. The "/" of `relative` are the
  // URL's own separators on every platform (a file path's separator is not:
  // a Windows build would otherwise send "items%2Fab%2F...", which many
  // servers refuse), and a backslash is only ever a character of a name.
  SString url = base;
  for (int i = 0; i < relative.GetLength(); ++i) {
    const char c = relative[i];
    if (c == '/') {
      url += '/';
    } else if (c == '\\') {
      url += "%5C";
    } else {
      url += SUrl::EscapePath(SString(&c, 1));
    }
  }
  return url;
}

SString RepositoryUrlForLog(const SString& base) {
  SString text = SUrl(base).TextWithoutCredentials();
  const bool folder = !base.IsEmpty() && base[base.GetLength() - 1] == '/';
  if (folder && (text.IsEmpty() || text[text.GetLength() - 1] != '/')) text += '/';
  return text;
}
