/*
 * Runs the dialog modally, re-reading the connection's running flag on each poll to decide whether
 * to keep waiting, and aborts the connection from the cancel action.
 */
#include "net/transfer_window.h"

STransferWindow::STransferWindow(SNetConnection* connection, const SString& message,
                                 uint32_t delayMs, bool modal)
    : m_connection(connection), m_dialog(message, delayMs), m_modal(modal) {}

void STransferWindow::RunModal() {
  m_running = m_connection != nullptr && m_connection->IsRunning();
  if (!m_running) return;
  m_dialog.RunModal(
      [this] {
        m_running = m_connection->IsRunning();
        return m_running;
      },
      [this] { m_connection->Abort(); });
}
