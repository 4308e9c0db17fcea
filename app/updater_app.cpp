/*
 * Builds the installer's application object and the one window it owns. The constructor reads the
 * steps factory once, after StartComSession, so the steps exist before any window. EnsureWindow
 * makes the window on first need and hands it a raw pointer to those steps, null without a
 * factory. Teardown runs in reverse: the window, then the steps, then EndComSession.
 */
#include "app/updater_app.h"

#include <algorithm>
#include <vector>

#include "app/com_session.h"
#include "framework/file_spec.h"
#include "framework/ui/alert.h"
#include "framework/ui/frame_window.h"
#include "framework/window_class_registry.h"

namespace {

constexpr int kTextAbout = 20007;
constexpr int kTextFileMenu = 20008;
constexpr int kTextExit = 4043;
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 290;

// The constructor reads this only once, so a factory set after the application exists never
// reaches it.
SUpdaterApp::RunStepsFactory g_stepsFactory = nullptr;

// The window class itself is the toolkit's (its frame window); the name is
// what a second copy looks for.
void RegisterUpdaterClass(void*) {}
SWindowClassRegistration g_registration("Orva-SUpdaterApp", &RegisterUpdaterClass);

// The first ".desc" file in `folder`, by name without regard to case.
SString FirstDescription(const SString& folder) {
  SFileSpec spec(folder);
  std::vector<SString> names;
  if (!spec.IsFolder() || !spec.ListChildren(&names)) return SString();
  // The case-blind sort makes the choice independent of listing order: given "b.desc" and
  // "A.desc", "A.desc" is taken.
  std::sort(names.begin(), names.end(),
            [](const SString& a, const SString& b) { return a.CompareNoCase(b) < 0; });
  for (const SString& name : names) {
    if (!name.EndsWith(".desc", false)) continue;
    SFileSpec file(spec.GetPath() + name);
    // A folder whose name ends in ".desc" is skipped, and the search goes on.
    if (file.Exists() && !file.IsFolder()) return file.GetPath();
  }
  return SString();
}

}  // namespace

SUpdaterApp::SUpdaterApp() {
  SetCreator(kCreator);
  StartComSession();
  if (g_stepsFactory != nullptr) m_steps = g_stepsFactory();
}

SUpdaterApp::~SUpdaterApp() {
  // The window holds a raw pointer into m_steps, so it must go first.
  m_window.reset();
  m_steps.reset();
  EndComSession();
}

void SUpdaterApp::SetRunStepsFactory(RunStepsFactory factory) { g_stepsFactory = factory; }

void SUpdaterApp::CreateMenus() {
  SFrameWindow* frame = mainFrame();
  if (frame == nullptr) return;
  int menu = frame->AddMenu(SString(kTextFileMenu));
  frame->AddMenuItem(menu, SString(kTextExit), kCommandQuit);
}

void SUpdaterApp::DefaultWindowPosition(int* x, int* y) {
  *x = 0;
  *y = 0;
}

void SUpdaterApp::OpenDefaultDocument() {
  // Once any document has made the window, the folder beside the executable is not searched.
  if (m_window) return;
  SString description = FirstDescription(ExecutableFolder());
  SUpdaterWindow& window = EnsureWindow();
  // Without a description the window is still made, empty.
  if (!description.IsEmpty()) window.LoadListFile(description);
}

bool SUpdaterApp::BeforeQuitting() {
  if (m_steps) m_steps->EndSession();
  return true;
}

void SUpdaterApp::AboutBox() { Alert(SString::Substitute(SString(kTextAbout), version())); }

void SUpdaterApp::OpenDocument(const SString& path) { EnsureWindow().LoadListFile(path); }

SRect SUpdaterApp::PlaceMainWindow() { return SRect{0, 0, kWindowWidth, kWindowHeight}; }

SUpdaterWindow& SUpdaterApp::EnsureWindow() {
  // m_steps.get() is null when no factory was set.
  if (!m_window) m_window = std::make_unique<SUpdaterWindow>(*this, m_steps.get());
  return *m_window;
}

std::unique_ptr<SApplication> CreateUpdaterApp() { return std::make_unique<SUpdaterApp>(); }
