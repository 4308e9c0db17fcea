// SRunSteps: the steps of the run that live outside its sequence - the
// default install location and the choice page, fetching a list from the
// package server, the installation and uninstall passes, and starting the
// installed product.
//
// The run sequence (app/run/updater_run.h) calls them at its stages and acts on
// the result each answers (framework/result.h): ok, failed with the first
// error text (empty where the run names the failure itself), or cancelled
// by the user. Each step is given the run state and what it fills, never the
// window. The application receives its steps when it is made (SUpdaterApp's
// constructor): the installer's are SProductRunSteps (app/run/product_steps.h).
#ifndef ORVA_APP_PASSES_RUN_STEPS_H_
#define ORVA_APP_PASSES_RUN_STEPS_H_

#include <string>

#include "app/records/list_scan.h"
#include "app/passes/pass_host.h"
#include "app/state/run_state.h"
#include "app/trust/release_check.h"
#include "framework/file_spec.h"
#include "framework/result.h"
#include "framework/sstring.h"

class SChoicePage;

class SRunSteps {
 public:
  virtual ~SRunSteps() = default;

  // "ask " in install mode: the default install location for the product of
  // `state`. Ok with `location` set (a usable folder), failed (no text: the
  // run says it) when none can be found.
  virtual SResult FindDefaultLocation(const SRunState& state, SFileSpec* location) = 0;
  // "ask ": fills the choice page once and shows it (ok).
  virtual SResult ShowChoicePage(SChoicePage& page) = 0;

  // Fetches the list text from the package server `url` into `text`, naming
  // the product and the installer as `state`'s connection says. A failure
  // carries what went wrong: the message the server sent with its reply
  // line when it refused, else the connection's error text, else - when no
  // reply code came at all - that the reply came cut or damaged; otherwise
  // no text.
  // The list is held in memory:
  // once it passes kMaxFetchedListBytes (app/records/list_scan.h) the step
  // stops reading and fails, so `text` never holds more; the scan refuses a
  // longer text as no list.
  virtual SResult FetchList(const SRunState& state, const SString& url, std::string* text) = 0;
  // The built-in package server URL (configuration); empty when none.
  virtual SString DefaultServerUrl() = 0;
  // Fetches the signed manifest of archive `archive` from the repository
  // `serverUrl` names (mirrors one blank apart, as SSignatureFetcher takes
  // it) into `text` (at most kMaxSignedManifestSize bytes).
  // Failed when none came: the server has none, does not know the request
  // (an older server), or could not be reached.
  virtual SResult FetchSignature(const SRunState& state, const SString& serverUrl,
                                 const SString& archive, std::string* text) = 0;
  // The same for the manifest that also names the release's binary patches
  // (STEM.psig); failed when none came (a release without patches).
  virtual SResult FetchPatchSignature(const SRunState& state, const SString& serverUrl,
                                      const SString& archive, std::string* text) {
    (void)state;
    (void)serverUrl;
    (void)archive;
    (void)text;
    return SResult::Failure(SString());
  }
  // Fetches one file of the publisher's release metadata, `url`, with a
  // plain GET into `text` (at most kMaxMetadataSize bytes). kMissing when
  // the server answered that there is none (404); kFailed with `why` when
  // nothing came.
  virtual SMetadataFetcher::Got FetchMetadata(const SRunState& state, const SString& url,
                                              std::string* text, SString* why) = 0;

  // "act ": the installation pass over the chosen filesets (install or update
  // mode). It looks at state.results.cancelled between its steps; failed
  // with the pass's first error, or cancelled when the user cancelled. When
  // ok the install location and launch entry are recorded.
  virtual SResult RunInstallPass(SRunState& state, SPassHost& host) = 0;
  // "act " in uninstall mode: the uninstall pass, with its own ending
  // (its result texts are shown through `host`).
  virtual SResult RunUninstallPass(SRunState& state, SPassHost& host) = 0;

  // Writes the launch file and starts `program` (`updated`: the start ends a
  // successful update run). Ok when it started.
  // "Starting %1..." and "Failed to start %1." go to `host`'s status.
  virtual SResult StartProduct(const SRunState& state, const SFileSpec& program,
                               bool updated, SPassHost& host) = 0;

  // Runs at the end of a quit (before the loop returns): ends the package
  // server session when one was opened.
  virtual void EndSession() = 0;
};

#endif  // ORVA_APP_PASSES_RUN_STEPS_H_
