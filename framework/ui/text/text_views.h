// The displays of controls and windows in text: each prints what appears or
// changes and tells the backend that the window's actions changed.
#ifndef ORVA_FRAMEWORK_UI_TEXT_TEXT_VIEWS_H_
#define ORVA_FRAMEWORK_UI_TEXT_TEXT_VIEWS_H_

#include "framework/ui/control.h"
#include "framework/ui/frame_window.h"

class STextBackend;

// Static texts and group boxes print their text; a pop-up its selected
// item; a tree its nodes with their marks; a progress bar its line.
class STextControlView : public SControlView {
 public:
  STextControlView(STextBackend* backend, SControl* control)
      : m_backend(backend), m_control(control) {}
  ~STextControlView() override;

  void Update(unsigned what) override;

 private:
  void PrintText();
  void PrintTree();

  STextBackend* m_backend;
  SControl* m_control;
  bool m_wasShown = false;
  int m_lastStep = -1;
};

// Prints the window's title when it is shown or changes.
class STextWindowView : public SWindowView {
 public:
  STextWindowView(STextBackend* backend, SFrameWindow* window)
      : m_backend(backend), m_window(window) {}

  void Update(unsigned what) override;

 private:
  STextBackend* m_backend;
  SFrameWindow* m_window;
};

#endif  // ORVA_FRAMEWORK_UI_TEXT_TEXT_VIEWS_H_
