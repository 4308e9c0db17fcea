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

}  // namespace

std::string RepositoryStamp(const std::string& dir) {
  const fs::path products = fs::path(dir) / "products";
  std::string stamp;
  AddItem(fs::path(dir) / "archives", &stamp);
  AddItem(products, &stamp);
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(products, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    stamp += name + ' ';
    AddItem(products / name, &stamp);
  }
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
  std::lock_guard<std::mutex> lock(m_mutex);
  if (RepositoryStamp(m_dir) != m_stamp) {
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
