// Platform parts of SFileStream on Windows: the C runtime's 64-bit seek and
// length calls, so that the 32-bit program handles files past 2 GiB.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "framework/stream.h"

namespace stream_internal {

void* OpenFile(const char* path, SFileStream::Mode mode) {
  // _O_BINARY stops CR/LF translation; _O_NOINHERIT keeps the handle out of child processes.
  int flags = _O_BINARY | _O_NOINHERIT;
  const char* fmode = "rb";
  switch (mode) {
    case SFileStream::kRead:
      flags |= _O_RDONLY;
      fmode = "rb";
      break;
    case SFileStream::kWrite:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      fmode = "wb";
      break;
    case SFileStream::kCreateNew:
      flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
      fmode = "wb";
      break;
    case SFileStream::kReadWrite:
      flags |= _O_RDWR;
      fmode = "r+b";
      break;
    case SFileStream::kAppend:
      flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
      fmode = "ab";
      break;
  }
  // _S_IREAD | _S_IWRITE sets the permissions only when a file is created.
  const int fd = _open(path, flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _fdopen(fd, fmode);
  // If _fdopen fails the descriptor is closed here; on success the FILE owns it.
  if (f == nullptr) _close(fd);
  return f;
}

bool SeekFile(void* file, int64_t position) {
  // _fseeki64 takes a 64-bit offset, so positions past 2 GiB do not wrap.
  return _fseeki64(static_cast<FILE*>(file), position, SEEK_SET) == 0;
}

int64_t TellFile(void* file) { return _ftelli64(static_cast<FILE*>(file)); }

int64_t FileLength(void* file) {
  FILE* f = static_cast<FILE*>(file);
  if (fflush(f) != 0) return -1;
  // Flushes first so that bytes buffered by the FILE count in the length.
  return _filelengthi64(_fileno(f));
}

}  // namespace stream_internal
