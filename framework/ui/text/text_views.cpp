/*
 * Turns control and window changes into printed lines for the text backend. Each view's Update
 * gets a bitmask of what changed and remembers whether its control was shown last time, so a
 * control that appears prints in full. It calls MarkWindowChanged whenever the actions the user
 * can type may differ. Static texts also report to SUiBackend whether they hold an error text.
 */
#include "framework/ui/text/text_views.h"

#include "framework/ui/controls.h"
#include "framework/ui/text/text_backend.h"
#include "framework/ui/tree_control.h"

// Removes the control from what NoteStaticText recorded for it.
STextControlView::~STextControlView() { SUiBackend::ForgetStaticText(m_control); }

void STextControlView::Update(unsigned what) {
  bool shown = m_control->IsShown();
  // A plain text replacing an error text ends that error, shown or not.
  if (m_control->kind() == SControlKind::kStaticText && (what & kChangeText) &&
      !static_cast<SStaticText*>(m_control)->isError()) {
    SUiBackend::NoteStaticText(m_control, false, shown);
  }
  // A hidden control prints nothing, and the backend is told only at the shown-to-hidden
  // transition.
  if (!shown) {
    if (m_wasShown) m_backend->MarkWindowChanged();
    m_wasShown = false;
    return;
  }
  bool appeared = !m_wasShown;
  m_wasShown = true;
  // A control appearing, or a change to its enabled state, items or default button, changes what
  // the user can type; a change of value or text alone does not.
  if (appeared || (what & (kChangeEnabled | kChangeItems | kChangeDefault))) {
    m_backend->MarkWindowChanged();
  }
  switch (m_control->kind()) {
    case SControlKind::kStaticText:
    case SControlKind::kGroupBox:
      if (appeared || (what & kChangeText)) PrintText();
      break;
    case SControlKind::kPopup:
      if (appeared || (what & (kChangeValue | kChangeItems))) {
        const SString& selected = static_cast<SPopup*>(m_control)->SelectedText();
        if (!selected.IsEmpty()) m_backend->PrintText("[" + PlainLabel(selected) + "]");
      }
      break;
    case SControlKind::kTree:
      if (appeared || (what & (kChangeValue | kChangeItems))) PrintTree();
      break;
    case SControlKind::kProgressBar:
      // Text mode has one progress line: the whole, not an item's detail.
      if (static_cast<SProgressBar*>(m_control)->detail()) break;
      // A fresh appearance or a new range resets the last printed step, so the next PrintProgress
      // call is not compared with a step from the old range.
      if (appeared || (what & kChangeRange)) m_lastStep = -1;
      if (appeared || (what & (kChangeValue | kChangeRange))) {
        m_backend->PrintProgress(static_cast<SProgressBar*>(m_control)->Percent(), &m_lastStep);
      }
      break;
    case SControlKind::kButton:
    case SControlKind::kPicture:
      break;
  }
}

void STextControlView::PrintText() {
  const SString& text = m_control->text();
  if (text.IsEmpty()) return;
  m_backend->PrintText(text);
  if (m_control->kind() == SControlKind::kStaticText) {
    SUiBackend::NoteStaticText(m_control, static_cast<SStaticText*>(m_control)->isError(), true);
  }
}

void STextControlView::PrintTree() {
  auto* tree = static_cast<STreeControl*>(m_control);
  tree->ForEachNode([&](const STreeNode& node, int depth) {
    uint16_t state = tree->State(&node);
    // Any state other than checked or unchecked prints as [-]. Example: a checked node named X at
    // depth 2 prints as four spaces, then "[x] X".
    const char* mark = state == kNodeChecked ? "[x] " : state == kNodeUnchecked ? "[ ] " : "[-] ";
    m_backend->PrintText(SString(' ', 2 * depth) + mark + node.name());
  });
}

void STextWindowView::Update(unsigned what) {
  // Marked on every update, hidden or not, since a window hiding changes the actions as well.
  m_backend->MarkWindowChanged();
  if (!m_window->shown()) return;
  if ((what & (kWindowShown | kWindowTitle)) && !m_window->title().IsEmpty()) {
    m_backend->PrintText("== " + m_window->title() + " ==");
  }
}
