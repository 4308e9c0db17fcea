// What tells one version of a file or folder from the next: its device and
// inode number (a file renamed into place is a new inode), size,
// modification and change times.
#ifndef ORVA_TOOLS_PKGSERVER_FILE_IDENTITY_H_
#define ORVA_TOOLS_PKGSERVER_FILE_IDENTITY_H_

#include <string>

namespace pkgserver {

// The item's identity as text; "?" when it cannot be read.
std::string FileIdentity(const std::string& path);

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_FILE_IDENTITY_H_
