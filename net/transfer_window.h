// STransferWindow: the modal window the main thread waits in while a
// connection transfers on its worker thread.
//
// It appears only once its delay has passed (a transfer that ends sooner
// never shows a window), keeps delivering posted events (so the worker's
// listener calls and password prompt run), and ends when the connection
// stops running. Its Cancel button aborts the connection; the worker then
// ends on its own and the window closes with it.
#ifndef ORVA_NET_TRANSFER_WINDOW_H_
#define ORVA_NET_TRANSFER_WINDOW_H_

#include <cstdint>

#include "framework/sstring.h"
#include "framework/ui/transfer_dialog.h"
#include "net/net_connection.h"

class STransferWindow {
 public:
  // `connection` is watched, not owned. `modal` is kept for the windows that
  // ask for it; the window always waits modally.
  STransferWindow(SNetConnection* connection, const SString& message, uint32_t delayMs,
                  bool modal = true);

  // Runs until the connection stops running (at once when it never ran).
  void RunModal();

  bool WasShown() const { return m_dialog.shown(); }
  bool WasCancelled() const { return m_dialog.cancelled(); }
  bool IsModal() const { return m_modal; }

  // The delay of the list-of-files exchange's window.
  static constexpr uint32_t kListDelayMs = 1000;

 private:
  SNetConnection* m_connection;
  STransferDialog m_dialog;
  bool m_modal;
  bool m_running = false;  // the connection's running flag, copied each pass
};

#endif  // ORVA_NET_TRANSFER_WINDOW_H_
