#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/trust/release_metadata.h"
#include "tools/pkgserver/http_rules.h"
#include "tools/pkgserver/metadata_file.h"

namespace pkgserver {
namespace {

// Closes a descriptor when the answer is made, however it ends.
struct SDescriptor {
  int fd = -1;
  ~SDescriptor() {
    if (fd >= 0) close(fd);
  }
};

SMetadataAnswer Status(int status) {
  SMetadataAnswer answer;
  answer.status = status;
  return answer;
}

}  // namespace

SMetadataAnswer ReadMetadataFile(const std::string& repoDir, std::string_view name) {
  if (!IsMetadataName(name)) return Status(kHttpNotFound);
  SDescriptor folder;
  folder.fd = open((repoDir + "/metadata").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd < 0) return Status(kHttpNotFound);
  // No link is followed, wherever it points; a FIFO must not hold the
  // thread in open().
  SDescriptor file;
  file.fd = openat(folder.fd, std::string(name).c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return Status(errno == ENOENT || errno == ELOOP ? kHttpNotFound
                                                                     : kHttpServerError);
  struct stat info;
  if (fstat(file.fd, &info) != 0) return Status(kHttpServerError);
  if (!S_ISREG(info.st_mode)) return Status(kHttpNotFound);
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kMaxMetadataSize) {
    return Status(kHttpServerError);
  }
  // Read to the end, past the size fstat gave (the file may grow meanwhile),
  // but never past the bound.
  SMetadataAnswer answer;
  answer.body.resize(static_cast<size_t>(info.st_size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == answer.body.size()) {
      if (answer.body.size() > kMaxMetadataSize) return Status(kHttpServerError);
      answer.body.resize(std::min<size_t>(answer.body.size() * 2, kMaxMetadataSize + 1));
    }
    const ssize_t n = read(file.fd, answer.body.data() + done, answer.body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status(kHttpServerError);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  answer.body.resize(done);
  answer.status = kHttpOk;
  return answer;
}

}  // namespace pkgserver
