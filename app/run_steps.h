// SRunSteps: the steps of the run that live outside the window's spine - the
// default install location and the choice page, fetching a list from the
// package server, the installation and uninstall passes, and starting the
// installed product.
//
// SUpdaterWindow calls them at the points of its run sequence and acts on
// the answer. The default (SUnavailableRunSteps) answers kUnavailable for
// each: the window then stays where it is and claims nothing, so a build
// without a step never reports a success it did not have. The parts that
// provide a step install their own SRunSteps with SUpdaterWindow::SetRunSteps
// (or SUpdaterApp::SetRunStepsFactory).
#ifndef ORVA_APP_RUN_STEPS_H_
#define ORVA_APP_RUN_STEPS_H_

#include <string>

#include "framework/file_spec.h"
#include "framework/sstring.h"

class SUpdaterWindow;

enum class SStepAnswer {
  kDone,         // the step ran and succeeded
  kFailed,       // the step ran and failed (details in the step's outputs)
  kCancelled,    // the user cancelled the step
  kUnavailable,  // this build has no such step: nothing happened
};

class SRunSteps {
 public:
  virtual ~SRunSteps() = default;

  // "ask " in install mode: the default install location. kDone with
  // `location` set (a usable folder), kFailed when none can be found.
  virtual SStepAnswer FindDefaultLocation(SUpdaterWindow& window, SFileSpec* location) = 0;
  // "ask ": builds the choice page once and shows it (kDone).
  virtual SStepAnswer ShowChoicePage(SUpdaterWindow& window) = 0;

  // Fetches the list text from the package server `url` into `text`. On
  // kFailed, `serverMessage` holds the message the server sent with its
  // reply line (if any) and `errorText` the connection's error text (if any).
  virtual SStepAnswer FetchList(SUpdaterWindow& window, const SString& url, std::string* text,
                                SString* serverMessage, SString* errorText) = 0;
  // The built-in package server URL (configuration); empty when none.
  virtual SString DefaultServerUrl() = 0;

  // "act ": the installation pass over the chosen filesets (install or update
  // mode). kFailed leaves the error text in `errorText`; kCancelled when the
  // user cancelled. On kDone the install location and launch entry are
  // recorded.
  virtual SStepAnswer RunInstallPass(SUpdaterWindow& window, SString* errorText) = 0;
  // "act " in uninstall mode: the uninstall pass, with its own ending.
  virtual SStepAnswer RunUninstallPass(SUpdaterWindow& window) = 0;

  // Writes the launch file and starts `program` (`updated`: the start ends a
  // successful update run). kDone when it started; on kFailed the step has
  // shown "Failed to start %1." itself.
  virtual SStepAnswer StartProduct(SUpdaterWindow& window, const SFileSpec& program,
                                   bool updated) = 0;

  // Runs at the end of a quit (before the loop returns): ends the package
  // server session when one was opened.
  virtual void EndSession() = 0;
};

// Every step answers kUnavailable.
class SUnavailableRunSteps : public SRunSteps {
 public:
  SStepAnswer FindDefaultLocation(SUpdaterWindow&, SFileSpec*) override {
    return SStepAnswer::kUnavailable;
  }
  SStepAnswer ShowChoicePage(SUpdaterWindow&) override { return SStepAnswer::kUnavailable; }
  SStepAnswer FetchList(SUpdaterWindow&, const SString&, std::string*, SString*,
                        SString*) override {
    return SStepAnswer::kUnavailable;
  }
  SString DefaultServerUrl() override { return SString(); }
  SStepAnswer RunInstallPass(SUpdaterWindow&, SString*) override {
    return SStepAnswer::kUnavailable;
  }
  SStepAnswer RunUninstallPass(SUpdaterWindow&) override { return SStepAnswer::kUnavailable; }
  SStepAnswer StartProduct(SUpdaterWindow&, const SFileSpec&, bool) override {
    return SStepAnswer::kUnavailable;
  }
  void EndSession() override {}
};

#endif  // ORVA_APP_RUN_STEPS_H_
