/*
 * Turns an alert flags word into buttons, default button and icon, and gives button labels and
 * message text. Alert shows the box through the current UI backend and records a stop box as an
 * error shown, which ApplicationMain's exit status reads.
 */
#include "framework/ui/alert.h"

#include "framework/ui/ui_backend.h"
#include "string_ids.h"

SAlertLayout DecodeAlertFlags(uint32_t flags) {
  SAlertLayout layout;
  // Button values 5 to 15 are not defined and fall to a single OK button.
  switch (flags & 0xF) {
    case kAlertOkCancel:
      layout.buttons = {kAnswerOk, kAnswerCancel};
      if (flags & kAlertDefault2) layout.defaultIndex = 1;
      break;
    case kAlertYesNo:
      layout.buttons = {kAnswerYes, kAnswerNo};
      if (flags & kAlertDefaultNo) layout.defaultIndex = 1;
      break;
    case kAlertYesNoCancel:
      layout.buttons = {kAnswerYes, kAnswerNo, kAnswerCancel};
      // When both default flags are set, kAlertDefault2 wins. For example, 0x363 gives
      // Yes/No/Cancel with Cancel as the default.
      if (flags & kAlertDefault2) {
        layout.defaultIndex = 2;
      } else if (flags & kAlertDefaultNo) {
        layout.defaultIndex = 1;
      }
      break;
    case kAlertRetryCancel:
      layout.buttons = {kAnswerRetry, kAnswerCancel};
      if (flags & kAlertDefault2) layout.defaultIndex = 1;
      break;
    default:
      layout.buttons = {kAnswerOk};
      break;
  }
  // An icon value other than the four defined, such as 0x500, leaves kNone.
  switch (flags & kAlertIconMask) {
    case kAlertStop:
      layout.icon = SAlertIcon::kStop;
      break;
    case kAlertInformation:
      layout.icon = SAlertIcon::kInformation;
      break;
    case kAlertWarning:
      layout.icon = SAlertIcon::kWarning;
      break;
    case kAlertQuestion:
      layout.icon = SAlertIcon::kQuestion;
      break;
    default:
      break;
  }
  return layout;
}

SString AlertButtonLabel(int answer) {
  switch (answer) {
    case kAnswerOk:
      return SString(kStrOk);
    case kAnswerCancel:
      return SString(kStrCancel);
    case kAnswerYes:
      return SString(kStrYes);
    case kAnswerNo:
      return SString(kStrNo);
    case kAnswerRetry:
      return SString(kStrRetry);
    default:
      // An unknown answer gets an empty label.
      return SString();
  }
}

SString AlertMessage(const SString& text, const SString& detail) {
  if (detail.IsEmpty()) return text;
  // The line break inserted here is "\r".
  return text + "\r" + detail;
}

int Alert(const SString& text, const SString& detail, uint32_t flags) {
  const int answer = SUiBackend::Current().RunAlert(AlertMessage(text, detail), flags);
  // A stop box the user answers by trying again is a question, not the
  // run's outcome: what the retry does decides that. Acknowledged or given
  // up on, the error stands.
  if ((flags & kAlertIconMask) == kAlertStop && answer != kAnswerRetry && answer != kAnswerYes) {
    // The note is what makes ExitStatus answer 1 after Run.
    SUiBackend::NoteErrorShown();
  }
  return answer;
}
