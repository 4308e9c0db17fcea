// Self-update: replacing the running installer with a newer copy of itself.
//
// A running Windows program can be renamed but not overwritten. When the
// installation pass finds the running program among the files to replace,
// the installer renames itself out of the way (to the first free name of
// eight digits with its own extension), installs the new copy under the old
// name and restarts into it. It hands over what it knows in a hand-off list:
// pack list text in the private hand-off folder (SFileSpec::kHandOffFolder)
// that the new copy opens as its document. The list begins with a prefix
// element: "cleanup" names the renamed old copy, which the new copy deletes
// from the sandbox folder; "self_update" names a program file the new run
// must replace.
//
// When the running program cannot be renamed, the installer writes a
// hand-off list with the "self_update" prefix, starts the rename helper
// ("rename" beside the installer in the sandbox folder, tools/rename) with
// "oldleaf|newleaf|handofflist" and quits; the helper renames the waiting
// installer once it can, copies it back under its old name and starts the
// renamed copy on the list, which then replaces the old name's file and
// restarts with "cleanup".
//
// The installation pass drives it (one SSelfUpdate per pass):
//
//   SSelfUpdate selfUpdate(SSelfUpdate::RunningProgram());
//   // the pass found the running program and the run has no
//   // selfUpdateTarget:
//   if (!selfUpdate.RenameRunningProgram()) {
//     selfUpdate.HandOffToRenameHelper(state, host);  // quits when started
//     fail with kStrSelfUpdatePrepareFailed;
//   }
//   ... fetch, commit and record the installer's own fileset only ...
//   // restarts into the new copy, or puts the running program back:
//   if (!selfUpdate.FinishPass(state, passSucceeded, host))
//     fail with kStrSelfUpdateRestartFailed;
//
// Tests (and the end-to-end scripts) make the rename of the running program
// fail by setting the environment variable ORVA_TEST_DENY_SELF_RENAME=1;
// RenameRunningProgram is the only place that reads it, and only builds
// made for testing (ORVA_TEST_HOOKS) have it.
#ifndef ORVA_APP_PASSES_SELF_UPDATE_H_
#define ORVA_APP_PASSES_SELF_UPDATE_H_

#include "app/passes/pass_host.h"
#include "app/state/run_state.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"
#include "framework/stream.h"

#if ORVA_TEST_HOOKS
// The environment variable that makes RenameRunningProgram fail ("1").
constexpr const char* kDenySelfRenameVariable = "ORVA_TEST_DENY_SELF_RENAME";
#endif

// "<self_update path=\"PATH\">" with no line end: the product line follows
// on the same line.
SString SelfUpdatePrefix(const SString& programPath);
// "<cleanup name=\"LEAF\">" and CR LF.
SString CleanupPrefix(const SString& leafName);

// Creates a new hand-off list file (the first free name of eight digits and
// ".pkl" in the hand-off folder), readable and writable by this user only,
// and opens `stream` on it. False when it cannot be made.
bool CreateHandOffListFile(SFileSpec* list, SFileStream* stream);

// Writes a hand-off list for the run's product into a new file with the
// first free name of eight digits and ".pkl" in the hand-off folder,
// readable and writable by this user only: the element that carries the
// run's options (RunOptionsElement, app/state/options.h; none for a plain
// interactive run), `prefix`, the product line
// (code, name, version), every offered fileset (in an install, every
// chosen one) in the full form with its "optional" flag, its group as "grp"
// and its source as "filesrc" (a component an install chose is marked
// "default" as well), and "</product>". Values are escaped as the reader
// decodes them, so a name or path with a quote cannot end its attribute.
// False when any step fails (no list is left then); `written` (may be null)
// names the list on success.
bool WriteHandOffList(const SRunState& state, const SString& prefix, SFileSpec* written);

// Makes sure the program an uninstall entry starts is there: when the
// sandbox folder holds no installer program (kStrUpdaterProgram) yet - no
// fileset placed one - copies `program` there under that name, and the
// rename helper (kStrRenameProgram) beside `program`, when there is one and
// the sandbox has none, under its own. Each copy is written under a unique
// name first and renamed into place only when whole, and never over an
// existing file. True when the sandbox holds the installer program
// afterwards.
bool PlaceInstallerInSandbox(const SFileSpec& program);

// The extension of a leaf name with its dot (".exe"); empty when none.
SString ExtensionOf(const SString& leafName);
// The first name made of eight decimal digits (00000000, 00000001, ...) and
// `extension` that no item in `folder` has. False when `folder` is no
// existing folder or every name is taken.
bool FirstFreeCounterName(const SFileSpec& folder, const SString& extension, SString* leafName);

// What the installation pass needs to replace the running installer: the
// steps of SSelfUpdate, kept apart so that tests of the pass can stand in
// for renaming and restarting the running program.
class SSelfUpdateSteps {
 public:
  virtual ~SSelfUpdateSteps() = default;
  // The running installer's program file.
  virtual const SFileSpec& program() const = 0;
  // Renames the running program out of the way (it keeps running from the
  // new name); false when that is impossible.
  virtual bool RenameRunningProgram() = 0;
  // Renaming was impossible: hands the work to the rename helper, which
  // finishes it once this process has ended (the run then quits). False
  // when any step failed.
  virtual bool HandOffToRenameHelper(const SRunState& state, SPassHost& host) = 0;
  // The end of a pass that involved a self-update: restarts into the new
  // copy when the pass succeeded, puts the running program back when it
  // failed. False only when a restart was due and failed.
  virtual bool FinishPass(const SRunState& state, bool passSucceeded, SPassHost& host) = 0;
};

class SSelfUpdate : public SSelfUpdateSteps {
 public:
  // `program`: the running installer's own file.
  explicit SSelfUpdate(const SFileSpec& program);

  // The running executable.
  static SFileSpec RunningProgram();

  const SFileSpec& program() const override { return m_program; }

  // Renames the running program to the first free counter name with its
  // own extension in its folder (it keeps running from there). False when
  // the rename fails or is denied for a test (kDenySelfRenameVariable).
  bool RenameRunningProgram() override;
  bool IsRenamed() const { return m_renamed.IsValid(); }
  // Where RenameRunningProgram put the program.
  const SFileSpec& renamedTo() const { return m_renamed; }

  // After a failed pass: deletes what stands under the program's old name
  // (a partly installed new copy) and renames the program back. True when
  // the program has its old name again (also when it was never renamed).
  bool PutRunningProgramBack();

  // The rename failed: writes a hand-off list with the self_update prefix
  // naming the running program, starts the rename helper from the sandbox
  // folder with "oldleaf|newleaf|listpath" and, once it started, ends the
  // run (host.Quit()). The helper works in its own folder, so the running
  // program must live in the sandbox folder. False when any step failed.
  bool HandOffToRenameHelper(const SRunState& state, SPassHost& host) override;

  // Writes a hand-off list with `prefix`, starts the installer program
  // (kStrUpdaterProgram) in the running program's folder with the list as
  // its document and ends the run (host.Quit()). False (and no list left)
  // when writing or starting failed.
  bool RestartWithHandOff(const SRunState& state, const SString& prefix, SPassHost& host);

  // The end of a pass that involved a self-update:
  //   - the program was renamed: on success, restart into the new copy with
  //     "cleanup" naming the renamed file; on failure, put the program back;
  //   - the run had a self-update target (state.selfUpdateTarget): on
  //     success, restart with "cleanup" naming this program's own file.
  // False only when a restart was due and failed.
  bool FinishPass(const SRunState& state, bool passSucceeded, SPassHost& host) override;

 private:
  SFileSpec m_program;
  SFileSpec m_renamed;
};

#endif  // ORVA_APP_PASSES_SELF_UPDATE_H_
