// SUiBackend: how the toolkit's windows, controls and dialogs are displayed
// and how the program waits for the user.
//
// One backend serves the process: the Win32 backend (framework/ui/win32/) on
// Windows, the text backend (framework/ui/text/) on Linux, which prints the
// controls as lines and reads the user's actions as lines. Tests install a
// backend of their own with SetCurrent.
//
// The event loop lives here because waiting differs by backend (a message
// pump on Windows, a sleep on the event queue woken by posts in text mode):
// the application frame runs its loop with RunLoop, modal dialogs run nested
// loops the same way, and long work calls RunOnce on each step.
#ifndef ORVA_FRAMEWORK_UI_UI_BACKEND_H_
#define ORVA_FRAMEWORK_UI_UI_BACKEND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/commands.h"
#include "framework/sstring.h"
#include "framework/ui/alert.h"

class SControl;
class SControlView;
class SFrameWindow;
class SWindowView;
class SPasswordDialog;
class STransferDialog;


class SUiBackend {
 public:
  virtual ~SUiBackend() = default;

  // The process-wide backend: the one installed with SetCurrent, else the
  // platform's own, made on first use.
  static SUiBackend& Current();
  // Installs `backend` (not owned; nullptr: back to the platform's own).
  static void SetCurrent(SUiBackend* backend);

  // Views for a control added to a page and for a window.
  virtual std::unique_ptr<SControlView> CreateControlView(SControl& control) = 0;
  virtual std::unique_ptr<SWindowView> CreateWindowView(SFrameWindow& window) = 0;
  // A window is being destroyed (forget it as the main window, owner of
  // dialogs, text-mode input target).
  virtual void WindowDestroyed(SFrameWindow& window) = 0;

  // Runs the event loop until done() answers true: takes the platform's input
  // (window messages; text-mode input lines), delivers the events posted to
  // SEventQueue, does the idle work (text mode: hands the next input line to
  // whatever waits for the user), and sleeps until something arrives or
  // `pollMs` milliseconds pass (-1: no limit). done() is asked after every
  // pass; whoever makes it true from another thread must post an event or
  // call SEventQueue::Wake so the loop looks again.
  virtual void RunLoop(const std::function<bool()>& done, int pollMs = -1) = 0;
  // One pass of the loop without sleeping, for long work on the main thread:
  // repaints, delivers posted events and lets the user press Cancel.
  virtual void RunOnce() = 0;
  // Draws pending changes now (Windows: paint messages only).
  virtual void RepaintNow() = 0;

  // Dialogs. Each waits modally with a nested loop that keeps delivering
  // posted events.
  virtual int RunAlert(const SString& message, uint32_t flags) = 0;
  virtual bool RunPasswordDialog(SPasswordDialog& dialog) = 0;
  virtual void RunTransferDialog(STransferDialog& dialog) = 0;
  // Lets the user pick a folder starting at `path` (a folder path ending with
  // the separator, or empty). True when a folder was chosen; `path` then
  // holds it, ending with the separator. On Cancel `path` keeps the last
  // folder selected, if any.
  virtual bool RunFolderChooser(SString& path, const SString& prompt) = 0;
  // Ends every modal wait as the user's Cancel would: alerts are answered
  // Cancel (else No), the password prompt and the folder chooser are
  // cancelled, the transfer window cancels its transfer. The program's own
  // cancel (a signal, the main window closed) uses it so that no question
  // holds the run open. A backend whose dialogs cannot be ended this way
  // leaves them.
  virtual void CancelModal() {}

  // Application name: title of alerts and dialogs.
  static const SString& ApplicationName();
  static void SetApplicationName(const SString& name);

  // Whether the run ends in error, which makes the text-mode program exit
  // with status 1: a static text marked as an error was shown and no plain
  // text has replaced it since (an error the user went on from and that a
  // retry then mended does not count), or a stop alert was answered with
  // anything but Yes or Retry (a question whose answer tries again is no
  // error by itself), or the program noted an error itself.
  static bool ErrorShown();
  static void NoteErrorShown();
  // Static texts report here: `source` (the control) shows or changed its
  // text. An error text counts once it is on screen (`shown`) and stands
  // until the same control gets a plain text.
  static void NoteStaticText(const void* source, bool isError, bool shown);
  // The view of `source` goes away: an error text it still shows counts for
  // the rest of the run.
  static void ForgetStaticText(const void* source);
  static void ResetErrorShown();  // tests
};

// Helpers for the application frame and long work.
inline void UiRunLoop(const std::function<bool()>& done) { SUiBackend::Current().RunLoop(done); }
inline void UiRunOnce() { SUiBackend::Current().RunOnce(); }
inline void UiRepaintNow() { SUiBackend::Current().RepaintNow(); }

// The platform's own backend (text/ on Linux, win32/ on Windows).
std::unique_ptr<SUiBackend> CreatePlatformUiBackend();

// A message as lines for a stream: each CR or CR LF becomes LF, and one LF
// ends the text (the backends that print messages share it).
std::string MessageAsLines(const SString& text);

#endif  // ORVA_FRAMEWORK_UI_UI_BACKEND_H_
