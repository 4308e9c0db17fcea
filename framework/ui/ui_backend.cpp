#include "framework/ui/ui_backend.h"

#include <atomic>

namespace {

SUiBackend* g_installed = nullptr;
std::atomic<bool> g_errorShown{false};

SString& ApplicationNameStorage() {
  static SString* name = new SString();
  return *name;
}

}  // namespace

SUiBackend& SUiBackend::Current() {
  if (g_installed != nullptr) return *g_installed;
  // The platform's own backend lives until the process ends: windows may
  // still be destroyed during static destruction.
  static SUiBackend* platform = CreatePlatformUiBackend().release();
  return *platform;
}

void SUiBackend::SetCurrent(SUiBackend* backend) { g_installed = backend; }

const SString& SUiBackend::ApplicationName() { return ApplicationNameStorage(); }

void SUiBackend::SetApplicationName(const SString& name) { ApplicationNameStorage() = name; }

bool SUiBackend::ErrorShown() { return g_errorShown.load(); }
void SUiBackend::NoteErrorShown() { g_errorShown.store(true); }
void SUiBackend::ResetErrorShown() { g_errorShown.store(false); }
