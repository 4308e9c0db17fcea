// SJournalLock: who owns a journal. A run holds the lock of its product's
// journal from before the journal is written until it is deleted, so that
// another copy of the installer starting meanwhile never takes a live run's
// journal for an interrupted one. The system drops the lock when the
// process ends, however it ends.
//
// The lock is a file beside the journal ("CODE.lock"): on POSIX an
// exclusive flock on it, on Windows the file held open with no sharing.
#ifndef ORVA_APP_RECORDS_JOURNAL_LOCK_H_
#define ORVA_APP_RECORDS_JOURNAL_LOCK_H_

#include <cstdint>

#include "framework/sstring.h"


// This process's id: it names the journal of the process's own temporary
// files.
uint32_t CurrentProcessId();

class SJournalLock {
 public:
  SJournalLock() = default;
  ~SJournalLock();
  SJournalLock(const SJournalLock&) = delete;
  SJournalLock& operator=(const SJournalLock&) = delete;

  // Takes the lock at `path` (created when missing) without waiting. False
  // when another process holds it or the file cannot be made.
  bool TryTake(const SString& path);
  // Lets go of the lock and deletes its file (while still holding it, so
  // that no other process is left holding a lock on a deleted file).
  void ReleaseAndDelete();
  bool Held() const;

 private:
  SString m_path;
#if defined(_WIN32)
  void* m_handle = nullptr;
#else
  int m_fd = -1;
#endif
};

#endif  // ORVA_APP_RECORDS_JOURNAL_LOCK_H_
