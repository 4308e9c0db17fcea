#include "app/pages/choice_page.h"

#include "app/passes/elevated_relaunch.h"
#include "app/state/location.h"
#include "app/pages/space_check.h"
#include "app/state/verb_text.h"
#include "app/pages/installer_commands.h"
#include "framework/file_spec.h"
#include "framework/ui/folder_chooser.h"
#include "framework/install_scope.h"
#include "framework/ui/alert.h"
#include "framework/ui/controls.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/tree_control.h"
#include "string_ids.h"

namespace {

// Layout of the page in the 500 x 290 window (client pixels, about 494 x
// 246; margins as the window's own pages keep them). The tree and its label
// take the place of the instruction in a custom choice; the action button
// stands left of the window's shared Exit button, in the bottom row.
constexpr SRect kPopupRect{20, 10, 200, 32};
constexpr SRect kTreeLabelRect{20, 40, 474, 56};
constexpr SRect kTreeRect{20, 58, 474, 122};
constexpr SRect kInstructionWithPopupRect{20, 44, 474, 76};
constexpr SRect kInstructionRect{20, 14, 474, 46};
constexpr SRect kLocationBoxRect{20, 128, 474, 198};
constexpr SRect kWarningRect{30, 146, 62, 178};
constexpr SRect kLocationTextRect{30, 144, 376, 196};
constexpr SRect kLocationTextBesideWarningRect{68, 144, 376, 196};
constexpr SRect kChooseRect{384, 146, 464, 170};
constexpr SRect kSizeTextRect{20, 212, 294, 230};
constexpr SRect kActionRect{304, 208, 384, 232};
// In the size text's place, which it hides while it is shown.
constexpr SRect kElevateRect{20, 208, 200, 232};
// Who publishes the product: beside the pop-up, else under the instruction
// (the tree of a custom choice takes neither place).
constexpr SRect kPublisherBesidePopupRect{210, 14, 474, 32};
constexpr SRect kPublisherRect{20, 52, 474, 70};

// The location box's title says whom the install is for, so that the user
// sees before Install whether it reaches every account or only this one.
SString LocationBoxTitle() {
  return SString(CurrentInstallScope() == SInstallScope::kAllUsers ? kStrInstallLocationAllUsers
                                                                    : kStrInstallLocationThisUser);
}

}  // namespace

SString PublisherLine(const SRunState& state) {
  // Only a publisher the signatures or the release metadata vouch for is
  // named: the name an unsigned list gives could be anyone's.
  if (state.publisherKey.IsEmpty() && !state.releaseVerified) {
    return SString(kStrPublisherNotVerified);
  }
  if (state.product.publisher.IsEmpty()) return SString(kStrPublisherVerifiedUnnamed);
  return SString::Substitute(SString(kStrPublisherVerified), state.product.publisher);
}

SChoicePage::SChoicePage(SFrameWindow& frame, SRunState& state)
    : m_frame(frame), m_state(state), m_page(frame.AddPage()) {}

SChoicePage::~SChoicePage() { RemoveFoldersLeftEmpty(&m_madeFolders); }

void SChoicePage::Show() { m_frame.ShowPage(m_page); }

bool SChoicePage::Owns(const SControl& control) const { return control.page() == m_page; }

bool SChoicePage::InstallMode() const { return m_state.mode != kModeUninstall; }

void SChoicePage::ShowChoices() {
  if (!m_built) Build();
  RefreshLocation();
  Show();
}

void SChoicePage::Build() {
  m_built = true;
  const UpdaterMode mode = m_state.mode;
  const bool install = InstallMode();
  if (m_state.optionalCount > 0) {
    m_popup = m_page->AddPopup(kPopupRect);
    if (install) {
      m_popup->SetItems({SString(kStrEasyInstall), SString(kStrCustomInstall)});
    } else {
      m_popup->SetItems({SString(kStrCompleteUninstall), SString(kStrPartialUninstall)});
    }
    m_popup->SetSelected(0);
    m_popup->SetNotification(kNotifyEasyCustom);
    m_treeLabel = m_page->AddStaticText(
        kTreeLabelRect,
        SString::Substitute(SString(kStrSelectComponents), VerbText(mode, kVerbBase)));
    m_treeLabel->SetVisible(false);
    BuildTree();
  }
  m_instruction = m_page->AddStaticText(
      m_popup != nullptr ? kInstructionWithPopupRect : kInstructionRect,
      SString::Substitute(SString(kStrClickButtonTo), VerbText(mode, kVerbBase | kVerbCapitalize),
                          VerbText(mode, kVerbBase), m_state.product.ShownInstallName()));
  if (install) {
    m_publisherText = m_page->AddStaticText(
        m_popup != nullptr ? kPublisherBesidePopupRect : kPublisherRect, PublisherLine(m_state));
  }
  m_locationBox = m_page->AddGroupBox(kLocationBoxRect, LocationBoxTitle());
  m_locationText = m_page->AddStaticText(kLocationTextRect);
  if (install) {
    m_warning = m_page->AddPicture(kWarningRect, "warning");
    m_warning->SetVisible(false);
    m_chooseButton = m_page->AddButton(kChooseRect, SString(kStrChoose));
    m_chooseButton->SetNotification(kNotifyChoose);
    m_sizeText = m_page->AddStaticText(kSizeTextRect);
    m_elevateButton = m_page->AddButton(kElevateRect, SString(kStrContinueAsAdministrator));
    m_elevateButton->SetNotification(kNotifyElevate);
    m_elevateButton->SetVisible(false);
  }
  m_actionButton =
      m_page->AddButton(kActionRect, VerbText(mode, kVerbBase | kVerbCapitalize), kCommandAct);
  m_actionButton->SetDefault(true);
}

void SChoicePage::BuildTree() {
  m_components = std::make_unique<SComponentTree>(m_state.filesets);
  m_tree = m_page->AddTree(kTreeRect);
  m_tree->SetVisible(false);
  m_tree->SetNotification(kNotifyTree);
  m_components->ForEachLeaf([&](const SComponentNode& leaf, const SString& path) {
    STreeNode* node = m_tree->InsertPath(path);
    if (node != nullptr) m_leaves.emplace_back(node, &leaf);
  });
  ShowSelectionInTree();
}

void SChoicePage::ShowSelectionInTree() {
  if (m_tree == nullptr) return;
  for (const auto& [node, leaf] : m_leaves) {
    uint16_t state = m_components->State(*leaf);
    if (m_tree->State(node) != state) m_tree->SetState(node, state);
  }
}

void SChoicePage::TakeSelectionFromTree() {
  if (m_tree == nullptr) return;
  for (const auto& [node, leaf] : m_leaves) m_components->SetState(*leaf, m_tree->State(node));
}

void SChoicePage::RefreshLocation() {
  if (!m_built) return;
  if (!InstallMode()) {
    // The product's own folder (or file), not the folder holding it: the
    // parent alone reads as if all of it would go.
    SFileSpec product = m_state.installLocation;
    if (!m_state.topItemName.IsEmpty() && product.Child(m_state.topItemName.c_str())) {
      m_locationText->SetText(product.GetPath());
    } else {
      m_locationText->SetText(m_state.installLocation.GetPath());
    }
    m_actionButton->SetEnabled(AnySelected());
    return;
  }
  m_state.locationSentence =
      LocationSentence(m_state.installLocation, m_state.topItemName, m_state.topItemIsFolder);
  const bool writable = IsWritableLocation(m_state.installLocation);
  m_needsAdministrator = LocationNeedsAdministrator(m_state.options, m_state.installLocation, writable);
  // A location that needs an administrator is one this copy cannot write.
  m_state.locationNotWritable = !writable || m_needsAdministrator;
  RefreshSpace();
}

void SChoicePage::RefreshSpace() {
  if (!m_built || !InstallMode()) return;
  SSpaceCheck check = CheckSpace(m_state);
  const bool blocked = check.verdict != SLocationVerdict::kFits;
  m_warning->SetVisible(blocked);
  m_locationText->SetRect(blocked ? kLocationTextBesideWarningRect : kLocationTextRect);
  m_locationText->SetText(check.text);
  m_sizeText->SetText(check.sizeText);
  m_sizeText->SetVisible(!m_needsAdministrator);
  m_elevateButton->SetVisible(m_needsAdministrator);
  m_actionButton->SetEnabled(!blocked && AnySelected());
}

bool SChoicePage::AnySelected() const {
  for (const SOfferedFileset& offered : m_state.filesets) {
    if (offered.selected) return true;
  }
  return false;
}

void SChoicePage::WindowActivated() {
  if (m_built && InstallMode() && m_frame.currentPage() == m_page) RefreshLocation();
}

void SChoicePage::ControlNotification(SControl& control, int notification) {
  const bool mine = m_built && (&control == m_chooseButton || &control == m_popup ||
                                &control == m_tree || &control == m_elevateButton);
  if (!mine) {
    if (m_listener != nullptr) m_listener->ControlNotification(control, notification);
    return;
  }
  switch (notification) {
    case kNotifyChoose:
      ChooseLocation();
      break;
    case kNotifyEasyCustom:
      EasyOrCustomChanged();
      break;
    case kNotifyTree:
      TreeChanged();
      break;
    case kNotifyElevate:
      ContinueAsAdministrator();
      break;
    default:
      break;
  }
}

void SChoicePage::ChooseLocation() {
  const SFileSpec& current = m_state.installLocation;
  SString path = current.IsValid() && current.IsFolder() ? current.GetPath() : SString();
  if (!ChooseFolder(path, SString(kStrSelectFolder))) return;
  // A folder typed in text mode may not exist yet: it is made only when
  // Install is pressed, and the checks look at the folder that will hold
  // it. Missing folders above it are made now so that it can be named, and
  // removed again, while empty, when another is chosen or the run ends
  // without installing in them. One that cannot be made is kept as the
  // location: the check says nothing can be written there.
  RemoveFoldersLeftEmpty(&m_madeFolders);
  PrepareChosenLocation(path, &m_madeFolders);
  m_state.installLocation = SFileSpec(path);
  RefreshLocation();
}

void SChoicePage::ContinueAsAdministrator() {
  if (!m_needsAdministrator) return;
  bool declined = false;
  if (RelaunchAsAdministrator(m_state, &declined)) {
    // The copy started as administrator goes on with the choices, and with
    // the installer's state.
    m_state.results.handedOver = true;
    m_frame.PostCommand(kCommandQuit);
    return;
  }
  // Declined: the page stays as it is, for another location or choice.
  if (!declined) {
    Alert(SString::Substitute(SString(kStrElevationFailed), SString(kStrUpdaterProgram)));
  }
}

void SChoicePage::EasyOrCustomChanged() {
  const bool install = InstallMode();
  m_state.customChoice = m_popup->selected() == 1;
  if (m_state.customChoice) {
    // Custom Install keeps the selection; Partial Uninstall starts from none.
    if (!install) {
      for (SOfferedFileset& offered : m_state.filesets) offered.selected = false;
      ShowSelectionInTree();
      // A pass with nothing ticked would remove nothing and still report
      // success: Uninstall waits for a tick.
      m_actionButton->SetEnabled(false);
    }
    m_instruction->SetVisible(false);
    m_treeLabel->SetVisible(true);
    m_tree->SetVisible(true);
    return;
  }
  // Hidden first, so that the reset below is not drawn on the way out.
  m_treeLabel->SetVisible(false);
  m_tree->SetVisible(false);
  m_instruction->SetVisible(true);
  if (install) {
    for (SOfferedFileset& offered : m_state.filesets) {
      if (offered.optional) offered.selected = offered.isDefault;
    }
    ShowSelectionInTree();
    RefreshSpace();
  } else {
    for (SOfferedFileset& offered : m_state.filesets) offered.selected = true;
    ShowSelectionInTree();
    m_actionButton->SetEnabled(true);
  }
}

void SChoicePage::TreeChanged() {
  TakeSelectionFromTree();
  if (InstallMode()) {
    RefreshSpace();
  } else {
    m_actionButton->SetEnabled(AnySelected());
  }
}
