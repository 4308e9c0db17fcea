// SControl: the state of one control of a window, and the view that shows it.
//
// A control keeps everything a user can see or change (text, visible, enabled,
// value, items, node states) in itself; its display is a view made by the
// toolkit backend (framework/ui/ui_backend.h). Every change that alters what
// is shown calls the view's Update with the set of things that changed; a
// setter given the value the control already holds calls nothing, so setting
// the same status text twice draws nothing.
//
// A user action (a button press, a pop-up choice, a click in a tree) goes
// through the control: a button with a command posts it to the window's
// command target, and every action with a notification number is reported to
// the window's listener.
#ifndef ORVA_FRAMEWORK_UI_CONTROL_H_
#define ORVA_FRAMEWORK_UI_CONTROL_H_

#include <cstdint>
#include <memory>

#include "framework/sstring.h"

class SPage;
class SFrameWindow;
class SControl;

// A rectangle in pixels, relative to the client area of the window.
struct SRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// What changed, as bits for SControlView::Update.
enum SChange : unsigned {
  kChangeText = 1u << 0,     // text, label or title
  kChangeVisible = 1u << 1,  // visible flag, or the page or window it lies on was shown or hidden
  kChangeEnabled = 1u << 2,
  kChangeValue = 1u << 3,    // progress value, selected pop-up item, node states
  kChangeItems = 1u << 4,    // pop-up items, tree nodes added
  kChangeRange = 1u << 5,    // progress range
  kChangeDefault = 1u << 6,  // became or stopped being the default button
  kChangeRect = 1u << 7,
};

enum class SControlKind {
  kStaticText,
  kButton,
  kPopup,
  kTree,
  kProgressBar,
  kPicture,
  kGroupBox,
};

// The display of one control. Made by the backend when the control is added
// to a page; owned by the control.
class SControlView {
 public:
  virtual ~SControlView() = default;
  // `what` is a set of SChange bits.
  virtual void Update(unsigned what) = 0;
};

// Receives the notifications of a window's controls (button pressed, pop-up
// changed, tree node changed), with the notification number the control was
// given.
class SControlListener {
 public:
  virtual ~SControlListener() = default;
  virtual void ControlNotification(SControl& control, int notification) = 0;
};

class SControl {
 public:
  SControl(SControlKind kind, SPage* page, const SRect& rect);
  virtual ~SControl();
  SControl(const SControl&) = delete;
  SControl& operator=(const SControl&) = delete;

  SControlKind kind() const { return m_kind; }
  SPage* page() const { return m_page; }
  SFrameWindow* window() const;

  // Text, label or title. Setting the same text again changes nothing.
  const SString& text() const { return m_text; }
  void SetText(const SString& text);

  bool visible() const { return m_visible; }
  void SetVisible(bool visible);
  bool enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  // Visible, on the page shown, in a window that is shown.
  bool IsShown() const;

  const SRect& rect() const { return m_rect; }
  void SetRect(const SRect& rect);

  // The notification number reported to the window's listener on a user
  // action (0: none).
  int notification() const { return m_notification; }
  void SetNotification(int notification) { m_notification = notification; }

  // Backend use: the view and its attachment.
  SControlView* view() const { return m_view.get(); }
  void SetView(std::unique_ptr<SControlView> view) { m_view = std::move(view); }
  // Tells the view that `what` changed (no view: nothing).
  void Changed(unsigned what);

 protected:
  // Reports the user action to the window's listener when a notification
  // number is set.
  void Notify();

 private:
  SControlKind m_kind;
  SPage* m_page;
  SRect m_rect;
  SString m_text;
  bool m_visible = true;
  bool m_enabled = true;
  int m_notification = 0;
  std::unique_ptr<SControlView> m_view;
};

// Compares a line typed by the user with a label: without regard to case,
// with "&" (or a "(&X)" mnemonic) removed from the label, and a trailing
// "..." of the label optional.
bool LabelMatches(const SString& label, const SString& typed);
// The label as shown in text: "&" removed; a mnemonic written "(&X)" after
// the word ("終了(&X)", "Cancel (&C)") removed whole.
SString PlainLabel(const SString& label);

#endif  // ORVA_FRAMEWORK_UI_CONTROL_H_
