/*
 * Provides the POSIX journal lock: an exclusive, non-blocking flock on a file opened without
 * following a link, held through its descriptor.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/records/journal_lock.h"

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

SJournalLock::~SJournalLock() {
  if (m_fd >= 0) close(m_fd);
}

bool SJournalLock::TryTake(const SString& path) {
  // A lock already held is not taken a second time.
  if (m_fd >= 0) return false;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return false;
  }
  m_fd = fd;
  m_path = path;
  return true;
}

void SJournalLock::ReleaseAndDelete() {
  if (m_fd < 0) return;
  unlink(m_path.c_str());
  close(m_fd);
  m_fd = -1;
}

bool SJournalLock::Held() const { return m_fd >= 0; }
