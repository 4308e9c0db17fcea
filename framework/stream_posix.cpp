// Platform parts of SFileStream on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "framework/stream.h"

namespace stream_internal {

void* OpenFile(const char* path, SFileStream::Mode mode) {
  // O_CLOEXEC keeps the descriptor out of child processes; each case below pairs open() flags with
  // the fdopen() mode that matches them.
  int flags = O_CLOEXEC;
  const char* fmode = "rb";
  switch (mode) {
    case SFileStream::kRead:
      flags |= O_RDONLY;
      fmode = "rb";
      break;
    case SFileStream::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      fmode = "wb";
      break;
    case SFileStream::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      fmode = "wb";
      break;
    case SFileStream::kReadWrite:
      flags |= O_RDWR;
      fmode = "r+b";
      break;
    case SFileStream::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      fmode = "ab";
      break;
  }
  // 0666 applies only when a file is created, and the process umask narrows it.
  const int fd = open(path, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  // open() can succeed on a directory, so fstat rejects one here and closes the descriptor.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, fmode);
  // If fdopen fails the descriptor is closed here; on success the FILE owns it.
  if (f == nullptr) close(fd);
  return f;
}

bool SeekFile(void* file, int64_t position) {
  // fseeko takes off_t, so offsets past 2 GiB survive where the off_t is 64-bit.
  return fseeko(static_cast<FILE*>(file), static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t TellFile(void* file) { return static_cast<int64_t>(ftello(static_cast<FILE*>(file))); }

int64_t FileLength(void* file) {
  FILE* f = static_cast<FILE*>(file);
  // Flushes first so that bytes still in the FILE buffer count in st_size.
  if (fflush(f) != 0) return -1;
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace stream_internal
