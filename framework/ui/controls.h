// The simple controls: static text, button, pop-up, progress bar, picture and
// group box. The tree lives in framework/ui/tree_control.h.
#ifndef ORVA_FRAMEWORK_UI_CONTROLS_H_
#define ORVA_FRAMEWORK_UI_CONTROLS_H_

#include <cstdint>
#include <vector>

#include "framework/ui/control.h"

// A line or block of text: status text, page title, label, location sentence,
// size text. A text marked as an error counts as the run's error once it is
// shown and until a plain text replaces it (SUiBackend::ErrorShown), which
// decides the exit status of the text-mode installer.
class SStaticText : public SControl {
 public:
  SStaticText(SPage* page, const SRect& rect) : SControl(SControlKind::kStaticText, page, rect) {}

  // Sets the text and whether it reports an error. Same text and same mark:
  // nothing happens.
  void SetText(const SString& text, bool isError);
  // A plain text, no error.
  void SetText(const SString& text) { SetText(text, false); }
  bool isError() const { return m_isError; }

 private:
  bool m_isError = false;
};

// A push button. Pressing it posts its command (if any) to the window's
// command target and reports its notification (if any) to the listener.
class SButton : public SControl {
 public:
  SButton(SPage* page, const SRect& rect) : SControl(SControlKind::kButton, page, rect) {}

  // A four-character code or a number (60006 quit); 0: none.
  uint32_t command() const { return m_command; }
  void SetCommand(uint32_t command) { m_command = command; }

  // The window's default button (Return presses it).
  bool isDefault() const { return m_isDefault; }
  void SetDefault(bool isDefault);

  // The user pressed it. Ignored unless it is shown and enabled; answers
  // whether it acted.
  bool Press();

 private:
  uint32_t m_command = 0;
  bool m_isDefault = false;
};

// A pop-up menu of items, one selected.
class SPopup : public SControl {
 public:
  SPopup(SPage* page, const SRect& rect) : SControl(SControlKind::kPopup, page, rect) {}

  const std::vector<SString>& items() const { return m_items; }
  void SetItems(const std::vector<SString>& items);
  // The selected item, -1 for none. Setting it does not notify.
  int selected() const { return m_selected; }
  void SetSelected(int index);
  const SString& SelectedText() const;

  // The user chose item `index`: selects it and notifies the listener when the
  // selection changed. Ignored unless shown and enabled; answers whether it
  // acted.
  bool Choose(int index);

 private:
  std::vector<SString> m_items;
  int m_selected = -1;
};

// A progress bar. Values are counts of anything (bytes, files); 64-bit so that
// a product of several gigabytes fits.
class SProgressBar : public SControl {
 public:
  SProgressBar(SPage* page, const SRect& rect) : SControl(SControlKind::kProgressBar, page, rect) {}

  uint64_t range() const { return m_range; }
  uint64_t value() const { return m_value; }
  // Sets the range and puts the value back to 0.
  void SetRange(uint64_t range);
  // Clamped to the range.
  void SetValue(uint64_t value);
  void Advance(uint64_t count) { SetValue(m_value + count); }
  // Completed share in percent, 0..100 (0 when the range is 0).
  int Percent() const;
  // A bar that details another one (an item within the whole). A display
  // with a single progress line (text mode) leaves it out, so that the
  // line keeps showing the whole.
  bool detail() const { return m_detail; }
  void SetDetail(bool detail) { m_detail = detail; }

 private:
  uint64_t m_range = 0;
  uint64_t m_value = 0;
  bool m_detail = false;
};

// A picture from the program's resources, by name ("warning").
class SPicture : public SControl {
 public:
  SPicture(SPage* page, const SRect& rect) : SControl(SControlKind::kPicture, page, rect) {}
  // The picture's name is its text.
  const SString& name() const { return text(); }
};

// A frame with a title around other controls.
class SGroupBox : public SControl {
 public:
  SGroupBox(SPage* page, const SRect& rect) : SControl(SControlKind::kGroupBox, page, rect) {}
};

#endif  // ORVA_FRAMEWORK_UI_CONTROLS_H_
