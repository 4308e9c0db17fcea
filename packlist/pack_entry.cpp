/*
 * Gives the pack list tree its shared behaviour: platform checks, entry-name checks, path lookup,
 * visitor walks, shallow copies and newer-file merging. Folders keep their children in a map
 * ordered by SNoCaseLess, so lookups, insertion and visit order all treat names
 * case-insensitively, and CloneShallow copies a folder's own fields while leaving its children
 * empty.
 */
#include "packlist/pack_entry.h"

#include <utility>

#include "framework/sys_info.h"

// Each default returns true, so a visitor overrides only the calls it needs.
bool SPackVisitor::EnterFileSet(SFileSet*) { return true; }
bool SPackVisitor::LeaveFileSet(SFileSet*) { return true; }
bool SPackVisitor::EnterFolder(SPackFolder*) { return true; }
bool SPackVisitor::LeaveFolder(SPackFolder*) { return true; }
bool SPackVisitor::VisitFile(SPackFile*) { return true; }

bool EvaluatePlatformOp(uint32_t op, uint16_t system, uint16_t version) {
  switch (op) {
    case kOpNone: return true;
    case kOpLess: return system < version;
    case kOpLessEqual: return system <= version;
    case kOpEqual: return system == version;
    case kOpNotEqual: return system != version;
    case kOpGreaterEqual: return system >= version;
    case kOpGreater: return system > version;
    default: return false;
  }
}

namespace {

// Whether `base` (the name up to its first dot) names a device on Windows:
// CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 in any case. Windows also drops
// blanks before the extension and takes the superscript digits of its ANSI
// code page (0xB9, 0xB2, 0xB3) for 1, 2 and 3.
bool IsDeviceName(const char* base, int length) {
  while (length > 0 && base[length - 1] == ' ') --length;
  // Compares the first three bytes with an upper-case word, folding only ASCII lower case; callers
  // check the length first.
  auto is = [&](const char* word) {
    for (int i = 0; i < 3; ++i) {
      const char c = base[i];
      if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != word[i]) return false;
    }
    return true;
  };
  if (length == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
  if (length != 4 || !(is("COM") || is("LPT"))) return false;
  // The fourth byte must be a digit from 1 to 9 or one of the three superscript bytes, so "COM0"
  // is not taken for a device.
  const unsigned char digit = static_cast<unsigned char>(base[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool IsSafeEntryName(const SString& name) {
  const int length = name.GetLength();
  if (length == 0 || name == "." || name == "..") return false;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
  }
  // Windows drops a trailing dot or blank, so "a." would open "a", and
  // cannot remove such a name once it is made some other way.
  const char last = name[length - 1];
  if (last == '.' || last == ' ') return false;
  // Only the text before the first dot is checked: "com1.txt" yields "com1" and is refused, and
  // "CON .txt" yields "CON ", which trims to "CON".
  const int dot = name.Find('.');
  return !IsDeviceName(name.c_str(), dot < 0 ? length : dot);
}

// ---------------------------------------------------------------------------
// SPackEntry

SPackEntry* SPackEntry::FindByPath(const SPackPath& names, int index) {
  int last = static_cast<int>(names.size()) - 1;
  if (index >= 0 && index == last && names[index].CompareNoCase(name) == 0) return this;
  return nullptr;
}

bool SPackEntry::AppliesToThisWindows(uint16_t systemVersion) const {
  if (!win.enabled) return false;
  return EvaluatePlatformOp(win.op, systemVersion, win.version);
}

bool SPackEntry::AppliesToThisWindows() const { return AppliesToThisWindows(OsVersionWord()); }

// ---------------------------------------------------------------------------
// SPackFile

bool SPackFile::Accept(SPackVisitor* visitor) {
  return visitor != nullptr && visitor->VisitFile(this);
}

std::unique_ptr<SPackEntry> SPackFile::CloneShallow() const {
  return std::make_unique<SPackFile>(*this);
}

// ---------------------------------------------------------------------------
// SPackFolder

SPackFolder::SPackFolder(const SPackFolder& other) : SPackEntry(other) {
  CopyFolderFields(other, true);
}

SPackFolder::~SPackFolder() = default;

void SPackFolder::CopyFolderFields(const SPackFolder& other, bool withName) {
  SString keptName = name;
  // Assigning the base part copies every shared field, the name too, so the old name is saved
  // first and restored when `withName` is false.
  static_cast<SPackEntry&>(*this) = static_cast<const SPackEntry&>(other);
  if (!withName) name = keptName;
  wl = other.wl;
  wt = other.wt;
  wr = other.wr;
  wb = other.wb;
  flags = other.flags;
  locx = other.locx;
  locy = other.locy;
  view = other.view;
}

std::unique_ptr<SPackEntry> SPackFolder::CloneShallow() const {
  return std::make_unique<SPackFolder>(*this);
}

bool SPackFolder::Accept(SPackVisitor* visitor) {
  if (visitor == nullptr || !visitor->EnterFolder(this)) return false;
  // Children come in SNoCaseLess order; a false from a child ends the walk with no LeaveFolder for
  // this folder or those above it.
  for (auto& [childName, child] : m_children) {
    if (!child->Accept(visitor)) return false;
  }
  return visitor->LeaveFolder(this);
}

SPackEntry* SPackFolder::FindByPath(const SPackPath& names, int index) {
  int last = static_cast<int>(names.size()) - 1;
  if (index >= 0 && index == last && names[index].CompareNoCase(name) == 0) return this;
  // Index -1 stands above names[0], so the folder's own name is not compared. For
  // {"Root","Sub","f"} at index 0, "Sub" is found, then Sub at index 1 returns its child "f",
  // since 2 is the last index; an empty path gives null.
  if (index >= last || index < -1) return nullptr;
  SPackEntry* child = FindChild(names[index + 1]);
  if (child == nullptr) return nullptr;
  // The map lookup already matched the name, so the last child needs no compare of its own.
  if (index + 1 == last) return child;
  return child->FindByPath(names, index + 1);
}

int SPackFolder::CountEntries() const {
  int count = 1;
  for (const auto& [childName, child] : m_children) count += child->CountEntries();
  return count;
}

SPackEntry* SPackFolder::FindChild(const SString& childName) const {
  auto it = m_children.find(childName);
  return it == m_children.end() ? nullptr : it->second.get();
}

bool SPackFolder::AddChild(std::unique_ptr<SPackEntry>&& entry) {
  if (entry == nullptr) return false;
  // try_emplace leaves `entry` alone when the name is taken.
  return m_children.try_emplace(entry->name, std::move(entry)).second;
}

bool SPackFolder::AddNewerFile(const SPackFile& file) {
  SPackEntry* existing = FindChild(file.name);
  if (existing == nullptr) return AddChild(file.CloneShallow());
  if (existing->IsFolder()) return false;
  SPackFile* old = static_cast<SPackFile*>(existing);
  // Equal dates keep the existing file.
  if (old->mdate < file.mdate) *old = file;
  return true;
}
