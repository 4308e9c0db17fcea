// SChoicePage: the page on which the user chooses what to do - Easy or
// Custom install, the components, the install location - before the pass.
//
// It owns its page in the main frame and the controls on it, and receives
// their notifications (the window hands them on). It reads and writes the
// run state: the selection of the offered filesets and the install location.
// Until the page fills itself, the step that fills it (SRunSteps::
// ShowChoicePage) adds the controls and receives their notifications through
// SetListener.
#ifndef ORVA_APP_CHOICE_PAGE_H_
#define ORVA_APP_CHOICE_PAGE_H_

#include "app/run_state.h"
#include "framework/ui/control.h"

class SFrameWindow;
class SPage;

class SChoicePage : public SControlListener {
 public:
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

  // Where the notifications of this page's controls go on to (not owned;
  // null: nowhere).
  void SetListener(SControlListener* listener) { m_listener = listener; }

  // A notification of one of this page's controls.
  void ControlNotification(SControl& control, int notification) override;

 private:
  SFrameWindow& m_frame;
  SRunState& m_state;
  SPage* m_page;
  SControlListener* m_listener = nullptr;
};

#endif  // ORVA_APP_CHOICE_PAGE_H_
