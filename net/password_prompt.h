// The password prompt of a transfer: asks the user for a user name and a
// password for a host that wants Basic authentication. Runs on the main
// thread (a transfer's worker calls it through the event queue).
//
// The default shows the toolkit's password dialog. Tests and the text mode
// may install another prompt. Passwords are kept in memory only: nothing
// here prints, logs or stores them.
#ifndef ORVA_NET_PASSWORD_PROMPT_H_
#define ORVA_NET_PASSWORD_PROMPT_H_

#include <functional>

#include "framework/sstring.h"

// `user` and `password` come in as the fields' contents and go out as the
// user's answer; false for Cancel (they are unchanged then).
using SPasswordPromptFn = std::function<bool(const SString& host, SString* user, SString* password)>;

bool RunPasswordPrompt(const SString& host, SString* user, SString* password);

// Replaces the prompt; an empty function restores the dialog. Main thread.
void SetPasswordPrompt(SPasswordPromptFn prompt);

#endif  // ORVA_NET_PASSWORD_PROMPT_H_
