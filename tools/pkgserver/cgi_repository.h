// The repository of one CGI run. A CGI program starts for each request, so
// it lists the archives and reads the manifests but indexes only the
// archives the one request names: the product list's archives for command
// 1, the one archive for commands 2 and 3. Other archives, however many or
// large or damaged, are never opened.
#ifndef ORVA_TOOLS_PKGSERVER_CGI_REPOSITORY_H_
#define ORVA_TOOLS_PKGSERVER_CGI_REPOSITORY_H_

#include <memory>
#include <string>

#include "tools/pkgserver/repository_source.h"

namespace pkgserver {

class SCgiRepository : public SRepositorySource {
 public:
  // Each warning (a manifest skipped, an archive that cannot be read) goes
  // to `warnings` as one line.
  explicit SCgiRepository(SWarningSink warnings);

  // Lists `dir`. False with `error` when its folders cannot be listed.
  bool Load(const std::string& dir, std::string* error);

  std::shared_ptr<const SRepository> Current() override { return m_repository; }
  // Indexes the archives `command` names, then gives the repository.
  std::shared_ptr<const SRepository> For(const SPackageCommand& command) override;

 private:
  SWarningSink m_warnings;
  std::shared_ptr<SRepository> m_repository;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_CGI_REPOSITORY_H_
