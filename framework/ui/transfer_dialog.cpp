/*
 * Runs the transfer dialog through the current UI backend. The owner's callbacks are held only for
 * that run, and the cancel callback runs at most once.
 */
#include "framework/ui/transfer_dialog.h"

#include "framework/ui/ui_backend.h"

void STransferDialog::RunModal(const std::function<bool()>& isRunning,
                               const std::function<void()>& onCancel) {
  m_isRunning = isRunning;
  m_onCancel = onCancel;
  m_shown = false;
  m_cancelled = false;
  if (IsRunning()) SUiBackend::Current().RunTransferDialog(*this);
  // Cleared, so IsRunning answers false after the run.
  m_isRunning = nullptr;
  m_onCancel = nullptr;
}

void STransferDialog::Cancel() {
  if (m_cancelled) return;
  m_cancelled = true;
  if (m_onCancel) m_onCancel();
}
