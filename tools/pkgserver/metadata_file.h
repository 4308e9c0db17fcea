// The release metadata the server hands out beside the package requests:
// REPO/metadata/NAME (root, timestamp, snapshot and targets files that
// `pkatool release` writes), answered to a GET of SERVER_URL/metadata/NAME.
//
// Only a plain name is ever joined to the folder: letters, digits, ".", "_"
// and "-", not starting with "." and without "..", so no request reaches a
// path outside metadata/. A link inside the folder is never followed (it
// could point anywhere), nor is anything but a regular file served, and a
// file past the installer's own bound on metadata is refused.
#ifndef ORVA_TOOLS_PKGSERVER_METADATA_FILE_H_
#define ORVA_TOOLS_PKGSERVER_METADATA_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pkgserver {

// The path below the server's URL that names a metadata file.
constexpr char kMetadataPrefix[] = "/metadata/";
constexpr char kMetadataContentType[] = "application/json";
// Clients must see a new timestamp as soon as it is written.
constexpr char kMetadataCacheControl[] = "no-cache";

// True for a name that may be looked up in the metadata folder.
bool IsMetadataName(std::string_view name);

// The name asked for when `path` is "/metadata/NAME" (any NAME, checked
// later); false for every other path.
bool MetadataRequestName(std::string_view path, std::string_view* name);

// What a GET of metadata NAME answers: its HTTP status (200, 404 for a name
// that is not allowed, a file that is missing, a link or not a regular
// file, 500 for one that cannot be read or is too large) and, for 200, the
// file's bytes.
struct SMetadataAnswer {
  int status = 0;
  std::string body;
};

SMetadataAnswer ReadMetadataFile(const std::string& repoDir, std::string_view name);

// The log line of a metadata request: "metadata=NAME -> STATUS".
std::string MetadataLogLine(std::string_view name, int status);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_METADATA_FILE_H_
