// SChoicePage: the page on which the user chooses what to do - Easy or
// Custom install (Complete or Partial uninstall), the components, the install
// location - before the pass.
//
// It owns its page in the main frame and the controls on it, and receives
// their notifications (the window hands them on). It reads and writes the
// run state: the selection of the offered filesets and the install location.
// The page is built the first time it is shown and kept for the life of the
// window, so the user's ticks survive a "%1 Again"; later showings only look
// at the location again.
//
// In install mode a line names the product's publisher, marked verified
// when its signatures were checked, or says that it is not verified.
//
// The location box: in install mode the "will be created" sentence, or the
// reason the product cannot be installed there (then with a warning picture
// and the action button disabled), the "Choose..." button and the size the
// selected filesets need; in uninstall mode only the location's path. The
// action button is enabled only while some fileset is selected. When
// the location needs an administrator this process is not
// (app/passes/elevated_relaunch.h), "Continue as Administrator..." takes the size
// text's place; pressing it hands the run to a copy started as
// administrator and ends this one.
#ifndef ORVA_APP_PAGES_CHOICE_PAGE_H_
#define ORVA_APP_PAGES_CHOICE_PAGE_H_

#include <memory>
#include <utility>
#include <vector>

#include "app/pages/component_tree.h"
#include "app/state/run_state.h"
#include "framework/ui/control.h"

class SButton;
class SFrameWindow;
class SGroupBox;
class SPage;
class SPicture;
class SPopup;
class SStaticText;
class STreeControl;
class STreeNode;

// The choice page's line about the product's publisher: its name with
// "(verified)" when the publisher's signatures were checked (the name is
// then the one they state), else that the publisher is not verified.
SString PublisherLine(const SRunState& state);

class SChoicePage : public SControlListener {
 public:
  // Notification numbers of the page's controls.
  static constexpr int kNotifyChoose = 1;      // "Choose..." pressed
  static constexpr int kNotifyEasyCustom = 2;  // the Easy/Custom pop-up changed
  static constexpr int kNotifyTree = 3;        // a component was ticked or cleared
  static constexpr int kNotifyElevate = 4;     // "Continue as Administrator..." pressed

  // Adds the page to `frame` (not shown yet).
  SChoicePage(SFrameWindow& frame, SRunState& state);
  ~SChoicePage() override;
  SChoicePage(const SChoicePage&) = delete;
  SChoicePage& operator=(const SChoicePage&) = delete;

  SPage& page() const { return *m_page; }
  SRunState& state() const { return m_state; }
  // Makes this the window's current page.
  void Show();
  // Whether `control` lies on this page.
  bool Owns(const SControl& control) const;

  // Builds the page the first time, looks at the location again and shows
  // the page.
  void ShowChoices();
  bool built() const { return m_built; }

  // Install mode: the location sentence, the writable probe and the space
  // check, shown in the location box.
  void RefreshLocation();
  // Install mode: the space check alone (the selection changed).
  void RefreshSpace();
  // The window became active again: while the page is shown in install
  // mode, the location is looked at again (space may have been freed, a
  // folder made writable).
  void WindowActivated();

  // Where notifications of controls this page did not make go on to (not
  // owned; null: nowhere).
  void SetListener(SControlListener* listener) { m_listener = listener; }

  // A notification of one of this page's controls.
  void ControlNotification(SControl& control, int notification) override;

  // The page's controls (null until built; the pop-up, label and tree stay
  // null without optional filesets; the Choose button, picture and size text
  // outside install mode).
  SPopup* choicePopup() const { return m_popup; }
  SStaticText* treeLabel() const { return m_treeLabel; }
  STreeControl* tree() const { return m_tree; }
  SStaticText* instruction() const { return m_instruction; }
  // Install mode: who publishes the product (PublisherLine).
  SStaticText* publisherText() const { return m_publisherText; }
  SStaticText* locationText() const { return m_locationText; }
  SGroupBox* locationBox() const { return m_locationBox; }
  SPicture* warning() const { return m_warning; }
  SButton* chooseButton() const { return m_chooseButton; }
  SStaticText* sizeText() const { return m_sizeText; }
  SButton* actionButton() const { return m_actionButton; }
  SButton* elevateButton() const { return m_elevateButton; }
  const SComponentTree* components() const { return m_components.get(); }

 private:
  bool InstallMode() const;
  // Whether any offered fileset takes part: the action button is enabled
  // only then, as a pass over nothing would do nothing and report success.
  bool AnySelected() const;
  void Build();
  void BuildTree();
  void ChooseLocation();
  void ContinueAsAdministrator();
  void EasyOrCustomChanged();
  void TreeChanged();
  // The tree control shows the selection / the selection takes the tree
  // control's ticks.
  void ShowSelectionInTree();
  void TakeSelectionFromTree();

  SFrameWindow& m_frame;
  SRunState& m_state;
  SPage* m_page;
  SControlListener* m_listener = nullptr;
  bool m_built = false;

  std::unique_ptr<SComponentTree> m_components;
  // Each leaf of the tree control with the component it shows.
  std::vector<std::pair<STreeNode*, const SComponentNode*>> m_leaves;

  SPopup* m_popup = nullptr;
  SStaticText* m_treeLabel = nullptr;
  STreeControl* m_tree = nullptr;
  SStaticText* m_instruction = nullptr;
  SStaticText* m_publisherText = nullptr;
  SGroupBox* m_locationBox = nullptr;
  SStaticText* m_locationText = nullptr;
  SPicture* m_warning = nullptr;
  SButton* m_chooseButton = nullptr;
  SStaticText* m_sizeText = nullptr;
  SButton* m_actionButton = nullptr;
  SButton* m_elevateButton = nullptr;
  bool m_needsAdministrator = false;
  // Folders made above the chosen location (text mode takes a folder that
  // does not exist yet; it is made itself only at Install); removed again
  // while empty when another is chosen or the page goes.
  std::vector<SString> m_madeFolders;
};

#endif  // ORVA_APP_PAGES_CHOICE_PAGE_H_
