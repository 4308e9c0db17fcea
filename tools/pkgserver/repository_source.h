// Where each request gets the repository it is answered from.
//
// The standalone server keeps one SWatchedRepository: every request first
// compares the repository's stamp (the identity of the products folder, of
// each manifest in it, of the archives folder and of each archive in it: see
// file_identity.h) with
// the one it was loaded at, and loads it again when they differ; SIGHUP
// loads it again unasked. A request keeps the repository it started with
// until it is answered, so a reload never pulls an index from under a
// reply. Archives that an older list named stay servable as long as their
// files stay in the archives folder.
#ifndef ORVA_TOOLS_PKGSERVER_REPOSITORY_SOURCE_H_
#define ORVA_TOOLS_PKGSERVER_REPOSITORY_SOURCE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/package_frame.h"
#include "tools/pkgserver/repository.h"

namespace pkgserver {

class SRepositorySource {
 public:
  virtual ~SRepositorySource() = default;
  // The repository to answer one request from; never null.
  virtual std::shared_ptr<const SRepository> Current() = 0;
  // The repository to answer `command` from: a source may prepare only
  // what the command needs. By default the current one.
  virtual std::shared_ptr<const SRepository> For(const SPackageCommand& command) {
    (void)command;
    return Current();
  }
};

// A repository loaded once (CGI, tests). Not owned.
class SFixedRepository : public SRepositorySource {
 public:
  explicit SFixedRepository(const SRepository* repository)
      : m_repository(std::shared_ptr<const SRepository>(), repository) {}
  std::shared_ptr<const SRepository> Current() override { return m_repository; }

 private:
  std::shared_ptr<const SRepository> m_repository;
};

// Receives the warnings of each load, one line each.
using SWarningSink = std::function<void(const std::string& line)>;

class SWatchedRepository : public SRepositorySource {
 public:
  SWatchedRepository(std::string dir, SWarningSink warnings);

  // The first load. False with `error` when the folders cannot be listed.
  bool Load(std::string* error);
  // Loads again when the stamp changed since the last load.
  std::shared_ptr<const SRepository> Current() override;
  // Loads again whatever the stamp says (SIGHUP). A load that fails keeps
  // the repository in use.
  void Reload();

  // How many loads succeeded, the first one included.
  uint64_t loadCount() const;

 private:
  // Loads under m_mutex.
  bool LoadLocked(std::string* error);

  const std::string m_dir;
  SWarningSink m_warnings;
  mutable std::mutex m_mutex;
  std::shared_ptr<const SRepository> m_current;
  std::string m_stamp;
  uint64_t m_loads = 0;
};

// What the repository's stamp is made of, as text; it differs whenever a
// manifest or an archive is added, removed, replaced or changed, or the
// archives folder gains or loses a file.
std::string RepositoryStamp(const std::string& dir);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_REPOSITORY_SOURCE_H_
