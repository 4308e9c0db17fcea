// The waits of the text backend: each takes input lines while it is the
// innermost one. The windows wait when no dialog does; an alert, the
// password prompt, the folder chooser and the transfer window each wait for
// the length of their modal run.
#ifndef ORVA_FRAMEWORK_UI_TEXT_TEXT_WAITERS_H_
#define ORVA_FRAMEWORK_UI_TEXT_TEXT_WAITERS_H_

#include <vector>

#include "framework/sstring.h"
#include "framework/ui/alert.h"

class SFrameWindow;
class STextBackend;
class STransferDialog;

// Something that waits for the user and takes input lines.
class STextWaiter {
 public:
  explicit STextWaiter(STextBackend* backend) : m_backend(backend) {}
  virtual ~STextWaiter() = default;
  STextWaiter(const STextWaiter&) = delete;
  STextWaiter& operator=(const STextWaiter&) = delete;

  // Whether it can take input now (a frame with no shown window cannot).
  virtual bool Ready() const { return true; }
  // Whether the program waits for the user while this waiter is innermost;
  // false for waits that end by themselves (the transfer window).
  virtual bool WaitsForUser() const { return true; }
  // Prints the actions it accepts.
  virtual void PrintActions() = 0;
  // Acts on a line; false when the line means nothing here.
  virtual bool Accept(const SString& line) = 0;
  // Whether `line` names an action available while the program works.
  virtual bool AcceptsWhileBusy(const SString& /*line*/) const { return false; }
  // The input ended: answers with Exit, Cancel or No. Answers whether it did
  // anything.
  virtual bool EndOfInput() = 0;
  // The program cancels the wait (CancelModal): ends it as the end of input
  // would.
  virtual void Dismiss() { EndOfInput(); }
  // Whether a consumed line may be shown back (never for a password).
  virtual bool EchoesInput() const { return true; }

  bool actionsPrinted = false;

 protected:
  STextBackend* m_backend;
};

// The windows of the program, waiting for the user when no dialog does: a
// button's label presses it, a pop-up item's label selects it, "tick PATH"
// and "untick PATH" act on the tree, a menu item's label posts its command.
class STextFrameWaiter : public STextWaiter {
 public:
  STextFrameWaiter(STextBackend* backend, const std::vector<SFrameWindow*>* windows)
      : STextWaiter(backend), m_windows(windows) {}

  bool Ready() const override { return Front() != nullptr; }
  void PrintActions() override;
  bool Accept(const SString& line) override;
  bool AcceptsWhileBusy(const SString& line) const override;
  // Presses Exit, Cancel or No when shown; else asks the window to quit.
  bool EndOfInput() override;

  // The window changed since the end of input was answered: answer again.
  void Rearm() { m_answeredEnd = false; }

 private:
  SFrameWindow* Front() const;

  const std::vector<SFrameWindow*>* m_windows;
  bool m_answeredEnd = false;
};

class STextAlertWaiter : public STextWaiter {
 public:
  STextAlertWaiter(STextBackend* backend, const SAlertLayout& layout)
      : STextWaiter(backend), m_layout(layout) {}

  void PrintActions() override;
  bool Accept(const SString& line) override;
  // Cancel, else No, else the first button.
  bool EndOfInput() override;

  int answered = kAnswerNone;

 private:
  SAlertLayout m_layout;
};

// A user line, then a password line (not echoed); an empty user cancels.
class STextPasswordWaiter : public STextWaiter {
 public:
  explicit STextPasswordWaiter(STextBackend* backend) : STextWaiter(backend) {}

  void PrintActions() override;
  bool Accept(const SString& line) override;
  bool EndOfInput() override;
  bool EchoesInput() const override { return !m_askingPassword; }

  bool finished = false;
  bool confirmed = false;
  SString user;
  SString password;

 private:
  bool m_askingPassword = false;
};

// A folder path (created when missing); an empty line cancels.
class STextFolderWaiter : public STextWaiter {
 public:
  STextFolderWaiter(STextBackend* backend, const SString& prompt, const SString& path)
      : STextWaiter(backend), m_prompt(prompt), m_path(path) {}

  void PrintActions() override;
  bool Accept(const SString& line) override;
  bool EndOfInput() override;

  bool finished = false;
  bool confirmed = false;
  SString chosen;

 private:
  SString m_prompt;
  SString m_path;
};

// The transfer window: ends by itself; Cancel is taken while it runs.
class STextTransferWaiter : public STextWaiter {
 public:
  STextTransferWaiter(STextBackend* backend, STransferDialog* dialog)
      : STextWaiter(backend), m_dialog(dialog) {}

  bool WaitsForUser() const override { return false; }
  void PrintActions() override;
  bool Accept(const SString& line) override;
  bool AcceptsWhileBusy(const SString& line) const override;
  // The transfer ends by itself; the end of input cancels nothing.
  bool EndOfInput() override { return false; }
  // The program's cancel does: the transfer is aborted.
  void Dismiss() override;

 private:
  STransferDialog* m_dialog;
};

#endif  // ORVA_FRAMEWORK_UI_TEXT_TEXT_WAITERS_H_
