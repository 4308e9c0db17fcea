// A product manifest: which archives make up one product, and the texts of
// its product element. pkgserver serves products from manifests; pkatool
// release writes them and pkatool prune keeps the archives they name. All
// three read and write them through this one parser, so that no line means
// one thing to the server and another to the prune.
//
// One file per product in the repository's products folder, lines of
// "key: value"; blank lines and lines whose first non-blank character is "#"
// are skipped (a "#" inside a value is kept). Keys:
//
//   code: CODE           the product code command 1 asks for (exact match)
//   name: NAME           the product's name
//   version: 1.0         major[.minor], one or two digits each
//   attrs: TEXT          optional: appended to the product element
//   archive: STEM [TEXT] one per fileset, in list order: the archive
//                        archives/STEM.pka, and text appended to the
//                        fileset's element (for example: optional grp="Tools")
//
// code, name and version are required and appear once; attrs at most once.
#ifndef ORVA_TOOLS_REPOSITORY_FORMAT_PRODUCT_MANIFEST_H_
#define ORVA_TOOLS_REPOSITORY_FORMAT_PRODUCT_MANIFEST_H_

#include <string>
#include <string_view>
#include <vector>

namespace pkgserver {

struct SManifestArchive {
  std::string stem;
  std::string attributes;  // may be empty
};

struct SProductManifest {
  std::string code;
  std::string name;
  std::string version;
  std::string attributes;  // may be empty
  std::vector<SManifestArchive> archives;
};

// Whether a file of the products folder is a manifest: NAME.txt, not
// hidden (a leading ".": an editor's or a copy's file).
bool IsProductManifestName(std::string_view fileName);

// Parses a manifest's text. False with `error` ("line N: ...") on an
// unknown or repeated key, a missing required key, or a value that could
// not be written into pack list text as it is (see text_rules.h).
bool ParseProductManifest(std::string_view text, SProductManifest* manifest, std::string* error);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_REPOSITORY_FORMAT_PRODUCT_MANIFEST_H_
