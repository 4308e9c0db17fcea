// The pack list tree: files and folders of one fileset.
//
// SPackEntry holds what files and folders share (name, platform conditions,
// attributes, dates, destination); SPackFile adds where the file's bytes lie
// in a pack list archive and its Finder data and shortcut; SPackFolder owns
// its children, ordered and unique by case-insensitive name. A tree is owned
// by its SFileSet (packlist/file_set.h); entries are never shared between
// trees, merging copies them.
//
// Each entry reads and writes itself in the three forms: attributes of the
// text form (pack_list_reader.cpp), text lines (pack_list_writer.cpp) and the
// binary records of pack list archives (binary_fileset.cpp).
#ifndef ORVA_PACKLIST_PACK_ENTRY_H_
#define ORVA_PACKLIST_PACK_ENTRY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/date_time.h"
#include "framework/sstring.h"

class SAttributeTable;
class SFileSet;
class SPackFile;
class SPackFolder;
class SStream;

// Comparison operators of a platform condition. The numbering is part of the
// binary format and indexes the writer's operator texts.
enum PlatformOp : uint32_t {
  kOpNone = 0,          // always true
  kOpLess = 1,          // "<"
  kOpLessEqual = 2,     // "<="
  kOpEqual = 3,         // "="
  kOpNotEqual = 4,      // "!="
  kOpGreaterEqual = 5,  // ">="
  kOpGreater = 6,       // ">"
};

// Whether an entry applies to one platform, and from which system version.
struct PlatformCondition {
  uint8_t enabled = 1;
  uint32_t op = kOpNone;
  uint16_t version = 0;  // 0x0400 style: major in the high byte
};

// True when `system` satisfies `op` against `version`; kOpNone always holds,
// an unknown operator never does.
bool EvaluatePlatformOp(uint32_t op, uint16_t system, uint16_t version);

// Where an entry is placed (packlist users map these to folders).
enum Destination : uint8_t {
  kDestNotSet = 0,  // inherits the folder's destination
  kDestSystem = 1,
  kDestSandbox = 2,
  kDestApplication = 3,  // what every entry read from text starts with
  kDestNone = 4,         // not placed
  kDestSharedLibrary = 5,
  kDestUserPreferences = 6,
  kDestApplicationSupport = 7,
};

// Values of SPackFile::exist.
enum ExistCondition : uint32_t { kExistAny = 0, kExistMust = 1, kExistMustNot = 2 };

// Values of SPackFile::linkKind.
enum LinkKind : uint8_t { kLinkNone = 0, kLinkDefault = 1, kLinkExplicit = 2 };

// Walks a fileset tree; each operation returns true to go on, false to stop.
class SPackVisitor {
 public:
  virtual ~SPackVisitor() = default;
  virtual bool EnterFileSet(SFileSet* fileSet);
  virtual bool LeaveFileSet(SFileSet* fileSet);
  virtual bool EnterFolder(SPackFolder* folder);
  virtual bool LeaveFolder(SPackFolder* folder);
  virtual bool VisitFile(SPackFile* file);
};

// Names from the root down, as FindByPath takes them.
using SPackPath = std::vector<SString>;

// Folders nest at most this deep. Every pass over a tree recurses once per
// level, so readers refuse deeper trees instead of letting a hostile list
// exhaust the stack. No real install path comes near it.
constexpr int kMaxPackDepth = 512;

// True when `name` can be a file or folder name below an install folder: not
// empty, not "." or "..", free of "/", "\", ":" and bytes below 0x20, not
// ending in a dot or a blank, and not a Windows device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, in any case, with or without an extension).
// Lists holding any other name are invalid on every build, so no path built
// from them can leave the folder it is meant for or open a device.
bool IsSafeEntryName(const SString& name);

class SPackEntry {
 public:
  SPackEntry() = default;
  SPackEntry(const SPackEntry&) = default;
  SPackEntry& operator=(const SPackEntry&) = default;
  virtual ~SPackEntry() = default;

  // Files call VisitFile; folders call EnterFolder, Accept on each child in
  // name order and LeaveFolder, stopping at the first false. False when any
  // call returned false or `visitor` is null.
  virtual bool Accept(SPackVisitor* visitor) = 0;

  // The entry names[0]/names[1]/... when this entry stands at names[index].
  // The root's own name is compared only for a one-name path. Null when
  // there is no such entry.
  virtual SPackEntry* FindByPath(const SPackPath& names, int index);

  virtual bool IsFolder() const { return false; }

  // Reads the binary record of a pack list archive of `formatVersion`.
  // `depth` is the nesting level of this entry (the root is 0).
  virtual bool ReadBinary(SStream* stream, uint32_t formatVersion, int depth);
  // Writes the binary record (the inverse of ReadBinary).
  virtual void WriteBinary(SStream* stream, uint32_t formatVersion) const;

  // 1 for a file; 1 plus the children's counts for a folder.
  virtual int CountEntries() const = 0;

  // Writes the entry's text lines at `depth` TABs.
  virtual void WriteText(SStream* stream, int depth, bool brief) const = 0;

  // Fills the entry from the attributes of its element; false when the
  // element must be rejected (and with it the whole list).
  virtual bool ParseAttributes(const SAttributeTable& table, bool brief);

  // A copy without children (folders) or a full copy (files).
  virtual std::unique_ptr<SPackEntry> CloneShallow() const = 0;

  // Whether the entry is placed on this system: false when Windows is not
  // enabled, otherwise the Windows condition evaluated against
  // `systemVersion` (major in the high byte).
  bool AppliesToThisWindows(uint16_t systemVersion) const;
  // The same against the running system's version word (OsVersionWord).
  bool AppliesToThisWindows() const;

  SString name;
  PlatformCondition mac;
  PlatformCondition win;
  uint8_t locked = 0;
  uint8_t hidden = 0;
  SDateTime cdate = 0;
  SDateTime mdate = 0;
  uint8_t destination = kDestNotSet;
  uint16_t permissions = 0;

 protected:
  // The shared parts of the text and binary forms.
  bool ReadBinaryCommon(SStream* stream, uint32_t formatVersion);
  void WriteBinaryCommon(SStream* stream, uint32_t formatVersion) const;
  void AppendCommonAttributes(std::string* line, bool brief) const;
};

class SPackFile : public SPackEntry {
 public:
  SPackFile() = default;
  SPackFile(const SPackFile&) = default;
  SPackFile& operator=(const SPackFile&) = default;

  bool Accept(SPackVisitor* visitor) override;
  bool ReadBinary(SStream* stream, uint32_t formatVersion, int depth) override;
  void WriteBinary(SStream* stream, uint32_t formatVersion) const override;
  int CountEntries() const override { return 1; }
  void WriteText(SStream* stream, int depth, bool brief) const override;
  bool ParseAttributes(const SAttributeTable& table, bool brief) override;
  std::unique_ptr<SPackEntry> CloneShallow() const override;

  int32_t datalen = 0;
  uint32_t datachk = 0;
  int32_t rsrclen = 0;
  uint32_t rsrcchk = 0;
  uint32_t type = 0x3F3F3F3F;     // "????"
  uint32_t creator = 0x3F3F3F3F;  // "????"
  int32_t locx = 0;
  int32_t locy = 0;
  uint16_t flags = 0;
  int16_t script = 0;
  int32_t datapos = 0;
  int32_t cdatalen = 0;
  int32_t crsrclen = 0;
  uint32_t exist = kExistAny;
  uint8_t linkKind = kLinkNone;
  SString linkTarget;
  SString linkIconFile;
  int32_t linkIconIndex = 0;
  uint8_t launch = 0;
};

// Orders names as the C runtime's case-insensitive compare does: ASCII
// letters folded to lower case, bytes compared unsigned.
struct SNoCaseLess {
  bool operator()(const SString& a, const SString& b) const {
    return CompareNoCase(a.c_str(), b.c_str()) < 0;
  }
};

class SPackFolder : public SPackEntry {
 public:
  using Children = std::map<SString, std::unique_ptr<SPackEntry>, SNoCaseLess>;

  SPackFolder() = default;
  ~SPackFolder() override;
  // Copies the folder's own fields, not its children.
  SPackFolder(const SPackFolder& other);
  SPackFolder& operator=(const SPackFolder&) = delete;

  bool Accept(SPackVisitor* visitor) override;
  SPackEntry* FindByPath(const SPackPath& names, int index) override;
  bool IsFolder() const override { return true; }
  bool ReadBinary(SStream* stream, uint32_t formatVersion, int depth) override;
  void WriteBinary(SStream* stream, uint32_t formatVersion) const override;
  int CountEntries() const override;
  void WriteText(SStream* stream, int depth, bool brief) const override;
  bool ParseAttributes(const SAttributeTable& table, bool brief) override;
  std::unique_ptr<SPackEntry> CloneShallow() const override;

  // Inserts `entry` under its name. When a child of that name (compared
  // case-insensitively) exists, inserts nothing, leaves `entry` with the
  // caller and returns false.
  bool AddChild(std::unique_ptr<SPackEntry>&& entry);

  // Adds a copy of `file`, or overwrites the child file of that name when it
  // is older (by mdate). False, and no change, when that name is a folder.
  bool AddNewerFile(const SPackFile& file);

  // The child named `childName` (case-insensitive), or null.
  SPackEntry* FindChild(const SString& childName) const;

  const Children& children() const { return m_children; }
  int ChildCount() const { return static_cast<int>(m_children.size()); }

  // Copies the folder's own fields (common and Finder window fields) from
  // `other`, optionally without the name.
  void CopyFolderFields(const SPackFolder& other, bool withName);

  int32_t wl = 0;
  int32_t wt = 0;
  int32_t wr = 0;
  int32_t wb = 0;
  uint16_t flags = 0;
  int32_t locx = 0;
  int32_t locy = 0;
  int16_t view = 0;

 private:
  Children m_children;
};

#endif  // ORVA_PACKLIST_PACK_ENTRY_H_
