/*
 * Drives one application object through its life. ApplicationMain prepares the process and has the
 * factory make the object. It then calls Start, which sets up name, preferences and single-copy
 * handling and builds the main window, then Run, which loops on events until a quit, and then
 * Close and ExitStatus. Document paths arrive through HandDocumentText into a queue that is opened
 * one path per kEventOpenFiles. HandleCommand holds back open and menu events that arrive before
 * kEventRun and replays them once the application has started.
 */
#include "framework/ui/application.h"

#include "framework/document_opener.h"
#include "framework/file_spec.h"
#include "framework/key_table.h"
#include "framework/platform.h"
#include "framework/product_version.h"
#include "framework/single_instance.h"
#include "framework/string_table.h"
#include "framework/sys_info.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/ui_backend.h"
#include "framework/window_class_registry.h"
#include "string_ids.h"

namespace {

// Process-wide: the one application object the entry point runs, and the
// folder its program lies in.
SApplication* g_application = nullptr;
// Written in this file only by SetInstanceFolderForTesting; it stays empty otherwise and is passed
// to CreateInstanceChannel.
SString g_instanceFolder;

// A file beside the executable whose entries are loaded over the preferences when it exists.
constexpr const char* kDebugPreferences = "DbgPrefs.ini";

// Special folder kinds (framework/file_spec.h).
constexpr int kWindowsFolder = 1;
constexpr int kTemporaryFolder = 2;

// Keeps the trailing separator, so a leaf can be appended directly: "/opt/app/run" gives
// "/opt/app/", and a path without a separator gives an empty string.
SString FolderOf(const SString& path) {
  int cut = path.ReverseFind(kPathSeparator);
  return cut < 0 ? SString() : path.Left(cut + 1);
}

// When ReverseFind finds no separator and answers -1, Mid starts at 0 and the whole path is the
// leaf.
SString LeafWithoutExtension(const SString& path) {
  SString leaf = path.Mid(path.ReverseFind(kPathSeparator) + 1);
  leaf.RemoveExtension();
  return leaf;
}

}  // namespace

// Only the first object constructed becomes Current; a later one leaves it in place. Preferences
// start as a default object until SetUpNameVersionAndPreferences replaces them.
SApplication::SApplication() : m_preferences(std::make_unique<SPreferences>()) {
  if (g_application == nullptr) g_application = this;
}

// Clears Current only when this object is the one registered.
SApplication::~SApplication() {
  if (g_application == this) g_application = nullptr;
}

SApplication* SApplication::Current() { return g_application; }

void SApplication::SetInstanceFolderForTesting(const SString& folder) {
  g_instanceFolder = folder;
}

// kEventRun is posted by Run, so open and menu events posted during Start come before it and are
// only flagged. For example, one path handed in during Start pushes one path and one event; the
// event sets m_openFilesEarly, and kEventRun then posts one event per queued path.
void SApplication::HandleCommand(uint32_t command, int32_t, int32_t) {
  switch (command) {
    case kEventRun:
      OpenDefaultDocument();
      m_started = true;
      // Events that came before the start are handled now, in their order.
      if (m_openFilesEarly) {
        m_openFilesEarly = false;
        for (size_t i = 0; i < m_pending.size(); ++i) {
          SEventQueue::Get().PostCommand(this, kEventOpenFiles);
        }
      }
      if (m_updateMenusEarly) {
        m_updateMenusEarly = false;
        SEventQueue::Get().PostCommand(this, kEventUpdateMenus);
      }
      break;
    case kEventOpenFiles:
      if (m_started) {
        OpenNextDocument();
      } else {
        m_openFilesEarly = true;
      }
      break;
    case kEventUpdateMenus:
      if (m_started) {
        UpdateMenus();
      } else {
        m_updateMenusEarly = true;
      }
      break;
    case kEventNoLaunchFile:
      NoDocumentAtStart();
      break;
    case kEventEndRequested:
      RequestQuit();
      break;
    case kCommandQuit:
      RequestQuit();
      break;
    case kCommandClose:
      // Close is turned into a posted quit rather than quitting in the middle of handling the
      // event.
      SEventQueue::Get().PostCommand(this, kCommandQuit);
      break;
    default:
      break;
  }
}

void SApplication::SetDisplayName(const SString& name) {
  // An empty name is ignored, keeping the current one.
  if (name.IsEmpty()) return;
  SUiBackend::SetApplicationName(name);
  if (m_mainFrame) m_mainFrame->SetTitle(name);
}

const SString& SApplication::ExecutablePath() {
  // Cached after the first non-empty answer; an empty answer is asked for again on the next call.
  if (m_executable.IsEmpty()) m_executable = CurrentExecutablePath();
  return m_executable;
}

SString SApplication::ExecutableFolder() { return FolderOf(ExecutablePath()); }

// Repeated calls do nothing; Wake lets the run loop re-check its stop condition at once.
void SApplication::RequestQuit() {
  if (!m_running) return;
  m_running = false;
  SEventQueue::Get().Wake();
}

// Queues one path and posts one open event per call. False when the text names no path or the path
// is not a valid file spec; Start then posts kEventNoLaunchFile.
bool SApplication::HandDocumentText(const SString& text) {
  SString path = DocumentPathFromText(text);
  if (path.IsEmpty()) return false;
  SFileSpec spec(path.c_str());
  if (!spec.IsValid()) return false;
  m_pending.push_back(spec.GetPath());
  SEventQueue::Get().PostCommand(this, kEventOpenFiles);
  return true;
}

// Opens the oldest queued path first; one event opens one path.
void SApplication::OpenNextDocument() {
  if (m_pending.empty()) return;
  SString path = m_pending.front();
  m_pending.pop_front();
  OpenDocument(path);
}

void SApplication::SetUpNameVersionAndPreferences() {
  // Name: the string table, else the executable's name, else a fixed one.
  m_name = SString(kStrApplicationName);
  if (m_name.IsEmpty()) m_name = LeafWithoutExtension(ExecutablePath());
  if (m_name.IsEmpty()) m_name = "Orva Application";
  SUiBackend::SetApplicationName(m_name);

  m_version = ProductVersionText();

  // Preferences: in the Windows folder (Linux: the configuration folder),
  // else beside the executable.
  SString folder;
  SFileSpec windows;
  if (windows.GetSpecialFolder(kWindowsFolder) && windows.IsFolder()) {
    folder = windows.GetPath();
  } else {
    folder = ExecutableFolder();
  }
  SString leaf(kStrPreferencesFile);
  if (leaf.IsEmpty()) {
    leaf = LeafWithoutExtension(ExecutablePath());
    if (leaf.IsEmpty()) leaf = "OrvApp";
    leaf += ".ini";
  }
  // FolderOf's answer ends with the separator. For example, an executable "/opt/x/setup.bin" with
  // no name in the string table gives "/opt/x/setup.ini".
  SString path = folder + leaf;
  // The file is made at the first preference written, not here: a run that
  // writes none leaves nothing behind.
  m_preferences = std::make_unique<SPreferences>(path);
  m_preferences->Open(true);

  SString debug = ExecutableFolder() + kDebugPreferences;
  SFileSpec debugFile(debug.c_str());
  // Loaded after Open, so the debug file's values lie on top of the regular ones.
  if (!ExecutableFolder().IsEmpty() && debugFile.Exists() && !debugFile.IsFolder()) {
    m_preferences->LoadOnTop(debug);
  }
}

// Needs the preferences set up first, since the "dbgexe" entry overrides EXE. TEMP falls back to
// the Windows folder and stays unset when neither folder is found.
void SApplication::SetUpNamedPaths() {
  m_paths.Set("EXE", ExecutableFolder());
  SString debugExe;
  if (m_preferences->Get("paths", "dbgexe", &debugExe)) m_paths.Set("EXE", debugExe);
  SFileSpec temp;
  if (temp.GetSpecialFolder(kTemporaryFolder) && temp.IsFolder()) {
    m_paths.Set("TEMP", temp.GetPath());
  } else if (temp.GetSpecialFolder(kWindowsFolder)) {
    m_paths.Set("TEMP", temp.GetPath());
  }
}

// Preferences come first because later steps read them. m_running is set before any step that may
// call RequestQuit, so such a request is not lost.
bool SApplication::Start(const SString& commandLine) {
  SetUpNameVersionAndPreferences();
  m_running = true;
  if (!DeclareRequirements()) return false;

  // A copy that is already running takes the command line; this one ends.
  // A program that does not hand over ends all the same, without a word to
  // the other copy.
  if (!RunsBesideEarlierCopy(commandLine)) {
    m_channel = CreateInstanceChannel(WindowClassName(), g_instanceFolder);
    auto receiver = [this](const SString& text) { HandDocumentText(text); };
    if (HandsOverToEarlierCopy()) {
      // True means the earlier copy took the command line, so this copy ends.
      if (m_channel->HandOverOrListen(commandLine, receiver)) return false;
    } else if (m_channel->FindRunningOrListen(receiver)) {
      m_foundEarlierCopy = true;
      return false;
    }
  }
  // Close removes this registration again by passing null.
  WatchEndRequests(this);

  m_mainFrame = std::make_unique<SFrameWindow>();
  // The class a second copy looks for; what it sends goes to the opener.
  m_mainFrame->SetWindowClass(WindowClassName());
  m_mainFrame->SetHandOverHandler([this](const SString& text) { HandDocumentText(text); });
  SString maximized;
  if (m_preferences->Get("window", "maximized", &maximized) && maximized == "1") {
    m_mainFrame->SetMaximized(true);
  }
  m_mainFrame->SetBounds(PlaceMainWindow());
  m_mainFrame->SetTitle(SUiBackend::ApplicationName());
  m_mainFrame->SetCommandTarget(this);
  if (!HandDocumentText(commandLine)) SEventQueue::Get().PostCommand(this, kEventNoLaunchFile);

  SetUpNamedPaths();
  // A default position of (0,0) keeps PlaceMainWindow's placement; otherwise the window moves and
  // keeps its size. For example, a 100x80 window with x=10 and y=20 gets {10, 20, 110, 100}.
  int x = 0, y = 0;
  DefaultWindowPosition(&x, &y);
  if (x != 0 || y != 0) {
    SRect bounds = m_mainFrame->bounds();
    int width = bounds.Width(), height = bounds.Height();
    m_mainFrame->SetBounds(SRect{x, y, x + width, y + height});
  }

  CreateMenus();
  m_mainFrame->Show();
  // False when a quit was requested while starting.
  return m_running;
}

void SApplication::Run() {
  SEventQueue& queue = SEventQueue::Get();
  queue.PostCommand(this, kEventRun);
  // The loop also ends when the main window is gone or no longer shown, so closing it ends the
  // run.
  UiRunLoop([this] { return !m_running || !m_mainFrame || !m_mainFrame->shown(); });
  m_running = false;
  BeforeQuitting();
  // Events still queued are dropped so none reach the application after BeforeQuitting.
  queue.Discard();
}

// Also runs after a failed Start, so each step tolerates parts never made. End requests stop first
// so nothing calls into the object while it is torn down.
void SApplication::Close() {
  WatchEndRequests(nullptr);
  m_channel.reset();
  if (m_preferences) m_preferences->Close();
  m_mainFrame.reset();
}

int SApplication::ExitStatus() const { return SUiBackend::ErrorShown() ? 1 : 0; }

// The main thread and window classes are set up before the factory runs. A factory that returns
// null gives status 1. Events posted during Close are discarded before the classes are removed.
int ApplicationMain(void* instance, const SString& commandLine, SApplicationFactory factory) {
  if (instance != nullptr) SetResourceModule(instance);
  SEventQueue::Get().SetMainThread();
  SWindowClassRegistry::Get().Initialize(instance);
  BuildKeyTable();
  TakeSystemStock();

  int status = 1;
  if (std::unique_ptr<SApplication> application = factory()) {
    if (application->Start(commandLine)) application->Run();
    application->Close();
    status = application->ExitStatus();
  }
  SEventQueue::Get().Discard();
  SWindowClassRegistry::Get().Terminate(instance);
  return status;
}
