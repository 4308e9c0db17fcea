#include "tools/pkgserver/repository_source.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/pkgserver/file_identity.h"

namespace pkgserver {
namespace {

namespace fs = std::filesystem;

void AddItem(const fs::path& path, std::string* stamp) {
  *stamp += FileIdentity(path.string());
  *stamp += '\n';
}

// Adds the name and identity of each item of `folder` whose name ends in
// `suffix` (every item when it is empty), in name order.
void AddChildren(const fs::path& folder, const std::string& suffix, std::string* stamp) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    *stamp += name + ' ';
    AddItem(folder / name, stamp);
  }
}

}  // namespace

std::string RepositoryStamp(const std::string& dir) {
  const fs::path archives = fs::path(dir) / "archives";
  const fs::path products = fs::path(dir) / "products";
  std::string stamp;
  AddItem(archives, &stamp);
  AddItem(products, &stamp);
  AddChildren(products, std::string(), &stamp);
  // An archive copied or rewritten in place changes only its own size and
  // times, not the folder's: each archive file is part of the stamp, so
  // that it is indexed again once whole.
  AddChildren(archives, ".pka", &stamp);
  return stamp;
}

SWatchedRepository::SWatchedRepository(std::string dir, SWarningSink warnings)
    : m_dir(std::move(dir)), m_warnings(std::move(warnings)) {}

bool SWatchedRepository::Load(std::string* error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return LoadLocked(error);
}

bool SWatchedRepository::LoadLocked(std::string* error) {
  // The stamp is taken first: a change made during the load shows as a
  // changed stamp at the next request, which loads again.
  const std::string stamp = RepositoryStamp(m_dir);
  auto repository = std::make_shared<SRepository>();
  std::vector<std::string> warnings;
  const bool loaded = repository->Load(m_dir, &warnings, error, m_current.get());
  m_stamp = stamp;  // a failed load is not retried until something changes
  for (const std::string& warning : warnings) m_warnings(warning);
  if (!loaded) return false;
  m_current = std::move(repository);
  ++m_loads;
  return true;
}

std::shared_ptr<const SRepository> SWatchedRepository::Current() {
  // Taken before the lock: every answering thread looks at the folders at
  // once, and only a load holds the others back.
  const std::string stamp = RepositoryStamp(m_dir);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (stamp != m_stamp) {
    std::string error;
    if (!LoadLocked(&error)) m_warnings(error + "; still serving the repository loaded before");
  }
  if (m_current == nullptr) m_current = std::make_shared<SRepository>();
  return m_current;
}

void SWatchedRepository::Reload() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string error;
  if (!LoadLocked(&error)) m_warnings(error + "; still serving the repository loaded before");
}

uint64_t SWatchedRepository::loadCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loads;
}

}  // namespace pkgserver
