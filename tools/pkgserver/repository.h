// The repository folder the package server serves:
//
//   DIR/archives/STEM.pka   the archives; STEM identifies the archive
//   DIR/products/NAME.txt   one manifest per product (product_manifest.h)
//
// Loading lists both folders once. Archive stems and product codes are only
// ever looked up in what was listed here; requests never make file names.
#ifndef ORVA_TOOLS_PKGSERVER_REPOSITORY_H_
#define ORVA_TOOLS_PKGSERVER_REPOSITORY_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pkgserver/archive_index.h"
#include "tools/pkgserver/product_manifest.h"

namespace pkgserver {

// An archive found in the archives folder. One that could not be read stays
// listed, so that requests for it get "cannot be read" rather than "no such
// archive".
struct SRepositoryArchive {
  bool readable = false;
  std::string error;  // why it is not readable
  SArchiveIndex index;
};

class SRepository {
 public:
  // Loads `dir`. False with `error` only when the folder or one of its two
  // subfolders cannot be listed; files that cannot be used are left out (or
  // marked unreadable) with one line each in `warnings`.
  bool Load(const std::string& dir, std::vector<std::string>* warnings, std::string* error);

  // The product whose code equals `code` byte for byte; null when none.
  const SProductManifest* FindProduct(std::string_view code) const;
  // The archive listed under `stem`; null when none.
  const SRepositoryArchive* FindArchive(std::string_view stem) const;

  size_t productCount() const { return m_products.size(); }
  size_t archiveCount() const { return m_archives.size(); }

 private:
  void LoadArchives(const std::string& folder, const std::vector<std::string>& names,
                    std::vector<std::string>* warnings);
  void LoadProducts(const std::string& folder, const std::vector<std::string>& names,
                    std::vector<std::string>* warnings);

  std::map<std::string, SProductManifest, std::less<>> m_products;
  std::map<std::string, SRepositoryArchive, std::less<>> m_archives;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_REPOSITORY_H_
