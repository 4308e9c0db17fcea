#include "app/updater_window.h"

#include <fstream>
#include <iterator>

#include "framework/application.h"
#include "framework/platform.h"
#include "framework/sys_info.h"
#include "framework/ui/alert.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/ui_backend.h"
#include "net/url.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"
#include "registry/installed_registry.h"

namespace {

// String-table ids of the run's texts.
constexpr int kTextExit = 4043;
constexpr int kTextFailedToInitialize = 20516;
constexpr int kTextGettingList = 20615;
constexpr int kTextListFailed = 20616;
constexpr int kTextSearching = 20617;
constexpr int kTextInitializing = 20621;
constexpr int kTextInvalidList = 20623;
constexpr int kTextFailedToStart = 20627;
constexpr int kTextErrorWhile = 20628;
constexpr int kTextSucceeded = 20629;
constexpr int kTextAgain = 20630;
constexpr int kTextStartItNow = 20636;
constexpr int kTextReallyCancel = 20643;
constexpr int kTextNoConnectionBecause = 20660;
constexpr int kTextNoConnection = 20661;

// Top-level elements of a list and what the scan does with them.
enum ElementKind {
  kProduct = 0,
  kProductEnd = 1,
  kFileSet = 2,
  kFileSetEnd = 3,
  kCleanup = 4,
  kUninstall = 5,
  kSelfUpdate = 6,
  kOtherElement = -1,
};

ElementKind KindOf(std::string_view name) {
  static const char* const kNames[] = {"product", "/product", "fileset", "/fileset",
                                       "cleanup", "uninstall", "self_update"};
  SString text(name.data(), static_cast<int>(name.size()));
  for (int i = 0; i < 7; ++i) {
    if (text.CompareNoCase(kNames[i]) == 0) return static_cast<ElementKind>(i);
  }
  return kOtherElement;
}

// Layout of the 500 x 290 window's pages (client pixels).
constexpr SRect kStatusTextRect{20, 20, 470, 150};
constexpr SRect kStatusProgressRect{20, 160, 470, 178};
constexpr SRect kResultButtonRect{20, 200, 160, 224};
constexpr SRect kSharedButtonRect{390, 220, 470, 244};

// The whole file, up to its end; false when it cannot be read.
bool ReadWholeFile(const SString& path, std::string* text) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool SameFolder(const SFileSpec& a, const SFileSpec& b) {
  return a.IsValid() && b.IsValid() && a.Equals(b);
}

}  // namespace

SUpdaterWindow::SUpdaterWindow(SApplication& application, SRunSteps* steps)
    : m_application(application), m_steps(steps != nullptr ? steps : &m_noSteps),
      m_frame(application.mainFrame()) {
  m_frame->SetCommandTarget(this);
  m_frame->SetListener(this);
  m_statusPage = m_frame->AddPage();
  m_choicePage = m_frame->AddPage();
  m_progressPage = m_frame->AddPage();
  m_statusText = m_statusPage->AddStaticText(kStatusTextRect);
  m_statusProgress = m_statusPage->AddProgressBar(kStatusProgressRect);
  m_statusProgress->SetVisible(false);
  m_resultButton = m_statusPage->AddButton(kResultButtonRect, SString());
  m_resultButton->SetVisible(false);
  m_sharedButton = m_frame->sharedStrip()->AddButton(kSharedButtonRect, SString(kTextExit),
                                                     kCommandQuit);
  ShowStatusPage();
  SetStatus(SString(kTextInitializing));
}

SUpdaterWindow::~SUpdaterWindow() = default;

void SUpdaterWindow::SetRunSteps(SRunSteps* steps) {
  m_steps = steps != nullptr ? steps : &m_noSteps;
}

void SUpdaterWindow::SetStatus(const SString& text, bool isError) {
  m_statusText->SetText(text, isError);
}

const SString& SUpdaterWindow::status() const { return m_statusText->text(); }

void SUpdaterWindow::ShowStatusPage() { m_frame->ShowPage(m_statusPage); }

bool SUpdaterWindow::LocationUsable() const {
  return m_installLocation.IsValid() && m_installLocation.Exists() && m_installLocation.IsFolder();
}

// ---- Step 2: the list file ----

void SUpdaterWindow::LoadListFile(const SString& path) {
  if (filesetCount() != 0) return;  // one list per run
  SFileSpec file(path);
  if (!file.Exists() || file.IsFolder()) return;

  SetStatus(SString(kTextGettingList));
  if (file.GetName().EndsWith(".pkl", false)) {
    m_mode = kModeUpdate;
  } else if (file.GetName().EndsWith(".desc", false)) {
    m_mode = kModeInstall;
    m_descriptionFile = file;
  }
  // Only a list the installer handed to itself through the temporary folder
  // may delete files or name a self-update target.
  SFileSpec folder = file;
  SFileSpec temp;
  m_handOff = folder.ToParent() && temp.GetSpecialFolder(SFileSpec::kTemporaryFolder) &&
              SameFolder(folder, temp);

  std::string text;
  if (ReadWholeFile(file.GetPath(), &text)) ProcessList(text.c_str());
  if (filesetCount() == 0) SetStatus(SString(kTextListFailed), true);
}

// ---- Step 3: processing the list ----

bool SUpdaterWindow::ProcessList(const char* text) {
  switch (Scan(text)) {
    case SScan::kFailed:
      SetStatus(SString(kTextInvalidList), true);
      return false;
    case SScan::kHandedOn:
      return true;  // the fetched list went its own way
    case SScan::kOk:
      break;
  }
  // A list without filesets ends here: the caller reports it.
  if (filesetCount() == 0) return true;
  FindInstalled();
  return true;
}

SUpdaterWindow::SScan SUpdaterWindow::Scan(const char* text) {
  SPackListElement element;
  SAttributeTable attributes;
  const char* position = text;
  while (NextPackListElement(position, &element)) {
    position = element.end;
    ElementKind kind = KindOf(element.name);
    if (kind == kOtherElement || kind == kFileSetEnd) continue;
    attributes.Parse(element.attributes, element.attributesEnd);
    switch (kind) {
      case kProduct: {
        ReadProduct(attributes);
        SString source = attributes.Value("listsrc");
        if (source.IsEmpty()) break;
        // Without a product code the scan ends as at "/product".
        if (m_productCode.IsEmpty()) return SScan::kOk;
        FollowListSource(source);
        return SScan::kHandedOn;
      }
      case kProductEnd:
        if (m_productSeen) return SScan::kOk;
        break;
      case kFileSet:
        if (!ReadFileSet(element, attributes, &position)) return SScan::kFailed;
        // A fileset before any product describes the whole list.
        if (!m_productSeen) return SScan::kOk;
        break;
      case kCleanup:
        if (m_handOff) Cleanup(attributes);
        break;
      case kUninstall:
        m_mode = kModeUninstall;
        break;
      case kSelfUpdate:
        if (m_handOff) SelfUpdate(attributes);
        break;
      default:
        break;
    }
  }
  return SScan::kOk;
}

bool SUpdaterWindow::ReadProduct(const SAttributeTable& attributes) {
  m_productSeen = true;
  m_productCode = attributes.Value("code");
  m_productName = attributes.Value("name");
  m_version = VersionFromText(attributes.Value("version"));
  m_installName = attributes.Value("install_name");
  if (m_installName.IsEmpty()) m_installName = m_productName;
  m_installCode = attributes.Value("install_code");
  if (m_installCode.IsEmpty()) m_installCode = m_productCode;
  m_internet = attributes.Value("internet") != "no";

  m_clientIdentification = m_application.name() + " " + m_installCode + "/" +
                           m_application.version() + " (" + OsName() + " " +
                           OsVersionText() + ")";
  if (!m_installCode.IsEmpty()) m_serverProductCode = m_installCode;
  if (!m_installName.IsEmpty()) {
    m_frame->SetTitle(m_installName);
    m_application.SetDisplayName(m_installName);
  }
  return true;
}

// Fetches the product's list source ("default": the connection's URL, else
// the built-in one) and processes it in place of the rest of this text.
void SUpdaterWindow::FollowListSource(const SString& listSource) {
  SString source = listSource;
  if (source == "default") {
    if (m_serverUrl.IsEmpty()) m_serverUrl = m_steps->DefaultServerUrl();
    source = m_serverUrl;
  }
  FetchList(source);
}

bool SUpdaterWindow::ReadFileSet(const SPackListElement& element,
                                 const SAttributeTable& attributes, const char** next) {
  if (attributes.Has("optional")) ++m_optionalCount;
  switch (m_mode) {
    case kModeUninstall:
      ReadUninstallFileSet(attributes);
      return true;
    case kModeInstall:
      return ReadInstallFileSet(attributes);
    case kModeUpdate:
      return ReadUpdateFileSet(element, next);
  }
  return false;
}

bool SUpdaterWindow::ReadUpdateFileSet(const SPackListElement& element, const char** next) {
  // The reader starts at this element's "<" and consumes the fileset.
  const char* start = element.name.data() - 1;
  const char* end = nullptr;
  SString source;
  std::unique_ptr<SFileSet> fileset = ReadPackList(start, &end, &source, false);
  if (!fileset) return false;
  *next = end != nullptr ? end : start + std::char_traits<char>::length(start);
  if (!m_productSeen) {
    m_productCode = fileset->code;
    m_productName = fileset->name;
    m_version = fileset->version;
    m_installName.Empty();
    m_installCode.Empty();
    m_internet = false;
  }
  NoteTopItem(*fileset);
  m_filesetSources.push_back(source);
  auto choice = std::make_unique<SFilesetChoice>();
  choice->fileset = std::move(fileset);
  m_choices.push_back(std::move(choice));
  return true;
}

bool SUpdaterWindow::ReadInstallFileSet(const SAttributeTable& attributes) {
  SString code = attributes.Value("code");
  // The code names the archive: it must stay a plain name in the folder.
  if (!IsSafeEntryName(code)) return false;
  SFileSpec archive = m_descriptionFile;
  if (!archive.ToParent()) return false;
  SFileSpec folder = archive;
  SString leaf = code + ".pka";
  archive.Child(leaf);
  if (!archive.Exists() || archive.IsFolder()) {
    archive = folder;
    if (!archive.Child("pka") || !archive.IsFolder()) return false;
    archive.Child(leaf);
  }
  auto fileset = std::make_unique<SFileSet>();
  if (!archive.Exists() || archive.IsFolder() || !fileset->ReadArchiveFileSet(archive.GetPath())) {
    return false;
  }
  if (fileset->uninstall != 0) m_uninstallableSeen = true;

  bool optional = attributes.Has("optional");
  bool isDefault = attributes.Has("default");
  if (m_uninstallableSeen && code == m_productCode) {
    optional = false;
    isDefault = true;
    SFileSpec uninstaller = archive;
    auto helper = std::make_unique<SFileSet>();
    if (uninstaller.ToParent() && uninstaller.Child("uninstall.pka") && uninstaller.Exists() &&
        helper->ReadArchiveFileSet(uninstaller.GetPath())) {
      helper->CopyRootAttributes(*fileset);
      auto choice = std::make_unique<SFilesetChoice>();
      choice->fileset = std::move(helper);
      choice->optional = 0;
      choice->isDefault = 1;
      choice->selected = 1;
      // Appended just before the fileset it uninstalls; its source keeps the
      // list of sources in step with the choices.
      m_choices.push_back(std::move(choice));
      m_filesetSources.push_back(SUrl::FromFilePath(uninstaller.GetPath()).Text());
    }
  }
  if (code == m_productCode) NoteTopItem(*fileset);
  auto choice = std::make_unique<SFilesetChoice>();
  choice->fileset = std::move(fileset);
  choice->group = attributes.Value("grp");
  choice->optional = optional ? 1 : 0;
  choice->isDefault = isDefault ? 1 : 0;
  choice->selected = (!optional || isDefault) ? 1 : 0;
  m_choices.push_back(std::move(choice));
  m_filesetSources.push_back(SUrl::FromFilePath(archive.GetPath()).Text());
  return true;
}

void SUpdaterWindow::ReadUninstallFileSet(const SAttributeTable& attributes) {
  auto fileset = std::make_unique<SFileSet>();
  fileset->name = attributes.Value("name");
  fileset->code = attributes.Value("code");
  fileset->version = VersionFromText(attributes.Value("version"));
  fileset->uninstall = attributes.Has("uninstall") ? 1 : 0;
  m_filesetSources.push_back(attributes.Value("filesrc"));
  auto choice = std::make_unique<SFilesetChoice>();
  choice->fileset = std::move(fileset);
  choice->group = attributes.Value("grp");
  choice->optional = attributes.Has("optional") ? 1 : 0;
  choice->isDefault = 1;
  choice->selected = 1;
  m_choices.push_back(std::move(choice));
}

void SUpdaterWindow::NoteTopItem(const SFileSet& fileset) {
  if (fileset.code != m_productCode) return;
  SPackEntry* root = fileset.root();
  m_topItemName = root != nullptr ? root->name : SString();
  m_topItemIsFolder = root == nullptr || root->IsFolder();
}

void SUpdaterWindow::Cleanup(const SAttributeTable& attributes) {
  SString name = attributes.Value("name");
  // A leaf name only: the hand-off list may not reach outside the folder.
  if (name.IsEmpty() || !IsSafeEntryName(name)) return;
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder) || !sandbox.IsFolder()) return;
  if (sandbox.Child(name) && sandbox.Exists() && !sandbox.IsFolder()) sandbox.Delete(false);
}

void SUpdaterWindow::SelfUpdate(const SAttributeTable& attributes) {
  SFileSpec target(attributes.Value("path"));
  if (target.Exists() && !target.IsFolder()) {
    m_selfUpdateTarget = target;
  } else {
    m_selfUpdateTarget.Clear();
  }
}

// ---- Step 3a: a list from the package server ----

void SUpdaterWindow::FetchList(const SString& url) {
  SUrl parsed(url);
  if (!parsed.IsValid() || !parsed.HasScheme(SUrl::HttpScheme())) return;
  m_serverUrl = url;
  for (;;) {
    std::string text;
    SString serverMessage;
    SString errorText;
    SStepAnswer answer = m_steps->FetchList(*this, url, &text, &serverMessage, &errorText);
    if (answer == SStepAnswer::kUnavailable) return;
    if (answer == SStepAnswer::kDone) {
      // A list from a server is never a hand-off list.
      m_handOff = false;
      if (!text.empty()) ProcessList(text.c_str());
      return;
    }
    SString because = !serverMessage.IsEmpty() ? serverMessage : errorText;
    SString question = because.IsEmpty()
                           ? SString(kTextNoConnection)
                           : SString::Substitute(SString(kTextNoConnectionBecause), because);
    if (Alert(question, SString(), kAlertYesNo | kAlertStop) == kAnswerYes) continue;
    // Giving up: an installed product starts as it is.
    if (StartFromLaunchEntry(false)) Quit();
    return;
  }
}

// ---- Step 4: what is installed ----

void SUpdaterWindow::FindInstalled() {
  SetStatus(SString(kTextSearching));
  m_installLocation.Clear();
  if (OpenRegistry(false)) {
    SFileSpec recorded;
    if (GetInstall(m_productCode, &recorded) && recorded.ToParent()) m_installLocation = recorded;
    CloseRegistry();
  }
  if (m_mode == kModeUpdate && LocationUsable()) {
    SEventQueue::Get().PostCommand(this, kCommandAct);
    return;
  }
  if (m_mode == kModeUpdate) m_installLocation.Clear();
  SEventQueue::Get().PostCommand(this, kCommandAsk);
}

// ---- Steps 5 to 8 ----

void SUpdaterWindow::HandleCommand(uint32_t command, int32_t param1, int32_t param2) {
  switch (command) {
    case kCommandAsk:
      Ask();
      break;
    case kCommandAct:
      Act();
      break;
    case kCommandStop:
      Stop();
      break;
    case kCommandLaunch:
      Launch();
      break;
    default:
      m_application.HandleCommand(command, param1, param2);
      break;
  }
}

void SUpdaterWindow::ControlNotification(SControl&, int) {
  // The choice page's notifications belong to the steps that build it.
}

void SUpdaterWindow::Ask() {
  m_resultButton->SetVisible(false);
  switch (m_mode) {
    case kModeUpdate:
      return;  // an update without a recorded location has nothing to ask
    case kModeInstall: {
      SFileSpec location;
      SStepAnswer answer = m_steps->FindDefaultLocation(*this, &location);
      if (answer == SStepAnswer::kUnavailable) return;
      if (answer != SStepAnswer::kDone) {
        SetStatus(SString(kTextFailedToInitialize), true);
        m_installLocation.Clear();
        return;
      }
      m_installLocation = location;
      m_steps->ShowChoicePage(*this);
      return;
    }
    case kModeUninstall:
      if (!m_installLocation.IsValid()) {
        SetStatus(SString(kTextFailedToInitialize), true);
        return;
      }
      m_steps->ShowChoicePage(*this);
      return;
  }
}

void SUpdaterWindow::Act() {
  m_cancel = false;
  if (m_mode == kModeUninstall) {
    m_steps->RunUninstallPass(*this);
    return;
  }
  SString errorText;
  SStepAnswer answer = m_steps->RunInstallPass(*this, &errorText);
  if (answer == SStepAnswer::kUnavailable) return;
  Finish(answer, errorText);
}

void SUpdaterWindow::Finish(SStepAnswer answer, const SString& errorText) {
  ShowStatusPage();
  m_statusProgress->SetVisible(false);
  if (answer == SStepAnswer::kCancelled || m_cancel) {
    if (m_mode == kModeUpdate) {
      if (StartFromLaunchEntry(false)) {
        Quit();
      } else {
        ShowFailedToStart();
      }
    } else {
      Ask();
    }
    return;
  }
  if (answer == SStepAnswer::kFailed) {
    SString message = SString::Substitute(SString(kTextErrorWhile), VerbText(m_mode, kVerbIng),
                                          m_installName, errorText);
    if (m_mode == kModeInstall) {
      SetStatus(message, true);
      ShowResultButton(SString::Substitute(SString(kTextAgain),
                                           VerbText(m_mode, kVerbBase | kVerbCapitalize)),
                       kCommandAsk);
    } else {
      Alert(message, SString(), kAlertOk | kAlertInformation);
      SUiBackend::NoteErrorShown();
      Quit();
    }
    return;
  }
  // Succeeded (the pass recorded the location and launch entry).
  if (!m_application.IsRunning()) return;
  if (m_mode == kModeInstall) {
    SetStatus(SString::Substitute(SString(kTextSucceeded), m_installName,
                                  VerbText(m_mode, kVerbParticiple)));
    SFileSpec app;
    if (GetApp(m_productCode, &app)) ShowResultButton(SString(kTextStartItNow), kCommandLaunch);
    return;
  }
  if (StartFromLaunchEntry(true)) {
    Quit();
  } else {
    ShowFailedToStart();
  }
}

void SUpdaterWindow::Launch() {
  if (m_internet) {
    // Bring the product up to date before it starts.
    m_mode = kModeUpdate;
    m_resultButton->SetVisible(false);
    m_statusProgress->SetVisible(false);
    SetStatus(SString(kTextGettingList));
    UiRepaintNow();
    // The fetched list replaces what was offered so far.
    m_choices.clear();
    m_filesetSources.clear();
    m_optionalCount = 0;
    if (m_serverUrl.IsEmpty()) m_serverUrl = m_steps->DefaultServerUrl();
    FetchList(m_serverUrl);
    return;
  }
  if (StartFromLaunchEntry(false)) {
    Quit();
  } else {
    ShowFailedToStart();
  }
}

void SUpdaterWindow::Stop() {
  if (Alert(SString(kTextReallyCancel), SString(), kAlertYesNo | kAlertQuestion) == kAnswerYes) {
    m_cancel = true;
  }
}

bool SUpdaterWindow::StartFromLaunchEntry(bool updated) {
  SFileSpec program;
  if (!GetApp(m_productCode, &program)) return false;
  return m_steps->StartProduct(*this, program, updated) == SStepAnswer::kDone;
}

void SUpdaterWindow::ShowFailedToStart() {
  SetStatus(SString::Substitute(SString(kTextFailedToStart), m_installName), true);
}

void SUpdaterWindow::ShowResultButton(const SString& label, uint32_t command) {
  m_resultButton->SetText(label);
  m_resultButton->SetCommand(command);
  m_resultButton->SetVisible(true);
}

void SUpdaterWindow::Quit() { SEventQueue::Get().PostCommand(&m_application, kCommandQuit); }
