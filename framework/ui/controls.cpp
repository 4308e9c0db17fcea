/*
 * Adds each control kind's behaviour on top of SControl: Press and Choose refuse a hidden or
 * disabled control, and setters pass only real changes to the view.
 */
#include "framework/ui/controls.h"

#include "framework/ui/frame_window.h"
#include "framework/ui/ui_backend.h"

void SStaticText::SetText(const SString& text, bool isError) {
  if (text == this->text() && isError == m_isError) return;
  // The mark is set first so that the view sees it when it draws the text.
  m_isError = isError;
  // The same text with a new error mark still redraws the text, so the view can restyle it.
  if (text == this->text()) {
    Changed(kChangeText);
  } else {
    SControl::SetText(text);
  }
}

void SButton::SetDefault(bool isDefault) {
  if (m_isDefault == isDefault) return;
  m_isDefault = isDefault;
  Changed(kChangeDefault);
}

bool SButton::Press() {
  if (!IsShown() || !enabled()) return false;
  SFrameWindow* owner = window();
  // The command is posted before the listener hears of the press.
  if (m_command != 0 && owner != nullptr) owner->PostCommand(m_command);
  Notify();
  return true;
}

void SPopup::SetItems(const std::vector<SString>& items) {
  m_items = items;
  // A selection still in range survives new items; otherwise the first item is chosen, or -1 when
  // there are none. A selection of 3 with two new items becomes 0.
  if (m_selected >= static_cast<int>(m_items.size())) m_selected = -1;
  if (m_selected < 0 && !m_items.empty()) m_selected = 0;
  Changed(kChangeItems | kChangeValue);
}

void SPopup::SetSelected(int index) {
  if (index < -1 || index >= static_cast<int>(m_items.size())) return;
  if (index == m_selected) return;
  m_selected = index;
  Changed(kChangeValue);
}

const SString& SPopup::SelectedText() const {
  static const SString kNone;
  if (m_selected < 0 || m_selected >= static_cast<int>(m_items.size())) return kNone;
  return m_items[m_selected];
}

bool SPopup::Choose(int index) {
  if (!IsShown() || !enabled()) return false;
  if (index < 0 || index >= static_cast<int>(m_items.size())) return false;
  // Choosing the item already selected succeeds without a notification.
  if (index == m_selected) return true;
  SetSelected(index);
  Notify();
  return true;
}

void SProgressBar::SetRange(uint64_t range) {
  unsigned what = 0;
  if (m_range != range) what |= kChangeRange;
  // Any new range resets the value to 0.
  if (m_value != 0) what |= kChangeValue;
  m_range = range;
  m_value = 0;
  if (what != 0) Changed(what);
}

void SProgressBar::SetValue(uint64_t value) {
  if (value > m_range) value = m_range;
  if (value == m_value) return;
  m_value = value;
  Changed(kChangeValue);
}

int SProgressBar::Percent() const {
  if (m_range == 0) return 0;
  if (m_value >= m_range) return 100;
  uint64_t value = m_value;
  uint64_t range = m_range;
  // Scaled down until value * 100 cannot overflow; the share stays the same
  // to well within a percent.
  while (range > UINT64_MAX / 100) {
    value >>= 7;
    range >>= 7;
  }
  uint64_t percent = value * 100 / range;
  return percent > 99 ? 99 : static_cast<int>(percent);
}
