// The repositories a list names for its lists and data.
//
// "listsrc" and "filesrc" hold one URL or several, one blank apart (a URL
// never holds a raw blank), tried in this order: mirrors of one another. A
// "filesrc" URL ends in "#ARCHIVE", the archive's identifier, which is
// never sent. A URL whose part before any "#" ends in "/" names a static
// repository (plain files any web server serves; see install/static_index.h
// for its layout); any other names a package server.
#ifndef ORVA_NET_REPOSITORY_SOURCES_H_
#define ORVA_NET_REPOSITORY_SOURCES_H_

#include <vector>

#include "framework/sstring.h"

struct SRepositorySource {
  SString base;     // the URL without "#ARCHIVE"
  SString archive;  // the text after "#"; empty when there is none
  bool isStatic = false;
};

// The repositories `text` names, in order; empty for a blank text.
std::vector<SRepositorySource> ParseRepositorySources(const SString& text);

// The URL of the file `relative` ("archives/app-1.0.idx") of the static
// repository at `base` (which ends in "/").
SString StaticFileUrl(const SString& base, const SString& relative);

// A repository's URL as logs and messages show it: without credentials,
// and with the "/" that makes it a static repository kept.
SString RepositoryUrlForLog(const SString& base);

#endif  // ORVA_NET_REPOSITORY_SOURCES_H_
