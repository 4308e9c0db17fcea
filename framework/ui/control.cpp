/*
 * Keeps one control's state and tells its backend view about each change. Setters return early on
 * an unchanged value, so the view hears only of real changes. User actions reach the window's
 * listener through Notify, and the label helpers compare typed text with labels.
 */
#include "framework/ui/control.h"

#include "framework/ui/frame_window.h"

SControl::SControl(SControlKind kind, SPage* page, const SRect& rect)
    : m_kind(kind), m_page(page), m_rect(rect) {}

SControl::~SControl() = default;

SFrameWindow* SControl::window() const { return m_page != nullptr ? m_page->window() : nullptr; }

void SControl::SetText(const SString& text) {
  if (m_text == text) return;
  m_text = text;
  Changed(kChangeText);
}

void SControl::SetVisible(bool visible) {
  if (m_visible == visible) return;
  m_visible = visible;
  Changed(kChangeVisible);
}

void SControl::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  Changed(kChangeEnabled);
}

bool SControl::IsShown() const { return m_visible && m_page != nullptr && m_page->IsShown(); }

// The rectangle is compared edge by edge, and one equal on all four edges draws nothing.
void SControl::SetRect(const SRect& rect) {
  if (m_rect.left == rect.left && m_rect.top == rect.top && m_rect.right == rect.right &&
      m_rect.bottom == rect.bottom) {
    return;
  }
  m_rect = rect;
  Changed(kChangeRect);
}

void SControl::Changed(unsigned what) {
  if (m_view) m_view->Update(what);
}

// Nothing is reported when the notification number is 0, or when the control has no window or the
// window has no listener.
void SControl::Notify() {
  if (m_notification == 0) return;
  SFrameWindow* owner = window();
  if (owner != nullptr && owner->listener() != nullptr) {
    owner->listener()->ControlNotification(*this, m_notification);
  }
}

// "Cancel (&C)" collects "Cancel (", then at "&" drops the "(" and the blank before it and skips
// both "C" and ")", leaving "Cancel". "&&" gives one "&", and "&File" gives "File".
SString PlainLabel(const SString& label) {
  SString plain;
  for (int i = 0; i < label.GetLength(); ++i) {
    char c = label[i];
    if (c == '&') {
      // "&&" stands for one "&"; a single "&" marks the mnemonic.
      if (i + 1 < label.GetLength() && label[i + 1] == '&') {
        plain += '&';
        ++i;
        continue;
      }
      // A mnemonic of its own in parentheses, "(&X)", as labels in scripts
      // without the letter write it ("終了(&X)"), goes whole, with a blank
      // before it: the text shows, and the user types, only the word.
      if (!plain.IsEmpty() && plain[plain.GetLength() - 1] == '(' && i + 2 < label.GetLength() &&
          label[i + 2] == ')' && label[i + 1] != ')') {
        plain = plain.Left(plain.GetLength() - 1);
        if (!plain.IsEmpty() && plain[plain.GetLength() - 1] == ' ') plain = plain.Left(plain.GetLength() - 1);
        i += 2;
      }
      continue;
    }
    plain += c;
  }
  return plain;
}

// Trailing dots are optional, so "&Open..." matches both "open" and "Open..."; blank typed text
// never matches.
bool LabelMatches(const SString& label, const SString& typed) {
  SString plain = PlainLabel(label);
  plain.Trim();
  SString line = typed;
  line.Trim();
  if (line.IsEmpty()) return false;
  if (plain.CompareNoCase(line) == 0) return true;
  if (plain.EndsWith("...")) {
    SString bare = plain.Left(plain.GetLength() - 3);
    bare.TrimRight();
    return !bare.IsEmpty() && bare.CompareNoCase(line) == 0;
  }
  return false;
}
