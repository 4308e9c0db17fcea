// The repository folder the package server serves:
//
//   DIR/archives/STEM.pka   the archives; STEM identifies the archive
//   DIR/products/NAME.txt   one manifest per product (product_manifest.h)
//   DIR/archives/STEM.sig   an archive's signed manifest; STEM.psig beside
//                           it also names the release's binary patches
//   DIR/patches/HH/HASH     a binary patch, named by the SHA-256 of its bytes
//                           (HH: the first two hex digits); optional
//
// Loading lists both folders once. Archive stems and product codes are only
// ever looked up in what was listed here; requests never make file names.
#ifndef ORVA_TOOLS_PKGSERVER_REPOSITORY_H_
#define ORVA_TOOLS_PKGSERVER_REPOSITORY_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/repository_format/archive_index.h"
#include "tools/repository_format/product_manifest.h"

namespace pkgserver {

// An archive found in the archives folder. One that could not be read stays
// listed, so that requests for it get "cannot be read" rather than "no such
// archive".
struct SRepositoryArchive {
  bool readable = false;
  // The file's size and modification time (in the file system's own
  // resolution) when it was indexed: a reload keeps the index of a file
  // that still has both.
  int64_t fileSize = -1;
  int64_t fileTime = 0;
  std::string error;  // why it is not readable
  // False while only listed (SRepository::List).
  bool indexed = false;
  SArchiveIndex index;
};

class SRepository {
 public:
  // Loads `dir`. False with `error` only when the folder or one of its two
  // subfolders cannot be listed; files that cannot be used are left out (or
  // marked unreadable) with one line each in `warnings`. Indexes of
  // `previous` (a load of the same folder) are taken over for archive files
  // whose size and date have not changed.
  bool Load(const std::string& dir, std::vector<std::string>* warnings, std::string* error,
            const SRepository* previous = nullptr);
  // Loads `dir` as Load does but indexes no archive: each is listed as not
  // readable until IndexArchive indexes it. For a run that answers one
  // request and needs only the archives it names.
  bool List(const std::string& dir, std::vector<std::string>* warnings, std::string* error);
  // Indexes the listed archive `stem` unless it is indexed already; a
  // warning when it cannot be read. Nothing when no archive has that stem.
  void IndexArchive(std::string_view stem, std::vector<std::string>* warnings);

  // Every product and every archive, in code and stem order.
  const std::map<std::string, SProductManifest, std::less<>>& products() const {
    return m_products;
  }
  const std::map<std::string, SRepositoryArchive, std::less<>>& archives() const {
    return m_archives;
  }

  // The product whose code equals `code` byte for byte; null when none.
  const SProductManifest* FindProduct(std::string_view code) const;
  // The archive listed under `stem`; null when none.
  const SRepositoryArchive* FindArchive(std::string_view stem) const;

  // DIR/patches: asked at each request (a patch is looked up by a hash
  // checked to be one, never listed).
  const std::string& patchFolder() const { return m_patchFolder; }

  size_t productCount() const { return m_products.size(); }
  size_t archiveCount() const { return m_archives.size(); }

 private:
  bool LoadFolders(const std::string& dir, std::vector<std::string>* warnings, std::string* error,
                   const SRepository* previous, bool index);
  void LoadArchives(const std::string& folder, const std::vector<std::string>& names,
                    std::vector<std::string>* warnings, const SRepository* previous, bool index);
  void LoadProducts(const std::string& folder, const std::vector<std::string>& names,
                    std::vector<std::string>* warnings);

  std::string m_archiveFolder;
  std::string m_patchFolder;
  std::map<std::string, SProductManifest, std::less<>> m_products;
  std::map<std::string, SRepositoryArchive, std::less<>> m_archives;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_REPOSITORY_H_
