// SUpdaterApp: the installer's application object.
//
// It owns the one SUpdaterWindow, made the first time a document is opened
// or the default document is looked for: the first ".desc" file beside the
// executable, else the document of the command line or of a second copy.
// Only one list is processed per run; later documents are ignored once a
// list has yielded filesets.
#ifndef ORVA_APP_UPDATER_APP_H_
#define ORVA_APP_UPDATER_APP_H_

#include <memory>

#include "app/run_steps.h"
#include "app/updater_window.h"
#include "framework/application.h"

class SUpdaterApp : public SApplication {
 public:
  // The creator code of the installer's files.
  static constexpr uint32_t kCreator = FourCC("tlnU");

  SUpdaterApp();
  ~SUpdaterApp() override;

  // Makes the steps that live outside the window (install location and
  // choice page, list fetching, passes, product start). Without a factory,
  // every such step is unavailable.
  using RunStepsFactory = std::unique_ptr<SRunSteps> (*)();
  static void SetRunStepsFactory(RunStepsFactory factory);

  SString WindowClassName() const override { return "Orva-SUpdaterApp"; }
  void CreateMenus() override;
  void DefaultWindowPosition(int* x, int* y) override;
  void OpenDefaultDocument() override;
  bool BeforeQuitting() override;
  void AboutBox() override;
  void OpenDocument(const SString& path) override;
  SRect PlaceMainWindow() override;

  SUpdaterWindow* window() const { return m_window.get(); }

 private:
  SUpdaterWindow& EnsureWindow();

  std::unique_ptr<SRunSteps> m_steps;
  std::unique_ptr<SUpdaterWindow> m_window;
};

// The application factory of the installer's entry point.
std::unique_ptr<SApplication> CreateUpdaterApp();

#endif  // ORVA_APP_UPDATER_APP_H_
