/*
 * Lets each CGI run index only the archives its one command needs. Load lists the repository
 * folder. For looks at the command number and indexes the named product's archives, or the one
 * named archive, before handing out the shared repository. Warnings from both calls go line by
 * line to the sink given at construction.
 */
#include "tools/pkgserver/cgi_repository.h"

#include <vector>

namespace pkgserver {

SCgiRepository::SCgiRepository(SWarningSink warnings)
    : m_warnings(std::move(warnings)), m_repository(std::make_shared<SRepository>()) {}

bool SCgiRepository::Load(const std::string& dir, std::string* error) {
  std::vector<std::string> warnings;
  const bool listed = m_repository->List(dir, &warnings, error);
  for (const std::string& warning : warnings) m_warnings(warning);
  return listed;
}

std::shared_ptr<const SRepository> SCgiRepository::For(const SPackageCommand& command) {
  std::vector<std::string> warnings;
  // A file list names a product code in its first field, and every archive of that product's
  // manifest is indexed; an unknown code indexes nothing.
  if (command.number == kPackageCommandFileList && !command.fields.empty()) {
    if (const SProductManifest* product = m_repository->FindProduct(command.fields[0])) {
      for (const SManifestArchive& archive : product->archives) {
        m_repository->IndexArchive(archive.stem, &warnings);
      }
    }
  } else if ((command.number == kPackageCommandFetchItem ||
              command.number == kPackageCommandFetchSignature ||
              command.number == kPackageCommandFetchPatchSignature) &&
             !command.fields.empty()) {
    // The fetch commands name the archive stem directly in the first field.
    m_repository->IndexArchive(command.fields[0], &warnings);
  }
  for (const std::string& warning : warnings) m_warnings(warning);
  return m_repository;
}

}  // namespace pkgserver
