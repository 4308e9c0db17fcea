#include "net/repository_fetch.h"

#include <vector>

#include "framework/run_log.h"
#include "net/repository_sources.h"
#include "net/static_request.h"
#include "net/url.h"
#include "string_ids.h"

namespace {

SString ForLog(const SString& url) { return RepositoryUrlForLog(url); }

}  // namespace

bool SRepositoryFetch::Fetch(const SString& sources, What what, const SString& name,
                             std::string* text, size_t maxBytes) {
  text->clear();
  m_error.Empty();
  const std::vector<SRepositorySource> all = ParseRepositorySources(sources);
  // Those that failed earlier in the run wait at the end, asked only when
  // every other failed too.
  std::vector<const SRepositorySource*> order;
  for (const SRepositorySource& source : all) {
    if (!m_session.RepositoryFailed(source.base)) order.push_back(&source);
  }
  for (const SRepositorySource& source : all) {
    if (m_session.RepositoryFailed(source.base)) order.push_back(&source);
  }
  size_t asked = 0;
  for (const SRepositorySource* source : order) {
    if (asked > 0) {
      // The previous one failed in a way another may not: say so, and go on.
      RunLogError(SString::Substitute(SString(kStrLogRepositoryFailed),
                                      ForLog(order[asked - 1]->base), m_error));
    }
    const SString& item = source->archive.IsEmpty() || what == kProductList ? name : source->archive;
    bool mirrorMayHelp = false;
    ++asked;
    const bool got = source->isStatic
                         ? FetchFromStatic(source->base, what, item, text, maxBytes, &mirrorMayHelp)
                         : FetchFromServer(source->base, what, item, text, maxBytes, &mirrorMayHelp);
    if (got) return true;
    text->clear();
    if (!mirrorMayHelp) return false;
    m_session.NoteRepositoryFailed(source->base);
  }
  if (asked > 1) {
    m_error = SString::Substitute(SString(kStrAllRepositoriesFailed),
                                  SString(std::to_string(asked).c_str()), m_error);
  }
  return false;
}

bool SRepositoryFetch::FetchFromServer(const SString& url, What what, const SString& name,
                                       std::string* text, size_t maxBytes, bool* mirrorMayHelp) {
  m_request.SetServerUrl(url);
  const SString previous = m_request.productCode();
  m_request.SetProductCode(name);
  const bool got = what == kProductList     ? m_request.GetFileList(text, maxBytes)
                   : what == kPatchManifest ? m_request.GetPatchSignature(text, maxBytes)
                                            : m_request.GetSignature(text, maxBytes);
  m_request.SetProductCode(previous);
  if (got) return true;
  // The server's own words when it refused, else the connection's error,
  // else the reply that came cut or damaged (a connection that simply ended
  // must never pass for a whole list).
  const int code = m_request.resultCode();
  const int status = m_request.http().StatusCode();
  if (code != 0 && code != SPackageRequest::kResultNoReply) {
    m_error = m_request.serverMessage();
  } else {
    m_error = m_request.ErrorText();
  }
  if (m_error.IsEmpty() && code == 0) m_error = SString(kStrReplyDamaged);
  *mirrorMayHelp = !m_request.http().IsAborted() &&
                   (code == SPackageRequest::kResultNoReply || code == 0 || code >= 500 ||
                    status >= 500);
  // The manifest with patches is only asked on the chance that the release
  // has one: a server that answered without it (one that does not know the
  // request says "501 unknown command") has not failed.
  if (what == kPatchManifest && code != 0 && code != SPackageRequest::kResultNoReply &&
      code != SPackageRequest::kResultPending && status < 500) {
    *mirrorMayHelp = false;
  }
  return false;
}

bool SRepositoryFetch::FetchFromStatic(const SString& base, What what, const SString& name,
                                       std::string* text, size_t maxBytes, bool* mirrorMayHelp) {
  const SString relative = what == kProductList     ? "products/" + name + ".lst"
                           : what == kPatchManifest ? "archives/" + name + ".psig"
                                                    : "archives/" + name + ".sig";
  SStaticRequest request(m_session);
  const bool got = request.GetToString(
      StaticFileUrl(base, relative),
      SString(what == kProductList ? kStrGettingFileList : kStrGettingSignature), text, maxBytes);
  if (got) return true;
  m_error = request.ErrorText();
  *mirrorMayHelp = request.MirrorMayHelp();
  return false;
}
