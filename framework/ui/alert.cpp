#include "framework/ui/alert.h"

#include "framework/ui/ui_backend.h"

namespace {

// String-table numbers of the button labels.
constexpr int kLabelOk = 4100;
constexpr int kLabelCancel = 4101;
constexpr int kLabelYes = 4102;
constexpr int kLabelNo = 4103;
constexpr int kLabelRetry = 4104;

}  // namespace

SAlertLayout DecodeAlertFlags(uint32_t flags) {
  SAlertLayout layout;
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
      return SString(kLabelOk);
    case kAnswerCancel:
      return SString(kLabelCancel);
    case kAnswerYes:
      return SString(kLabelYes);
    case kAnswerNo:
      return SString(kLabelNo);
    case kAnswerRetry:
      return SString(kLabelRetry);
    default:
      return SString();
  }
}

SString AlertMessage(const SString& text, const SString& detail) {
  if (detail.IsEmpty()) return text;
  return text + "\r" + detail;
}

int Alert(const SString& text, const SString& detail, uint32_t flags) {
  if ((flags & kAlertIconMask) == kAlertStop) SUiBackend::NoteErrorShown();
  return SUiBackend::Current().RunAlert(AlertMessage(text, detail), flags);
}
