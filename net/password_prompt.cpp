#include "net/password_prompt.h"

namespace {

SPasswordPromptFn& InstalledPrompt() {
  static SPasswordPromptFn prompt;
  return prompt;
}

bool DialogPrompt(const SString& host, SString* user, SString* password) {
  (void)host;
  (void)user;
  (void)password;
  return false;
}

}  // namespace

bool RunPasswordPrompt(const SString& host, SString* user, SString* password) {
  if (InstalledPrompt()) return InstalledPrompt()(host, user, password);
  return DialogPrompt(host, user, password);
}

void SetPasswordPrompt(SPasswordPromptFn prompt) { InstalledPrompt() = std::move(prompt); }
