// The space check: what the selected filesets need on disk, whether it fits,
// and the sentence that says so.
//
// The selected filesets whose root has the name of the product's top-level
// item are merged into one tree, so that a file several filesets carry is
// counted once (the newest copy); the bytes of each file go to the install
// location's volume when the file is placed in the install location, and to
// the system folder's volume when it is placed anywhere else (system,
// shared library, preferences, sandbox, application support folders).
#ifndef ORVA_APP_PAGES_SPACE_CHECK_H_
#define ORVA_APP_PAGES_SPACE_CHECK_H_

#include <cstdint>

#include "app/state/run_state.h"
#include "framework/sstring.h"

// What the selected filesets of `state` place in each volume, and how many
// files they hold. Files and folders that do not apply to this system and
// files that are not placed (destination "none") are not counted.
SSpaceNeed MeasureSpaceNeed(const SRunState& state);

// "Approximate space required: N" + unit: the bytes in kilobytes (rounded
// down), then divided by 1024 while above 1024 up to G; K without
// decimals, M and G with one ("0K", "1024K", "1.5M").
SString SpaceRequiredText(uint64_t bytes);
// The number and unit letter of that text ("1.5" and "M"), which the
// progress page's figures use too, so that one size reads the same on both.
void SizeFigure(uint64_t bytes, SString* number, SString* unit);

// The free space of one volume, as far as it could be asked.
struct SVolumeRoom {
  SString name;  // how messages name the volume
  uint64_t freeBytes = 0;
  bool known = false;  // false: the volume could not be asked (never blocks)
};

// What the location check decided, in the order it is decided.
enum class SLocationVerdict {
  kFits,                  // the location sentence; the action may go on
  kNotWritable,           // no file can be made in the location
  kNoRoomForSystemFiles,  // the system part does not fit its volume
  kNoRoom,                // the location part does not fit its volume
};

// Decides in order: not writable, no room for the system part, no room for
// the location part. When both parts go to one volume (`sameVolume`), the
// location's volume must hold both.
SLocationVerdict JudgeLocation(bool writable, const SSpaceNeed& need, const SVolumeRoom& system,
                               const SVolumeRoom& location, bool sameVolume);

// The text shown for a verdict: one of the three messages (with the install
// name and the volume's name) or, for kFits, `sentence`.
SString VerdictText(SLocationVerdict verdict, const SString& installName, const SVolumeRoom& system,
                    const SVolumeRoom& location, const SString& sentence);

// What the location box shows after a check.
struct SSpaceCheck {
  SLocationVerdict verdict = SLocationVerdict::kFits;
  SString text;      // the verdict's text
  SString sizeText;  // "Approximate space required: ..."
};

// Runs the whole check for the install location of `state`: measures the
// selected filesets (kept in state.spaceNeed), asks both volumes for their
// free space and judges with state.locationNotWritable and
// state.locationSentence.
SSpaceCheck CheckSpace(SRunState& state);

#endif  // ORVA_APP_PAGES_SPACE_CHECK_H_
