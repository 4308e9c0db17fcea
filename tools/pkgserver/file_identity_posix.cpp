/*
 * Builds FileIdentity from one stat call, joining device, inode, size and the nanosecond
 * modification and change times with ":" and "."; any stat failure gives "?".
 */
#include <sys/stat.h>

#include "tools/pkgserver/file_identity.h"

namespace pkgserver {

std::string FileIdentity(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "?";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
         std::to_string(info.st_ctim.tv_nsec);
}

}  // namespace pkgserver
