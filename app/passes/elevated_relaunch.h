// Continuing as administrator: a standard user who chose a location only an
// administrator may write is offered to continue there as administrator.
// Accepting starts a new copy of the installer with administrator rights on
// a hand-off list (a private file in the hand-off folder) that carries the
// choices made - the product's description, the location, the selected
// components, the all-users scope - and the mark that it is that copy; the
// first copy then ends. The new copy opens the description again. The new copy installs what was chosen without
// asking again (a passive run: its progress is shown), and never makes the
// offer itself. Declining the system's request keeps the choice page.
//
// While the system asks for consent, any process of the same user may
// change the files the new copy reads: the hand-off list and the
// description. So the new copy takes neither on trust. The list is named
// after its own SHA-256 (the name travels on the command line the system
// started the copy with, which nobody can change), and the copy refuses a
// list whose bytes no longer hash to its name. The list carries the SHA-256
// of the description as the first copy read it - what the user saw - and
// the copy refuses a description that hashes otherwise. What else it
// reads (archives, signatures) is checked by the publisher's signature, in
// the new copy as in any run.
//
// A test forces the answer "needs an administrator" for every location with
// the environment variable ORVA_TEST_NEEDS_ADMINISTRATOR=1 (on Linux, where
// no location ever needs one, this is the only way to the offer), in builds
// made for testing only.
#ifndef ORVA_APP_PASSES_ELEVATED_RELAUNCH_H_
#define ORVA_APP_PASSES_ELEVATED_RELAUNCH_H_

#include <string>

#include "app/state/hand_off_name.h"
#include "app/state/options.h"
#include "app/state/run_state.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"

// Only builds made for testing (ORVA_TEST_HOOKS) have the variable: the
// installer users run, often elevated, does not obey it nor carry its name.
#if ORVA_TEST_HOOKS
constexpr const char* kNeedsAdministratorVariable = "ORVA_TEST_NEEDS_ADMINISTRATOR";
#endif

// Whether installing in `location` (found `writable` or not) needs an
// administrator that this process is not, so that the offer is made: never
// in the copy started as administrator; always under the test seam (which
// stands for a standard user, whatever rights the test runs with); never in
// a process with administrator rights; else when the location cannot be
// written and the system can start a program with more rights. `options`:
// the run's.
bool LocationNeedsAdministrator(const SRunOptions& options, const SFileSpec& location,
                                bool writable);

// The options the copy started as administrator runs with: those of this
// run, the mark `elevated`, the all-users scope, the location and the
// selected filesets of `state` (by code), the product's description as the
// document, and a passive run where this one was interactive (the user has
// chosen already).
SRunOptions ElevatedRunOptions(const SRunOptions& current, const SRunState& state);

// Writes the hand-off list (with the options of `state`'s run) and starts
// the installer on it as administrator.
// True when the new copy started (the caller then ends this one). On
// failure the list is deleted; `declined` tells whether the user refused.
bool RelaunchAsAdministrator(const SRunState& state, bool* declined);

// Whether the run may go on with `text`, just read from its document
// `file` (refusals are logged): a hand-off list as HandOffTextMatchesName
// says, and in the copy started as administrator (the options of `state`
// say so) the description it was told to open only when it hashes to what
// the first copy read. Every document taken is noted in `state` as the one
// the user is shown, for the offer.
bool AcceptDocumentText(SRunState& state, const SFileSpec& file, const std::string& text);

#endif  // ORVA_APP_PASSES_ELEVATED_RELAUNCH_H_
