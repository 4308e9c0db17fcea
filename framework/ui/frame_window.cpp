/*
 * Builds pages of controls for a frame window and passes every change of state to views made by
 * the current backend. Each control gets its view when its page adopts it. Visibility is worked
 * out from the window's shown flag, its current page and the shared strip. Show, Hide and ShowPage
 * tell every affected control in a fixed order.
 */
#include "framework/ui/frame_window.h"

#include "framework/ui/ui_backend.h"

bool SPage::IsShown() const {
  // A page counts as shown only while its window is shown, and only if it is the current page or
  // the shared strip. With window 'shown', current page A and strip S: A and S are shown, any
  // other page is not.
  if (m_window == nullptr || !m_window->shown()) return false;
  return m_window->currentPage() == this || m_window->sharedStrip() == this;
}

template <typename T>
T* SPage::Adopt(std::unique_ptr<T> control) {
  T* raw = control.get();
  m_controls.push_back(std::move(control));
  // The view is made only after the page owns the control, so the backend sees a control with its
  // page and final address.
  raw->SetView(SUiBackend::Current().CreateControlView(*raw));
  return raw;
}

SStaticText* SPage::AddStaticText(const SRect& rect, const SString& text) {
  auto control = std::make_unique<SStaticText>(this, rect);
  // The text is set before Adopt, while the control has no view yet.
  control->SControl::SetText(text);
  return Adopt(std::move(control));
}

SButton* SPage::AddButton(const SRect& rect, const SString& label, uint32_t command) {
  auto control = std::make_unique<SButton>(this, rect);
  control->SControl::SetText(label);
  control->SetCommand(command);
  return Adopt(std::move(control));
}

SPopup* SPage::AddPopup(const SRect& rect) { return Adopt(std::make_unique<SPopup>(this, rect)); }

STreeControl* SPage::AddTree(const SRect& rect) {
  return Adopt(std::make_unique<STreeControl>(this, rect));
}

SProgressBar* SPage::AddProgressBar(const SRect& rect) {
  return Adopt(std::make_unique<SProgressBar>(this, rect));
}

SPicture* SPage::AddPicture(const SRect& rect, const SString& name) {
  auto control = std::make_unique<SPicture>(this, rect);
  control->SControl::SetText(name);
  return Adopt(std::move(control));
}

SGroupBox* SPage::AddGroupBox(const SRect& rect, const SString& title) {
  auto control = std::make_unique<SGroupBox>(this, rect);
  control->SControl::SetText(title);
  return Adopt(std::move(control));
}

void SPage::ChangedAll(unsigned what) {
  for (auto& control : m_controls) control->Changed(what);
}

SFrameWindow::SFrameWindow() : m_strip(this) {
  m_view = SUiBackend::Current().CreateWindowView(*this);
}

SFrameWindow::~SFrameWindow() {
  SUiBackend::Current().WindowDestroyed(*this);
  // Controls go before the window's view, whose native window holds theirs.
  m_pages.clear();
  m_view.reset();
}

void SFrameWindow::SetTitle(const SString& title) {
  if (m_title == title) return;
  m_title = title;
  Changed(kWindowTitle);
}

void SFrameWindow::SetBounds(const SRect& bounds) {
  m_bounds = bounds;
  Changed(kWindowBounds);
}

int SFrameWindow::AddMenu(const SString& title) {
  SMenu menu;
  menu.title = title;
  m_menus.push_back(menu);
  Changed(kWindowMenus);
  // The new menu's index, which AddMenuItem takes.
  return static_cast<int>(m_menus.size()) - 1;
}

void SFrameWindow::AddMenuItem(int menu, const SString& label, uint32_t command) {
  // An index that names no menu is ignored, and no update is sent.
  if (menu < 0 || menu >= static_cast<int>(m_menus.size())) return;
  SMenuItem item;
  item.label = label;
  item.command = command;
  m_menus[menu].items.push_back(item);
  Changed(kWindowMenus);
}

SPage* SFrameWindow::AddPage() {
  m_pages.push_back(std::make_unique<SPage>(this));
  SPage* page = m_pages.back().get();
  // Only the first page added becomes current; later pages wait for ShowPage.
  if (m_current == nullptr) m_current = page;
  return page;
}

void SFrameWindow::ShowPage(SPage* page) {
  if (page == m_current) return;
  SPage* previous = m_current;
  m_current = page;
  // On a hidden window only the current page is recorded. Show later announces it to the views.
  if (!m_shown) return;
  // The old page's controls are told first, so that a backend sees them go
  // before the new ones appear.
  if (previous != nullptr) previous->ChangedAll(kChangeVisible);
  Changed(kWindowPage);
  if (page != nullptr) page->ChangedAll(kChangeVisible);
}

void SFrameWindow::Show() {
  if (m_shown) return;
  m_shown = true;
  Changed(kWindowShown);
  if (m_current != nullptr) m_current->ChangedAll(kChangeVisible);
  m_strip.ChangedAll(kChangeVisible);
}

void SFrameWindow::Hide() {
  if (!m_shown) return;
  m_shown = false;
  // The reverse of Show: controls are told they are hidden before the window's view hears that it
  // is hidden.
  if (m_current != nullptr) m_current->ChangedAll(kChangeVisible);
  m_strip.ChangedAll(kChangeVisible);
  Changed(kWindowShown);
}

void SFrameWindow::PostCommand(uint32_t command) {
  if (m_target != nullptr) SEventQueue::Get().PostCommand(m_target, command);
}

SButton* SFrameWindow::DefaultButton() const {
  // The current page is searched before the shared strip, so a default button on the page wins
  // over one on the strip.
  for (const SPage* page : {static_cast<const SPage*>(m_current), sharedStrip()}) {
    if (page == nullptr) continue;
    for (const auto& control : page->controls()) {
      if (control->kind() != SControlKind::kButton) continue;
      auto* button = static_cast<SButton*>(control.get());
      if (button->isDefault() && button->IsShown()) return button;
    }
  }
  return nullptr;
}

void SFrameWindow::Changed(unsigned what) {
  // Changes made before a backend view exists are dropped.
  if (m_view) m_view->Update(what);
}
