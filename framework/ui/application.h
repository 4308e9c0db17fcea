// SApplication: the one application object, its start-up, event loop and end.
//
// The entry point (ApplicationMain) registers the window classes collected by
// static initialisers, takes stock of the system, builds the application
// through a factory, gives it its name, version and preferences, applies the
// single-instance rule (a second copy hands its command line to the first and
// ends), creates the main frame and runs the event loop until a quit is
// requested. The program's own logic plugs in through the virtual operations
// below and through posted events; it never runs a loop of its own.
//
// Start and document events delivered to the application:
//   "_run"  the loop has started: open the default document, then the ones
//           that arrived before;
//   "_ofl"  a document is pending (command line or second instance);
//   "_mui"  menus need updating;
//   "_nlf"  start-up handed no document;
//   "_end"  the system asks the program to end (SIGINT, SIGTERM); the
//           default quits;
//   60006   quit; 60008 (closing the main frame) posts 60006.
#ifndef ORVA_FRAMEWORK_UI_APPLICATION_H_
#define ORVA_FRAMEWORK_UI_APPLICATION_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "framework/event_queue.h"
#include "framework/named_paths.h"
#include "framework/preferences.h"
#include "framework/sstring.h"
#include "framework/ui/control.h"

class SFrameWindow;
class SInstanceChannel;

class SApplication : public SCommandTarget {
 public:
  SApplication();
  ~SApplication() override;
  SApplication(const SApplication&) = delete;
  SApplication& operator=(const SApplication&) = delete;

  // The one application, or null outside its lifetime.
  static SApplication* Current();

  // ---- Operations the program overrides ----
  // Window class: the single-instance key ("Orva-SUpdaterApp").
  virtual SString WindowClassName() const { return "Orva-SApplication"; }
  // System requirements; answers whether start-up may go on.
  virtual bool DeclareRequirements() { return true; }
  // Whether this copy runs even though an earlier copy still listens: for a
  // command line that continues that copy's work (it is about to end and
  // would otherwise be handed the document). Such a copy takes no documents
  // from later copies.
  virtual bool RunsBesideEarlierCopy(const SString& commandLine) const {
    (void)commandLine;
    return false;
  }
  // Whether a later copy hands its command line to an earlier one that
  // runs (the single-instance rule). A copy that answers false and finds
  // one running ends without handing anything over (FoundEarlierCopy()).
  virtual bool HandsOverToEarlierCopy() const { return true; }
  virtual void CreateMenus() {}
  virtual void DefaultWindowPosition(int* x, int* y) {
    *x = 0;
    *y = 0;
  }
  // Runs first when the loop starts (before pending documents).
  virtual void OpenDefaultDocument() {}
  // Runs once when the loop has ended; answers whether quitting may go on.
  virtual bool BeforeQuitting() { return true; }
  virtual void AboutBox() {}
  // Opens one document (a path that names a valid file reference).
  virtual void OpenDocument(const SString& path) { (void)path; }
  // The main frame's outer rectangle (width and height; left/top 0 centres).
  virtual SRect PlaceMainWindow() { return SRect{0, 0, 500, 300}; }
  // Start-up handed no document.
  virtual void NoDocumentAtStart() {}
  // Menus need updating.
  virtual void UpdateMenus() {}
  // The process's exit status once the loop has ended (or start-up
  // stopped). The default: 0 when no error text was shown, 1 otherwise.
  virtual int ExitStatus() const;

  // Delivered events and commands; the program's override passes what it
  // does not know to this one.
  void HandleCommand(uint32_t command, int32_t param1, int32_t param2) override;

  // ---- State ----
  const SString& name() const { return m_name; }
  // The name shown in titles: the program may replace it (install name).
  void SetDisplayName(const SString& name);
  const SString& version() const { return m_version; }

  SPreferences& preferences() { return *m_preferences; }
  SNamedPaths& namedPaths() { return m_paths; }
  // The running executable and its folder (ending with the separator).
  const SString& ExecutablePath();
  SString ExecutableFolder();
  // Tests: the executable the application believes it runs from.
  void SetExecutablePathForTesting(const SString& path) { m_executable = path; }

  SFrameWindow* mainFrame() const { return m_mainFrame.get(); }

  bool IsRunning() const { return m_running; }
  // Ends the event loop after the event being handled.
  void RequestQuit();
  bool IsStarted() const { return m_started; }
  // Start-up found an earlier copy running and, as this program does not
  // hand over to it, stopped.
  bool FoundEarlierCopy() const { return m_foundEarlierCopy; }

  // The document opener: the text names one document (quoted or bare); a
  // valid file reference is queued and "_ofl" posted. Answers whether a
  // document was queued.
  bool HandDocumentText(const SString& text);
  int PendingDocumentCount() const { return static_cast<int>(m_pending.size()); }

  // ---- Start-up and loop (ApplicationMain calls these in order) ----
  // Name, version, preferences, running flag, requirements, single-instance
  // rule, main frame, named paths, menus. False when the loop must not run
  // (another instance took the command line, or a quit was requested).
  bool Start(const SString& commandLine);
  // Posts "_run" and runs the loop until a quit is requested or no window is
  // left; then runs BeforeQuitting and discards what is left in the queue.
  void Run();
  // Closes the preferences (writing them back after a change), stops
  // listening for other instances and drops the main frame.
  void Close();

  // Where the single-instance channel lives (tests set their own folder;
  // empty: the runtime folder, else the temporary folder).
  static void SetInstanceFolderForTesting(const SString& folder);

 protected:
  // Start-up stages, separately callable by tests.
  void SetUpNameVersionAndPreferences();
  void SetUpNamedPaths();

 private:
  void OpenNextDocument();

  SString m_name;
  SString m_version;
  SString m_executable;
  std::unique_ptr<SPreferences> m_preferences;
  SNamedPaths m_paths;
  std::deque<SString> m_pending;
  std::unique_ptr<SFrameWindow> m_mainFrame;
  std::unique_ptr<SInstanceChannel> m_channel;
  bool m_running = false;
  bool m_started = false;
  bool m_openFilesEarly = false;
  bool m_updateMenusEarly = false;
  bool m_foundEarlierCopy = false;
};

// Builds the program's application object.
using SApplicationFactory = std::unique_ptr<SApplication> (*)();

// The entry point's work: `instance` is the module handle (Windows; null on
// Linux), `commandLine` the text after the program name (one document,
// quoted or bare). Answers the application's ExitStatus(), or 1 when none
// could be made.
int ApplicationMain(void* instance, const SString& commandLine, SApplicationFactory factory);

// ---- Platform parts (application_posix.cpp / application_win32.cpp) ----

// The full path of the running executable, or empty.
SString CurrentExecutablePath();

// Watches for the system's requests to end the program - on Linux SIGINT
// and SIGTERM; Windows has none for a GUI program (closing its main window
// stands for them) - and posts kEventEndRequested to `target` for each.
// The signal handler only writes a byte to a pipe; a watcher thread posts
// the event, so the main loop reacts. A second signal of the same kind
// ends the process as the system would. Null stops watching and restores
// the default handling.
void WatchEndRequests(SCommandTarget* target);

#endif  // ORVA_FRAMEWORK_UI_APPLICATION_H_
