#include <windows.h>

#include "app/records/journal_lock.h"
#include "framework/wide_text_win32.h"

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

SJournalLock::~SJournalLock() {
  if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
}

bool SJournalLock::TryTake(const SString& path) {
  if (m_handle != nullptr) return false;
  // No sharing: a second open fails while this handle lives, and the
  // system closes it however the process ends.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  m_handle = h;
  m_path = path;
  return true;
}

void SJournalLock::ReleaseAndDelete() {
  if (m_handle == nullptr) return;
  CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = nullptr;
  DeleteFileW(WidePath(m_path).c_str());
}

bool SJournalLock::Held() const { return m_handle != nullptr; }
