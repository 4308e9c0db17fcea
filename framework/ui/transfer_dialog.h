// STransferDialog: the modal window shown while the program waits for a
// network transfer, with a message, a progress bar and a Cancel button.
//
// It appears only once its delay has passed, so a transfer that ends sooner
// never shows a window. The owner gives two callbacks: one answering whether
// the transfer still runs (polled while the dialog waits; the dialog ends when
// it answers false) and one called when the user presses Cancel (once; the
// button is disabled then). Posted events keep being delivered while it waits,
// so a worker's main-thread calls (framework/main_thread_call.h) run.
#ifndef ORVA_FRAMEWORK_UI_TRANSFER_DIALOG_H_
#define ORVA_FRAMEWORK_UI_TRANSFER_DIALOG_H_

#include <cstdint>
#include <functional>

#include "framework/sstring.h"

class STransferDialog {
 public:
  STransferDialog(const SString& message, uint32_t delayMs) : m_message(message), m_delayMs(delayMs) {}

  // Runs until isRunning() answers false.
  void RunModal(const std::function<bool()>& isRunning, const std::function<void()>& onCancel);

  const SString& message() const { return m_message; }
  uint32_t delayMs() const { return m_delayMs; }
  bool shown() const { return m_shown; }
  bool cancelled() const { return m_cancelled; }

  // Backend use.
  bool IsRunning() const { return m_isRunning ? m_isRunning() : false; }
  // The due time has come (milliseconds since the dialog started).
  bool IsDue(uint64_t elapsedMs) const { return elapsedMs >= m_delayMs; }
  void MarkShown() { m_shown = true; }
  // The user pressed Cancel: calls the owner once.
  void Cancel();

  static constexpr int kWidth = 320;
  static constexpr int kHeight = 100;

 private:
  SString m_message;
  uint32_t m_delayMs;
  bool m_shown = false;
  bool m_cancelled = false;
  std::function<bool()> m_isRunning;
  std::function<void()> m_onCancel;
};

#endif  // ORVA_FRAMEWORK_UI_TRANSFER_DIALOG_H_
