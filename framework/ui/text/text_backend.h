// STextBackend: the toolkit shown as lines of text and driven by lines of
// input, so that a person at a terminal and a script drive the program the
// same way.
//
// Output: every status text, page title, label, location sentence, size text
// and alert text is printed when it is shown or changes; progress redraws one
// line on a terminal and prints at most one line per 10 % otherwise. When the
// program waits for the user it prints the actions it accepts.
//
// Input: lines are consumed in order, each by the next wait for the user. A
// line equal to a shown, enabled button's label (case-insensitive, "&"
// removed, trailing "..." optional) presses it; a pop-up item's label selects
// it; "tick PATH" / "untick PATH" act on a tree node named by its group path
// joined with "\". While the program works rather than waits (progress steps,
// the transfer window) only a line naming an action that is available then
// (Cancel) is taken; other lines stay for the next wait. At the end of input
// every wait is answered with Exit, Cancel or No.
//
// The real program reads stdin on a reader thread that posts each line to
// SEventQueue, so the event loop stays live; tests push lines directly.
#ifndef ORVA_FRAMEWORK_UI_TEXT_TEXT_BACKEND_H_
#define ORVA_FRAMEWORK_UI_TEXT_TEXT_BACKEND_H_

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/ui/ui_backend.h"

class STextFrameWaiter;
class STextWaiter;

class STextBackend : public SUiBackend {
 public:
  struct Io {
    // Writes bytes to the output (stdout).
    std::function<void(const std::string&)> write;
    // The output is a terminal: progress redraws one line.
    bool terminal = false;
    // Turns echo of typed input on or off (terminal only; may be empty).
    std::function<void(bool)> setEcho;
  };

  explicit STextBackend(Io io);
  ~STextBackend() override;

  // The backend for the program: writes to stdout and reads stdin, from the
  // first RunLoop on (a program that never waits never takes its input).
  static std::unique_ptr<STextBackend> CreateForConsole();
  // Starts the reader thread that posts stdin's lines (and its end) to
  // SEventQueue. Called by the first RunLoop of the console backend; calls
  // after the first do nothing.
  void StartReadingStdin();

  // Main thread: a line of input arrived / the input ended.
  void PushInput(const SString& line);
  void PushEndOfInput();
  bool inputEnded() const { return m_inputEnded; }
  size_t pendingInput() const { return m_pending.size(); }

  // SUiBackend.
  std::unique_ptr<SControlView> CreateControlView(SControl& control) override;
  std::unique_ptr<SWindowView> CreateWindowView(SFrameWindow& window) override;
  void WindowDestroyed(SFrameWindow& window) override;
  void RunLoop(const std::function<bool()>& done, int pollMs = -1) override;
  void RunOnce() override;
  void RepaintNow() override {}
  int RunAlert(const SString& message, uint32_t flags) override;
  bool RunPasswordDialog(SPasswordDialog& dialog) override;
  void RunTransferDialog(STransferDialog& dialog) override;
  bool RunFolderChooser(SString& path, const SString& prompt) override;
  void CancelModal() override;

  // The program takes no input (its run asks nothing): stdin is not read,
  // no actions are printed, and a wait that comes anyway is answered at
  // once as at the end of input.
  void SetNoInput() { m_noInput = true; }

  // Output helpers for the views (internal use).
  // Prints a text as whole lines; CR and CR LF become line breaks.
  void PrintText(const SString& text);
  // Progress: a redrawn line on a terminal, a line per 10 % otherwise.
  // `lastStep` is the caller's memory of what it printed last (-1: nothing).
  void PrintProgress(int percent, int* lastStep);
  void EndProgressLine();
  // Something on a window changed: the next wait prints its actions again.
  void MarkWindowChanged() { m_windowChanged = true; }
  void Echo(bool on);

 private:
  // Hands the next input line to the innermost waiter. `busy`: the program
  // works rather than waits, so only a line the waiter can act on now is
  // taken. Answers whether a line (or the end of input) was handed over.
  bool FeedWaiter(bool busy);
  STextWaiter* CurrentWaiter();
  void RawWrite(const std::string& bytes);

  Io m_io;
  std::deque<SString> m_pending;
  bool m_inputEnded = false;
  bool m_readsConsole = false;
  bool m_noInput = false;
  bool m_progressLineOpen = false;
  bool m_windowChanged = true;
  std::vector<SFrameWindow*> m_windows;
  // The windows wait when no dialog does; modal dialogs push their waiters
  // for the length of their run, innermost last.
  std::unique_ptr<STextFrameWaiter> m_frameWaiter;
  std::vector<STextWaiter*> m_waiters;
  // Reads stdin and posts its lines (console backend only).
  std::thread m_reader;
};

#endif  // ORVA_FRAMEWORK_UI_TEXT_TEXT_BACKEND_H_
