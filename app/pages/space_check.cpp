/*
 * Works out how many bytes the selected filesets place on the install location's volume and on the
 * system folder's volume, and whether they fit. MeasureSpaceNeed merges the matching filesets into
 * one tree, and SSpaceCounter walks that tree with a stack of folder destinations to route each
 * file's bytes. CheckSpace stores the result in state.spaceNeed and asks both volumes for their
 * free space through RoomOf. It then hands everything to JudgeLocation and VerdictText, and
 * SizeFigure formats the total.
 */
#include "app/pages/space_check.h"

#include <cstdio>
#include <vector>

#include "app/state/location.h"
#include "framework/file_spec.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "string_ids.h"

namespace {

uint64_t BytesOf(const SPackFile& file) {
  uint64_t bytes = 0;
  // Non-positive data or resource lengths add nothing, so a missing fork counts as zero bytes.
  if (file.datalen > 0) bytes += static_cast<uint64_t>(file.datalen);
  if (file.rsrclen > 0) bytes += static_cast<uint64_t>(file.rsrclen);
  return bytes;
}

// Walks a tree as the placement pass does and adds each placed file to the
// volume its destination lies on: a destination that is not set, or "none"
// on a folder, is the one of the enclosing folder that took part.
class SSpaceCounter : public SPackVisitor {
 public:
  explicit SSpaceCounter(SSpaceNeed* need) : m_need(need) {}

  bool EnterFolder(SPackFolder* folder) override {
    // A folder that does not apply here is not made; its entries go where
    // its enclosing folder's go.
    bool takesPart = folder->AppliesToThisWindows();
    // The two stacks stay in step: LeaveFolder pops a destination only for a folder that pushed
    // one.
    m_takesPart.push_back(takesPart);
    if (takesPart) m_destinations.push_back(folder->destination);
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    if (m_takesPart.back()) m_destinations.pop_back();
    m_takesPart.pop_back();
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    Count(*file);
    return true;
  }

  void Count(const SPackFile& file) {
    if (!file.AppliesToThisWindows() || file.destination == kDestNone) return;
    uint8_t destination = file.destination;
    // Searches from the innermost taking-part folder outward. For example, a not-set file in a
    // "none" folder inside an application folder ends up in the application folder.
    for (auto it = m_destinations.rbegin();
         destination == kDestNotSet && it != m_destinations.rend(); ++it) {
      if (*it != kDestNotSet && *it != kDestNone) destination = *it;
    }
    // No enclosing folder names a destination, so the file lands in the install location.
    if (destination == kDestNotSet) destination = kDestApplication;
    uint64_t bytes = BytesOf(file);
    if (destination == kDestApplication) {
      m_need->locationBytes += bytes;
    } else {
      m_need->systemBytes += bytes;
    }
    ++m_need->fileCount;
  }

 private:
  SSpaceNeed* m_need;
  std::vector<uint8_t> m_destinations;
  std::vector<bool> m_takesPart;
};

SVolumeRoom RoomOf(const SFileSpec& item) {
  SVolumeRoom room;
  room.name = VolumeName(item);
  uint64_t total = 0;
  uint32_t unit = 1;
  // If the spec is invalid or the free-space query fails, known stays false and JudgeLocation
  // never blocks on this volume.
  room.known = item.IsValid() && item.GetFreeSpace(&room.freeBytes, &total, &unit);
  return room;
}

}  // namespace

SSpaceNeed MeasureSpaceNeed(const SRunState& state) {
  SSpaceNeed need;
  SFileSet combined;
  combined.name = state.topItemName;
  // A product whose top-level item is a single file: merging skips a root
  // that is a file, so the newest such root is counted by itself.
  const SPackFile* rootFile = nullptr;
  for (const SOfferedFileset& offered : state.filesets) {
    if (!offered.selected || !offered.fileset) continue;
    const SPackEntry* root = offered.fileset->root();
    // Root names match without regard to case, so "APP" and "App" are the same item.
    if (root == nullptr || root->name.CompareNoCase(state.topItemName.c_str()) != 0) continue;
    if (root->IsFolder()) {
      combined.Merge(*offered.fileset, false);
    } else {
      const auto* file = static_cast<const SPackFile*>(root);
      // The newest copy wins by mdate; on equal dates the first one found stays.
      if (rootFile == nullptr || file->mdate > rootFile->mdate) rootFile = file;
    }
  }
  SSpaceCounter counter(&need);
  combined.Accept(&counter);
  // Counted with an empty destination stack, so a root file with no destination set goes to the
  // install location.
  if (rootFile != nullptr) counter.Count(*rootFile);
  return need;
}

void SizeFigure(uint64_t bytes, SString* number, SString* unit) {
  static const char kUnits[] = "KMG";
  // Integer division first drops partial kilobytes (1023 bytes gives 0K). The loop divides only
  // while the value is strictly above 1024 and stops at G: 1536K becomes "1.5M", 1024K stays
  // "1024K", and 5 TiB reads "5120.0G".
  double value = static_cast<double>(bytes / 1024);
  int step = 0;
  while (value > 1024.0 && kUnits[step + 1] != '\0') {
    value /= 1024.0;
    ++step;
  }
  char text[48];
  std::snprintf(text, sizeof text, step == 0 ? "%.0f" : "%.1f", value);
  const char letter[2] = {kUnits[step], '\0'};
  *number = SString(text);
  *unit = SString(letter);
}

SString SpaceRequiredText(uint64_t bytes) {
  SString number;
  SString unit;
  SizeFigure(bytes, &number, &unit);
  return SString::Substitute(SString(kStrSpaceRequired), number, unit);
}

SLocationVerdict JudgeLocation(bool writable, const SSpaceNeed& need, const SVolumeRoom& system,
                               const SVolumeRoom& location, bool sameVolume) {
  if (!writable) return SLocationVerdict::kNotWritable;
  // The comparison is strict, so a volume filled exactly still fits.
  if (system.known && need.systemBytes > system.freeBytes) {
    return SLocationVerdict::kNoRoomForSystemFiles;
  }
  uint64_t onLocationVolume = need.locationBytes;
  // On one volume both parts add up. For example, 100 + 50 = 150 bytes against 120 free gives
  // kNoRoom, even though each part fits alone.
  if (sameVolume) onLocationVolume += need.systemBytes;
  if (location.known && onLocationVolume > location.freeBytes) return SLocationVerdict::kNoRoom;
  return SLocationVerdict::kFits;
}

SString VerdictText(SLocationVerdict verdict, const SString& installName, const SVolumeRoom& system,
                    const SVolumeRoom& location, const SString& sentence) {
  switch (verdict) {
    case SLocationVerdict::kNotWritable:
      return SString::Substitute(SString(kStrLocationNotWritable), installName);
    case SLocationVerdict::kNoRoomForSystemFiles:
      return SString::Substitute(SString(kStrNoRoomForSystemFiles), installName, system.name);
    case SLocationVerdict::kNoRoom:
      return SString::Substitute(SString(kStrNoRoom), installName, location.name);
    case SLocationVerdict::kFits:
      break;
  }
  return sentence;
}

SSpaceCheck CheckSpace(SRunState& state) {
  state.spaceNeed = MeasureSpaceNeed(state);
  SFileSpec systemFolder;
  systemFolder.GetSpecialFolder(SFileSpec::kSystemFolder);
  SVolumeRoom system = RoomOf(systemFolder);
  SVolumeRoom location = RoomOf(state.installLocation);
  bool sameVolume =
      !system.name.IsEmpty() && SFileSpec(system.name).Equals(SFileSpec(location.name));

  SSpaceCheck check;
  check.verdict =
      JudgeLocation(!state.locationNotWritable, state.spaceNeed, system, location, sameVolume);
  check.text = VerdictText(check.verdict, state.product.ShownInstallName(), system, location,
                           state.locationSentence);
  check.sizeText = SpaceRequiredText(state.spaceNeed.locationBytes + state.spaceNeed.systemBytes);
  return check;
}
