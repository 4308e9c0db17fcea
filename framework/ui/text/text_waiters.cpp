/*
 * Turns typed lines into presses, choices or answers for the front window, an alert, the password
 * and folder prompts, or the transfer window. Actions are listed through PlainLabel and matched
 * with LabelMatches against the same labels. The frame waiter walks the shown controls of the
 * current page, then of the shared strip, and falls back to menu items. The dialog waiters leave
 * their result in public fields that the caller reads after the run, and EndOfInput picks a
 * cancelling answer for each.
 */
#include "framework/ui/text/text_waiters.h"

#include <string>

#include "framework/commands.h"
#include "framework/ui/control.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/text/console.h"
#include "framework/ui/text/text_backend.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/tree_control.h"
#include "string_ids.h"

namespace {

// Example: {Open, Save} gives "Open, Save"; an empty list gives an empty string, and empty leading
// labels add no comma.
SString JoinLabels(const std::vector<SString>& labels) {
  SString joined;
  for (const SString& label : labels) {
    if (!joined.IsEmpty()) joined += ", ";
    joined += label;
  }
  return joined;
}

SString ActionsText(const std::vector<SString>& labels) {
  return SString::Substitute(SString(kStrTextModeActions), JoinLabels(labels));
}

// The word must be followed by a space or tab, so "tick" alone or "ticket" is rejected. Example: "
// tick a/b " returns true with rest "a/b".
bool StartsWithWord(const SString& line, const char* word, SString* rest) {
  SString trimmed = line;
  trimmed.TrimLeft();
  int length = static_cast<int>(std::char_traits<char>::length(word));
  if (trimmed.GetLength() <= length || !trimmed.StartsWith(word, false)) return false;
  char after = trimmed[length];
  if (after != ' ' && after != '\t') return false;
  *rest = trimmed.Mid(length);
  rest->Trim();
  return true;
}

// Visits the shown controls of the current page, then of the shared strip,
// until `visit` answers true.
template <typename Visit>
void ForEachShownControl(SFrameWindow* window, Visit visit) {
  for (SPage* page : {window->currentPage(), window->sharedStrip()}) {
    if (page == nullptr) continue;
    for (const auto& control : page->controls()) {
      if (control->IsShown() && visit(*control)) return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// STextFrameWaiter

SFrameWindow* STextFrameWaiter::Front() const {
  // The first shown window in the vector is the front one; the vector is read through the stored
  // pointer, so later changes to it are seen.
  for (SFrameWindow* window : *m_windows) {
    if (window->shown()) return window;
  }
  return nullptr;
}

void STextFrameWaiter::PrintActions() {
  SFrameWindow* window = Front();
  if (window == nullptr) return;
  std::vector<SString> labels;
  ForEachShownControl(window, [&](SControl& control) {
    if (!control.enabled()) return false;
    if (control.kind() == SControlKind::kButton) {
      labels.push_back(PlainLabel(control.text()));
    } else if (control.kind() == SControlKind::kPopup) {
      for (const SString& item : static_cast<SPopup&>(control).items()) {
        labels.push_back(PlainLabel(item));
      }
    } else if (control.kind() == SControlKind::kTree) {
      labels.push_back(SString(kStrTextModeTreeActions));
    }
    // Returning false lets every shown, enabled control be visited.
    return false;
  });
  // A menu item is added only when no label already listed matches it case-insensitively, so a
  // button and a menu item of the same name appear once.
  for (const SMenu& menu : window->menus()) {
    for (const SMenuItem& item : menu.items) {
      SString label = PlainLabel(item.label);
      bool listed = false;
      for (const SString& known : labels) listed = listed || known.CompareNoCase(label) == 0;
      if (!listed) labels.push_back(label);
    }
  }
  m_backend->PrintText(ActionsText(labels));
}

bool STextFrameWaiter::Accept(const SString& line) {
  SFrameWindow* window = Front();
  if (window == nullptr) return false;
  SString path;
  bool tick = StartsWithWord(line, "tick", &path);
  // "untick" is tried only when "tick" failed. Any line starting with either word skips buttons
  // and pop-ups and reaches only trees.
  bool untick = !tick && StartsWithWord(line, "untick", &path);
  bool done = false;
  ForEachShownControl(window, [&](SControl& control) {
    if (!control.enabled()) return false;
    switch (control.kind()) {
      case SControlKind::kButton:
        if (!tick && !untick && LabelMatches(control.text(), line)) {
          done = static_cast<SButton&>(control).Press();
        }
        break;
      case SControlKind::kPopup: {
        auto& popup = static_cast<SPopup&>(control);
        for (size_t i = 0; i < popup.items().size() && !tick && !untick; ++i) {
          if (LabelMatches(popup.items()[i], line)) {
            done = popup.Choose(static_cast<int>(i));
            break;
          }
        }
        break;
      }
      case SControlKind::kTree:
        // The path is the trimmed text after the word.
        if (tick || untick) done = static_cast<STreeControl&>(control).SetStateByUser(path, tick);
        break;
      default:
        break;
    }
    // Stops the walk at the first control that took the line. A Press, Choose or SetStateByUser
    // answering false lets the walk go on to later controls and then to the menus.
    return done;
  });
  if (done) return true;
  for (const SMenu& menu : window->menus()) {
    for (const SMenuItem& item : menu.items) {
      if (LabelMatches(item.label, line)) {
        window->PostCommand(item.command);
        return true;
      }
    }
  }
  return false;
}

// Only enabled buttons count here, not pop-ups, trees or menus.
bool STextFrameWaiter::AcceptsWhileBusy(const SString& line) const {
  SFrameWindow* window = Front();
  if (window == nullptr) return false;
  bool found = false;
  ForEachShownControl(window, [&](SControl& control) {
    found = control.kind() == SControlKind::kButton && control.enabled() &&
            LabelMatches(control.text(), line);
    return found;
  });
  return found;
}

bool STextFrameWaiter::EndOfInput() {
  SFrameWindow* window = Front();
  // m_answeredEnd lets the end of input be answered once until Rearm clears it; a later call
  // returns false.
  if (window == nullptr || m_answeredEnd) return false;
  m_answeredEnd = true;
  // The labels are tried in this order, so Exit wins over Cancel. If pressing the matching button
  // answers false, the next label is tried.
  for (int id : {kStrExit, kStrCancel, kStrCancelPass, kStrNo}) {
    SString label(id);
    SButton* match = nullptr;
    ForEachShownControl(window, [&](SControl& control) {
      if (control.kind() == SControlKind::kButton && control.enabled() &&
          LabelMatches(control.text(), PlainLabel(label))) {
        match = static_cast<SButton*>(&control);
      }
      return match != nullptr;
    });
    if (match != nullptr && match->Press()) return true;
  }
  // Nothing to press: the window is asked to quit, as its menu would.
  window->PostCommand(kCommandQuit);
  return true;
}

// ---------------------------------------------------------------------------
// STextAlertWaiter

void STextAlertWaiter::PrintActions() {
  std::vector<SString> labels;
  for (int answer : m_layout.buttons) labels.push_back(PlainLabel(AlertButtonLabel(answer)));
  m_backend->PrintText(ActionsText(labels));
}

bool STextAlertWaiter::Accept(const SString& line) {
  for (int answer : m_layout.buttons) {
    if (LabelMatches(AlertButtonLabel(answer), line)) {
      // Keeps the answer code itself, not the button's position.
      answered = answer;
      return true;
    }
  }
  return false;
}

bool STextAlertWaiter::EndOfInput() {
  // Example: a layout with Ok and Cancel gives Cancel; one with only Ok gives Ok, its first
  // button; no buttons give kAnswerOk.
  for (int preferred : {kAnswerCancel, kAnswerNo}) {
    for (int answer : m_layout.buttons) {
      if (answer == preferred) {
        answered = answer;
        return true;
      }
    }
  }
  answered = m_layout.buttons.empty() ? kAnswerOk : m_layout.buttons.front();
  return true;
}

// ---------------------------------------------------------------------------
// STextPasswordWaiter

void STextPasswordWaiter::PrintActions() {
  if (m_askingPassword) {
    m_backend->PrintText(SString(kStrPasswordPassword));
  } else {
    m_backend->PrintText(SString(kStrTextModeUserCancels));
    m_backend->PrintText(SString(kStrPasswordUser));
  }
}

bool STextPasswordWaiter::Accept(const SString& line) {
  if (!m_askingPassword) {
    SString name = line;
    name.Trim();
    // An empty or blank user name ends the prompt with confirmed still false.
    if (name.IsEmpty()) {
      finished = true;  // Cancel
      return true;
    }
    user = name;
    m_askingPassword = true;
    // Echo goes off before the password prompt prints and comes back on after the password line or
    // the end of input.
    m_backend->Echo(false);
    PrintActions();
    return true;
  }
  // The password is kept as typed, untrimmed, unlike the user name.
  password = line;
  m_backend->Echo(true);
  confirmed = true;
  finished = true;
  return true;
}

bool STextPasswordWaiter::EndOfInput() {
  // Echo is restored only when it had been turned off.
  if (m_askingPassword) m_backend->Echo(true);
  finished = true;
  return true;
}

// ---------------------------------------------------------------------------
// STextFolderWaiter

void STextFolderWaiter::PrintActions() {
  if (!m_prompt.IsEmpty()) m_backend->PrintText(m_prompt);
  if (!m_path.IsEmpty()) m_backend->PrintText(m_path);
  m_backend->PrintText(SString(kStrTextModeFolderPrompt));
}

bool STextFolderWaiter::Accept(const SString& line) {
  SString typed = line;
  typed.Trim();
  if (typed.IsEmpty()) {
    finished = true;  // Cancel
    return true;
  }
  // When ConsoleCheckFolder answers false, the error and the prompt print again and the wait goes
  // on; true is still returned, since the line was taken.
  if (!ConsoleCheckFolder(typed)) {
    m_backend->PrintText(SString(kStrFolderNotCreated));
    PrintActions();
    return true;
  }
  chosen = typed;
  confirmed = true;
  finished = true;
  return true;
}

bool STextFolderWaiter::EndOfInput() {
  finished = true;
  return true;
}

// ---------------------------------------------------------------------------
// STextTransferWaiter

void STextTransferWaiter::PrintActions() {
  m_backend->PrintText(ActionsText({PlainLabel(SString(kStrCancel))}));
}

// Cancel ignores repeat calls, so a dismissal after the user's cancel does nothing more.
void STextTransferWaiter::Dismiss() { m_dialog->Cancel(); }

bool STextTransferWaiter::Accept(const SString& line) {
  if (!AcceptsWhileBusy(line)) return false;
  m_dialog->Cancel();
  return true;
}

bool STextTransferWaiter::AcceptsWhileBusy(const SString& line) const {
  // Cancel is taken only once the dialog is shown and not yet cancelled, so before its delay
  // passes, or after a first cancel, the line means nothing here.
  return m_dialog->shown() && !m_dialog->cancelled() && LabelMatches(SString(kStrCancel), line);
}
