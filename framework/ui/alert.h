// Alert: the one message box of the framework, with a flags word that chooses
// buttons, default button and icon, and an answer of 1 OK, 2 Cancel, 3 Yes,
// 4 No, 5 Retry (0 for anything else).
#ifndef ORVA_FRAMEWORK_UI_ALERT_H_
#define ORVA_FRAMEWORK_UI_ALERT_H_

#include <cstdint>
#include <vector>

#include "framework/sstring.h"

// Flags: the low four bits choose the buttons.
constexpr uint32_t kAlertOk = 0;
constexpr uint32_t kAlertOkCancel = 1;
constexpr uint32_t kAlertYesNo = 2;
constexpr uint32_t kAlertYesNoCancel = 3;
constexpr uint32_t kAlertRetryCancel = 4;
// 0x20: the second button is the default for OK/Cancel and Retry/Cancel, the
// third for Yes/No/Cancel. 0x40: the second for Yes/No and Yes/No/Cancel.
constexpr uint32_t kAlertDefault2 = 0x20;
constexpr uint32_t kAlertDefaultNo = 0x40;
// Icons.
constexpr uint32_t kAlertIconMask = 0xF00;
constexpr uint32_t kAlertStop = 0x100;
constexpr uint32_t kAlertInformation = 0x200;
constexpr uint32_t kAlertWarning = 0x300;
constexpr uint32_t kAlertQuestion = 0x400;

// Answers.
constexpr int kAnswerNone = 0;
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 3;
constexpr int kAnswerNo = 4;
constexpr int kAnswerRetry = 5;

enum class SAlertIcon { kNone, kStop, kInformation, kWarning, kQuestion };

// The flags word taken apart.
struct SAlertLayout {
  std::vector<int> buttons;  // answers, in the order shown
  int defaultIndex = 0;      // index into buttons
  SAlertIcon icon = SAlertIcon::kNone;
};
SAlertLayout DecodeAlertFlags(uint32_t flags);

// The label of the button that gives `answer` ("&OK", "&Cancel", "&Yes",
// "&No", "&Retry"), from the string table.
SString AlertButtonLabel(int answer);

// The message: the text, and a non-empty detail after a line break.
SString AlertMessage(const SString& text, const SString& detail);

// Shows a modal message box titled with the application name, owned by the
// main window, and waits for the answer. Posted events keep being delivered
// while it waits. A box with the stop icon counts as an error shown unless it
// is answered with Retry or Yes (trying again).
int Alert(const SString& text, const SString& detail = SString(), uint32_t flags = 0);

#endif  // ORVA_FRAMEWORK_UI_ALERT_H_
