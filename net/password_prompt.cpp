#include "net/password_prompt.h"

#include "framework/ui/password_dialog.h"

namespace {

// Process-wide: the toolkit's one password dialog, installed by the
// application (a refusal in unattended runs) and asked from any worker.
SPasswordPromptFn& InstalledPrompt() {
  static SPasswordPromptFn prompt;
  return prompt;
}

bool DialogPrompt(const SString& host, SString* user, SString* password) {
  SPasswordDialog dialog(host, *user, *password);
  if (!dialog.Run()) return false;
  *user = dialog.user();
  *password = dialog.password();
  return true;
}

}  // namespace

bool RunPasswordPrompt(const SString& host, SString* user, SString* password) {
  if (InstalledPrompt()) return InstalledPrompt()(host, user, password);
  return DialogPrompt(host, user, password);
}

void SetPasswordPrompt(SPasswordPromptFn prompt) { InstalledPrompt() = std::move(prompt); }
