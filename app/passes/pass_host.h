// SPassHost: what the installation and uninstall passes may do to the
// window and the application while they run - the status page, the progress
// page, the shared button, a yes/no question, and ending the run.
//
// The passes see the run as plain data (app/state/run_state.h) and the screen only
// through this interface, so that they can be tested with a recording host
// and so that they never reach into the window's controls. Every call runs on
// the main thread; the progress calls let the event loop run once, so that
// the window repaints and a "stop" command posted by Cancel is handled in the
// middle of a pass (it sets state.results.cancelled).
#ifndef ORVA_APP_PASSES_PASS_HOST_H_
#define ORVA_APP_PASSES_PASS_HOST_H_

#include <cstdint>

#include "framework/sstring.h"

class SPassHost {
 public:
  virtual ~SPassHost() = default;

  // ---- Status page ----
  // Shows the status page with `text` (a text already shown changes
  // nothing); `isError` marks a text that reports a failure.
  virtual void ShowStatus(const SString& text, bool isError = false) = 0;
  // Draws what is pending now, before long work goes on.
  virtual void RepaintNow() = 0;
  // Lets the event loop run once without waiting: input the user has given
  // by now (a click on Cancel, a typed line) is handled, its question
  // included, before this returns. The pass calls it on each turn of a
  // wait and once more before it stops taking Cancel.
  virtual void HandleInput() = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(const SString& question) = 0;

  // ---- Progress page ----
  // Shows the progress page with `title`, `fileCount` files left and an
  // overall bar over `byteCount` bytes; the transfer details are shown.
  virtual void ShowProgress(const SString& title, uint32_t fileCount, int64_t byteCount) = 0;
  virtual void SetFilesLeft(uint32_t fileCount) = 0;
  // An item begins: its name, and the item bar over `size` bytes (-1: not
  // known yet); the transfer status line is cleared.
  virtual void BeginItem(const SString& name, int64_t size) = 0;
  // `count` more bytes done: both bars move.
  virtual void Advance(int64_t count) = 0;
  // The overall bar's total grows by `bytes` (more to fetch than planned).
  virtual void AddToByteTotal(int64_t bytes) { (void)bytes; }
  virtual void SetTransferStatus(const SString& text) = 0;
  // The transfer details go away and "cleaning up..." is shown.
  virtual void ShowCleaningUp() = 0;

  // ---- The shared button ----
  // "Cancel", posting "stop" (enabled or not), during the pass; "E&xit"
  // with the quit command afterwards.
  virtual void ShowCancelButton(bool enabled) = 0;
  virtual void ShowExitButton() = 0;

  // ---- The run ----
  // Ends the event loop (after a restart into another copy, or when a
  // started product takes over).
  virtual void Quit() = 0;
  // False once the run has been told to end.
  virtual bool IsRunning() const = 0;
};

#endif  // ORVA_APP_PASSES_PASS_HOST_H_
