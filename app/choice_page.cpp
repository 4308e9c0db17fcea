/*
 * Gives the choice page its own page in the frame, shows it, tells whether a control lies on it,
 * and passes its controls' notifications on to a listener.
 */
#include "app/choice_page.h"

#include "framework/ui/frame_window.h"

SChoicePage::SChoicePage(SFrameWindow& frame, SRunState& state)
    : m_frame(frame), m_state(state), m_page(frame.AddPage()) {}

SChoicePage::~SChoicePage() = default;

void SChoicePage::Show() { m_frame.ShowPage(m_page); }

bool SChoicePage::Owns(const SControl& control) const { return control.page() == m_page; }

void SChoicePage::ControlNotification(SControl& control, int notification) {
  // Without a listener set, notifications are dropped.
  if (m_listener != nullptr) m_listener->ControlNotification(control, notification);
}
