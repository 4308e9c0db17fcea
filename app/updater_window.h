// SUpdaterWindow: the installer's one window and the spine of its run.
//
// The run: load a list file (a ".desc" product description in install mode,
// a ".pkl" pack list in update mode), process it element by element (product
// identity, offered filesets, uninstall mode, and - only in a hand-off list
// from the temporary folder - cleanup and self-update), find what is
// installed, then post "ask " (the choice page) or "act " (the pass) to
// itself. Every step after the first is started by a posted command, so the
// window repaints and Cancel is seen between steps.
//
// The window lives in the application's main frame: it adds three pages
// (status, choice, progress) and the shared button ("E&xit", the quit
// command), and receives the frame's commands and control notifications.
#ifndef ORVA_APP_UPDATER_WINDOW_H_
#define ORVA_APP_UPDATER_WINDOW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/fileset_choice.h"
#include "app/run_steps.h"
#include "app/verb_text.h"
#include "framework/commands.h"
#include "framework/event_queue.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"
#include "framework/ui/control.h"
#include "packlist/version.h"

class SApplication;
class SAttributeTable;
class SButton;
class SFrameWindow;
class SPage;
class SProgressBar;
class SStaticText;
struct SPackListElement;


class SUpdaterWindow : public SCommandTarget, public SControlListener {
 public:
  // Builds the pages in `application`'s main frame and shows the status page
  // with "Initializing...". `steps` (not owned) provides the steps that live
  // outside the window; null: none.
  SUpdaterWindow(SApplication& application, SRunSteps* steps);
  ~SUpdaterWindow() override;
  SUpdaterWindow(const SUpdaterWindow&) = delete;
  SUpdaterWindow& operator=(const SUpdaterWindow&) = delete;

  // Replaces the steps (not owned; null: none).
  void SetRunSteps(SRunSteps* steps);

  // Step 2: loads the list file at `path` unless a list is loaded already or
  // the path names no existing file.
  void LoadListFile(const SString& path);
  // Step 3: processes list text (NUL-terminated); on success goes on to find
  // what is installed. False when the text was invalid.
  bool ProcessList(const char* text);

  // Commands ("ask ", "act ", "stop", "lnch"; others go to the application).
  void HandleCommand(uint32_t command, int32_t param1, int32_t param2) override;
  void ControlNotification(SControl& control, int notification) override;

  // The status line: a new text is shown at once; the text already shown
  // changes nothing. `isError` marks a text that reports a failure.
  void SetStatus(const SString& text, bool isError = false);
  const SString& status() const;

  // ---- State read by the steps ----
  UpdaterMode mode() const { return m_mode; }
  void SetMode(UpdaterMode mode) { m_mode = mode; }
  const SString& productCode() const { return m_productCode; }
  const SString& productName() const { return m_productName; }
  SVersion version() const { return m_version; }
  const SString& installCode() const { return m_installCode; }
  const SString& installName() const { return m_installName; }
  bool internet() const { return m_internet; }
  // Package server connection: its URL, product code and the client
  // identification text sent with each request.
  const SString& serverUrl() const { return m_serverUrl; }
  void SetServerUrl(const SString& url) { m_serverUrl = url; }
  const SString& serverProductCode() const { return m_serverProductCode; }
  const SString& clientIdentification() const { return m_clientIdentification; }

  std::vector<std::unique_ptr<SFilesetChoice>>& choices() { return m_choices; }
  int filesetCount() const { return static_cast<int>(m_choices.size()); }
  int optionalCount() const { return m_optionalCount; }
  const std::vector<SString>& filesetSources() const { return m_filesetSources; }
  const SString& topItemName() const { return m_topItemName; }
  bool topItemIsFolder() const { return m_topItemIsFolder; }

  SFileSpec& installLocation() { return m_installLocation; }
  bool LocationUsable() const;
  const SFileSpec& descriptionFile() const { return m_descriptionFile; }
  const SFileSpec& selfUpdateTarget() const { return m_selfUpdateTarget; }
  bool cancelled() const { return m_cancel; }
  void SetCancelled(bool cancel) { m_cancel = cancel; }

  // Pages and controls, for the steps that fill them.
  SFrameWindow& frame() const { return *m_frame; }
  SPage* statusPage() const { return m_statusPage; }
  SPage* choicePage() const { return m_choicePage; }
  SPage* progressPage() const { return m_progressPage; }
  SProgressBar* statusProgress() const { return m_statusProgress; }
  SButton* sharedButton() const { return m_sharedButton; }
  // A second button on the status page ("%1 Again", "Start It Now!"),
  // hidden until a result needs it.
  SButton* resultButton() const { return m_resultButton; }
  void ShowStatusPage();

  SApplication& application() const { return m_application; }
  // Tests: whether the document being processed came from the temporary
  // folder (a hand-off list), which alone may carry cleanup and self_update.
  bool IsHandOffList() const { return m_handOff; }
  void SetHandOffListForTesting(bool handOff) { m_handOff = handOff; }

 private:
  enum class SScan { kOk, kFailed, kHandedOn };

  SScan Scan(const char* text);
  bool ReadProduct(const SAttributeTable& attributes);
  void FollowListSource(const SString& listSource);
  bool ReadFileSet(const SPackListElement& element, const SAttributeTable& attributes,
                   const char** next);
  bool ReadUpdateFileSet(const SPackListElement& element, const char** next);
  bool ReadInstallFileSet(const SAttributeTable& attributes);
  void ReadUninstallFileSet(const SAttributeTable& attributes);
  void NoteTopItem(const SFileSet& fileset);
  void Cleanup(const SAttributeTable& attributes);
  void SelfUpdate(const SAttributeTable& attributes);

  // Step 3a: fetches the list at `url` and processes it.
  void FetchList(const SString& url);
  // Step 4: reads the registry and posts "ask " or "act ".
  void FindInstalled();
  void Ask();
  void Act();
  void Finish(SStepAnswer answer, const SString& errorText);
  void Launch();
  void Stop();
  // Starts the installed product from its registry launch entry; true when
  // it started (the caller quits).
  bool StartFromLaunchEntry(bool updated);
  void ShowFailedToStart();
  void ShowResultButton(const SString& label, uint32_t command);
  void Quit();

  SApplication& m_application;
  SRunSteps* m_steps;
  SUnavailableRunSteps m_noSteps;

  UpdaterMode m_mode = kModeUpdate;
  bool m_productSeen = false;
  SString m_productCode;
  SString m_productName;
  SVersion m_version = 0;
  SString m_installCode;
  SString m_installName;
  bool m_internet = false;
  SString m_serverUrl;
  SString m_serverProductCode;
  SString m_clientIdentification;

  std::vector<std::unique_ptr<SFilesetChoice>> m_choices;
  int m_optionalCount = 0;
  bool m_uninstallableSeen = false;
  std::vector<SString> m_filesetSources;
  SString m_topItemName;
  bool m_topItemIsFolder = true;

  SFileSpec m_installLocation;
  SFileSpec m_descriptionFile;
  SFileSpec m_selfUpdateTarget;
  bool m_cancel = false;
  bool m_handOff = false;

  SFrameWindow* m_frame;
  SPage* m_statusPage = nullptr;
  SPage* m_choicePage = nullptr;
  SPage* m_progressPage = nullptr;
  SStaticText* m_statusText = nullptr;
  SProgressBar* m_statusProgress = nullptr;
  SButton* m_resultButton = nullptr;
  SButton* m_sharedButton = nullptr;
};

#endif  // ORVA_APP_UPDATER_WINDOW_H_
