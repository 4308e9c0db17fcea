#include "framework/ui/ui_backend.h"

#include <mutex>
#include <set>

namespace {

// Process-wide: one toolkit draws every window and box of the process.
SUiBackend* g_installed = nullptr;

// The run's error state: errors that count for good, and the controls that
// show an error text now.
struct SErrorState {
  std::mutex mutex;
  bool settled = false;
  std::set<const void*> standing;
};

// Process-wide with the toolkit that shows the errors.
SErrorState& Errors() {
  static SErrorState* state = new SErrorState();
  return *state;
}

// Process-wide: the one application's name, for every box's title.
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

bool SUiBackend::ErrorShown() {
  SErrorState& errors = Errors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  return errors.settled || !errors.standing.empty();
}

void SUiBackend::NoteErrorShown() {
  SErrorState& errors = Errors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  errors.settled = true;
}

void SUiBackend::NoteStaticText(const void* source, bool isError, bool shown) {
  SErrorState& errors = Errors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  if (!isError) {
    errors.standing.erase(source);
  } else if (shown) {
    errors.standing.insert(source);
  }
}

void SUiBackend::ForgetStaticText(const void* source) {
  SErrorState& errors = Errors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  if (errors.standing.erase(source) != 0) errors.settled = true;
}

void SUiBackend::ResetErrorShown() {
  SErrorState& errors = Errors();
  std::lock_guard<std::mutex> lock(errors.mutex);
  errors.settled = false;
  errors.standing.clear();
}

std::string MessageAsLines(const SString& text) {
  std::string out;
  const char* p = text.c_str();
  for (int i = 0; i < text.GetLength(); ++i) {
    if (p[i] == '\r') {
      out += '\n';
      if (i + 1 < text.GetLength() && p[i + 1] == '\n') ++i;
    } else {
      out += p[i];
    }
  }
  out += '\n';
  return out;
}
