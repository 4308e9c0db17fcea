// SFrameWindow: the application's main window, with a menu bar, pages of
// controls of which one is shown at a time, and a strip of controls shared by
// all pages (the button below them).
//
// The window owns its pages and the pages own their controls. Buttons post
// their commands to the window's command target; notifications of controls go
// to its listener. Both are set by the owner and may be null.
#ifndef ORVA_FRAMEWORK_UI_FRAME_WINDOW_H_
#define ORVA_FRAMEWORK_UI_FRAME_WINDOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/event_queue.h"
#include "framework/sstring.h"
#include "framework/ui/control.h"
#include "framework/ui/controls.h"
#include "framework/ui/tree_control.h"

// The display of a window (title, shown, current page, menus), made by the
// backend.
class SWindowView {
 public:
  virtual ~SWindowView() = default;
  virtual void Update(unsigned what) = 0;
};

// What changed in a window, as bits for SWindowView::Update.
enum SWindowChange : unsigned {
  kWindowTitle = 1u << 0,
  kWindowShown = 1u << 1,
  kWindowPage = 1u << 2,
  kWindowMenus = 1u << 3,
  kWindowBounds = 1u << 4,
};

class SPage {
 public:
  explicit SPage(SFrameWindow* window) : m_window(window) {}
  SPage(const SPage&) = delete;
  SPage& operator=(const SPage&) = delete;

  SFrameWindow* window() const { return m_window; }
  // On a shown window, and the current page or the shared strip.
  bool IsShown() const;

  // Control factories: the page owns what they return.
  SStaticText* AddStaticText(const SRect& rect, const SString& text = SString());
  SButton* AddButton(const SRect& rect, const SString& label, uint32_t command = 0);
  SPopup* AddPopup(const SRect& rect);
  STreeControl* AddTree(const SRect& rect);
  SProgressBar* AddProgressBar(const SRect& rect);
  SPicture* AddPicture(const SRect& rect, const SString& name);
  SGroupBox* AddGroupBox(const SRect& rect, const SString& title);

  // In the order they were added, which is also the order text mode prints
  // them in.
  const std::vector<std::unique_ptr<SControl>>& controls() const { return m_controls; }

  // Tells every control's view that `what` changed (the page was shown or
  // hidden).
  void ChangedAll(unsigned what);

 private:
  template <typename T>
  T* Adopt(std::unique_ptr<T> control);

  SFrameWindow* m_window;
  std::vector<std::unique_ptr<SControl>> m_controls;
};

struct SMenuItem {
  SString label;
  uint32_t command = 0;
};

struct SMenu {
  SString title;
  std::vector<SMenuItem> items;
};

class SFrameWindow {
 public:
  SFrameWindow();
  ~SFrameWindow();
  SFrameWindow(const SFrameWindow&) = delete;
  SFrameWindow& operator=(const SFrameWindow&) = delete;

  const SString& title() const { return m_title; }
  void SetTitle(const SString& title);

  // Outer size and place in pixels (left/top 0: the backend centres it).
  const SRect& bounds() const { return m_bounds; }
  void SetBounds(const SRect& bounds);
  bool maximized() const { return m_maximized; }
  void SetMaximized(bool maximized) { m_maximized = maximized; }

  // Menus: a menu per title, items posting their command to the target.
  int AddMenu(const SString& title);
  void AddMenuItem(int menu, const SString& label, uint32_t command);
  const std::vector<SMenu>& menus() const { return m_menus; }

  // Pages. The first page added becomes the current one.
  SPage* AddPage();
  SPage* currentPage() const { return m_current; }
  void ShowPage(SPage* page);
  const std::vector<std::unique_ptr<SPage>>& pages() const { return m_pages; }
  // Controls shown below every page (the shared button).
  SPage* sharedStrip() { return &m_strip; }
  const SPage* sharedStrip() const { return &m_strip; }

  // Shows the window (the first time, creating the backend's window). A
  // window that is not shown shows none of its controls.
  void Show();
  void Hide();
  bool shown() const { return m_shown; }

  // The window class name (Windows: the single-instance key; the frame is
  // found by it). Set before the window is first shown.
  const SString& windowClass() const { return m_windowClass; }
  void SetWindowClass(const SString& name) { m_windowClass = name; }
  // Receives the command line a second copy of the program handed over
  // (Windows: message 1134 with a global atom).
  void SetHandOverHandler(std::function<void(const SString&)> handler) {
    m_handOver = std::move(handler);
  }
  void HandOver(const SString& text) {
    if (m_handOver) m_handOver(text);
  }

  // Called when the window becomes the active window again (Windows:
  // WM_ACTIVATE), so that the owner can look again at what may have changed
  // meanwhile outside the program.
  void SetActivationHandler(std::function<void()> handler) { m_activated = std::move(handler); }
  void Activated() {
    if (m_activated) m_activated();
  }

  SCommandTarget* commandTarget() const { return m_target; }
  void SetCommandTarget(SCommandTarget* target) { m_target = target; }
  SControlListener* listener() const { return m_listener; }
  void SetListener(SControlListener* listener) { m_listener = listener; }

  // Posts a command to the command target (menu items, buttons, closing the
  // window posts 60008).
  void PostCommand(uint32_t command);

  // The button marked default on the shown page or the shared strip, if any.
  SButton* DefaultButton() const;
  // The button Escape presses (the shared Exit or Cancel), if any: the
  // keyboard's way out of every page.
  SButton* cancelButton() const { return m_cancelButton; }
  void SetCancelButton(SButton* button) { m_cancelButton = button; }

  SWindowView* view() const { return m_view.get(); }
  void Changed(unsigned what);

 private:
  SString m_title;
  SString m_windowClass = "Orva-SFrameWindow";
  std::function<void(const SString&)> m_handOver;
  std::function<void()> m_activated;
  SRect m_bounds;
  bool m_maximized = false;
  bool m_shown = false;
  std::vector<SMenu> m_menus;
  std::vector<std::unique_ptr<SPage>> m_pages;
  SPage m_strip;
  SPage* m_current = nullptr;
  SCommandTarget* m_target = nullptr;
  SButton* m_cancelButton = nullptr;
  SControlListener* m_listener = nullptr;
  std::unique_ptr<SWindowView> m_view;
};

#endif  // ORVA_FRAMEWORK_UI_FRAME_WINDOW_H_
