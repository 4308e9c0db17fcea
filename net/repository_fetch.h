// Fetching a product's list or an archive's signed manifest from the
// repositories a list names, in order (net/repository_sources.h): a package
// server asked with its own exchange, a static repository with plain GET
// (products/CODE.lst, archives/STEM.sig, archives/STEM.psig).
//
// A repository that cannot be reached, answers with a server error, stalls
// or sends too slowly is noted in the session as failed and the next one is
// asked, with a line in the run log for each switch; a repository that
// failed earlier in the run is skipped while another is left. An answer that
// says the file is not there (404, a refusal) ends the fetch: the mirrors
// carry the same release, so another would not have it either, and a
// repository with files missing must be named. What arrives goes through
// the same checks whichever mirror sent it: a mirror can never change what
// the publisher's signatures allow.
#ifndef ORVA_NET_REPOSITORY_FETCH_H_
#define ORVA_NET_REPOSITORY_FETCH_H_

#include <string>

#include "framework/sstring.h"
#include "net/net_session.h"
#include "net/package_request.h"

class SRepositoryFetch {
 public:
  // kPatchManifest: the signed manifest that also names the archive's
  // binary patches (STEM.psig), present only when the release has some.
  enum What { kProductList, kSignedManifest, kPatchManifest };

  // `request` (not owned) asks package servers; it works in `session`.
  SRepositoryFetch(SNetSession& session, SPackageRequest& request)
      : m_session(session), m_request(request) {}

  // Fetches the list of the product `name` or the signed manifest of the
  // archive `name` (a source's own "#ARCHIVE" comes first) from the
  // repositories `sources` names, into `text` (at most `maxBytes`). False
  // with error() on a failure.
  bool Fetch(const SString& sources, What what, const SString& name, std::string* text,
             size_t maxBytes);

  // Why the last Fetch failed: the failure of the repository asked last,
  // and, when several were asked, that every one failed.
  const SString& error() const { return m_error; }

 private:
  // One repository; `mirrorMayHelp` says whether its failure is one that
  // another repository may not have.
  bool FetchFromServer(const SString& url, What what, const SString& name, std::string* text,
                       size_t maxBytes, bool* mirrorMayHelp);
  bool FetchFromStatic(const SString& base, What what, const SString& name, std::string* text,
                       size_t maxBytes, bool* mirrorMayHelp);

  SNetSession& m_session;
  SPackageRequest& m_request;
  SString m_error;
};

#endif  // ORVA_NET_REPOSITORY_FETCH_H_
