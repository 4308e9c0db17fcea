#include "packlist/pack_list_reader.h"

#include <string>
#include <utility>
#include <vector>

#include "framework/stream.h"
#include "framework/text_encoding.h"
#include "packlist/pack_list_syntax.h"

namespace {

// Reads one platform term ("mac", "win>=0400", ...) into its condition.
// False, and no change, when the term does not read.
bool ReadPlatformTerm(std::string_view text, PlatformCondition* mac, PlatformCondition* win) {
  SString term = SString::FromView(text);
  term.Trim();
  PlatformCondition* target = nullptr;
  if (term.StartsWith("mac")) {
    target = mac;
  } else if (term.StartsWith("win")) {
    target = win;
  } else {
    return false;
  }
  PlatformCondition condition;
  condition.enabled = 1;
  if (term.GetLength() > 3) {
    int rest = 4;
    char c = term[3];
    char next = term.GetLength() > 4 ? term[4] : 0;
    if (c == '!' && next == '=') {
      condition.op = kOpNotEqual;
      rest = 5;
    } else if (c == '<') {
      condition.op = next == '=' ? kOpLessEqual : kOpLess;
      if (next == '=') rest = 5;
    } else if (c == '=') {
      condition.op = kOpEqual;
    } else if (c == '>') {
      condition.op = next == '=' ? kOpGreaterEqual : kOpGreater;
      if (next == '=') rest = 5;
    } else {
      return false;
    }
    if (!term.Mid(rest).HexToUShort(&condition.version)) return false;
  }
  *target = condition;
  return true;
}

bool EqualsNoCase(std::string_view text, const char* lower) {
  size_t i = 0;
  for (; i < text.size() && lower[i] != 0; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return i == text.size() && lower[i] == 0;
}

// A fileset code is the stem of file names the installer writes, so it
// must not name another folder. Empty codes are allowed.
bool IsSafeCode(const SString& code) { return code.IsEmpty() || IsSafeEntryName(code); }

}  // namespace

PackListElementCode PackListElementCodeOf(std::string_view name) {
  static const char* const kNames[] = {"fileset", "/fileset", "folder", "/folder", "file"};
  for (int i = 0; i < 5; ++i) {
    if (EqualsNoCase(name, kNames[i])) return static_cast<PackListElementCode>(i);
  }
  return kElementOther;
}

// ---------------------------------------------------------------------------
// Attributes of each entry kind

bool SPackEntry::ParseAttributes(const SAttributeTable& table, bool /*brief*/) {
  mac = PlatformCondition();
  win = PlatformCondition();
  locked = 0;
  hidden = 0;
  destination = kDestApplication;
  permissions = 0;

  if (!table.Get("name", &name) || !IsSafeEntryName(name)) return false;

  bool present = false;
  std::string_view platform = table.View("platform", &present);
  if (present) {
    mac.enabled = 0;
    win.enabled = 0;
    size_t comma = platform.find(',');
    ReadPlatformTerm(platform.substr(0, comma), &mac, &win);
    if (comma != std::string_view::npos && comma + 1 < platform.size()) {
      ReadPlatformTerm(platform.substr(comma + 1), &mac, &win);
    }
  }

  if (table.Has("locked")) locked = 1;
  if (table.Has("hidden")) hidden = 1;

  // Later destinations in this list override earlier ones.
  static const struct {
    const char* attribute;
    uint8_t value;
  } kDestinations[] = {
      {"dest_sys", kDestSharedLibrary},    {"dest_shlib", kDestSharedLibrary},
      {"dest_upref", kDestUserPreferences}, {"dest_appsup", kDestApplicationSupport},
      {"dest_sb", kDestSandbox},            {"dest_none", kDestNone},
  };
  for (const auto& d : kDestinations) {
    if (table.Has(d.attribute)) destination = d.value;
  }

  std::string_view perm = table.View("permissions", &present);
  if (present) {
    uint32_t value = 0;
    ParseUInt(perm, &value);
    permissions = static_cast<uint16_t>(value);
  }
  return true;
}

bool SPackFile::ParseAttributes(const SAttributeTable& table, bool brief) {
  if (!SPackEntry::ParseAttributes(table, brief)) return false;

  std::string_view existText = table.View("exist");
  if (EqualsNoCase(existText, "must")) {
    exist = kExistMust;
  } else if (EqualsNoCase(existText, "must_not")) {
    exist = kExistMustNot;
  } else {
    exist = kExistAny;
  }

  if (table.Get("link", &linkTarget)) {
    SString icon;
    if (table.Get("link_icon", &icon)) {
      int comma = icon.Find(',');
      if (comma < 0) {
        linkIconFile = icon;
        icon.Empty();
      } else {
        linkIconFile = icon.Left(comma);
        icon = icon.Mid(comma + 1);
      }
      int32_t index = 0;
      icon.ToInt(&index);
      linkIconIndex = index;
      linkKind = kLinkExplicit;
    } else {
      linkKind = kLinkDefault;
    }
  }

  if (table.Has("launch")) launch = 1;

  // The dates, and in the full form the archive position, stored length and
  // checksum, then the length are required in this order: the first missing
  // or unreadable one rejects the file, unless type and creator are there
  // (below), which is how a file written with datalen 0 still reads.
  bool r = table.GetUInt("cdate", &cdate) && table.GetUInt("mdate", &mdate);
  if (r && !brief) {
    r = table.GetInt("datapos", &datapos) && table.GetInt("cdatalen", &cdatalen) &&
        table.GetUInt("datachk", &datachk);
  }
  if (r) r = table.GetInt("datalen", &datalen);

  bool o = true;
  rsrclen = 0;
  crsrclen = 0;
  rsrcchk = 0;
  if (table.Has("rsrclen")) o = table.GetInt("rsrclen", &rsrclen);
  if (table.Has("crsrclen")) o = table.GetInt("crsrclen", &crsrclen);
  if (table.Has("rsrcchk")) o = table.GetUInt("rsrcchk", &rsrcchk);

  if (o) o = table.Has("type") && table.GetUInt("type", &type);
  if (o && table.Has("creator")) r = table.GetUInt("creator", &creator);

  if (!brief && o) {
    int32_t value = 0;
    if (table.GetInt16("locy", &value)) {
      locy = value;
      if (table.GetInt16("locx", &value)) {
        locx = value;
        if (table.GetInt16("script", &value)) {
          script = static_cast<int16_t>(value);
          uint32_t f = 0;
          if (table.GetUInt("flags", &f)) flags = static_cast<uint16_t>(f);
        }
      }
    }
  }
  return r;
}

bool SPackFolder::ParseAttributes(const SAttributeTable& table, bool brief) {
  if (!SPackEntry::ParseAttributes(table, brief)) return false;
  // Folder dates are written in both forms; reading them back keeps a
  // written list and its tree the same. They are optional.
  table.GetUInt("cdate", &cdate);
  table.GetUInt("mdate", &mdate);
  if (brief) return true;
  // Each in turn; the first missing or unreadable one ends the reading.
  int32_t* const fields[] = {&wl, &wt, &wr, &wb, &locy, &locx};
  static const char* const kNames[] = {"wl", "wt", "wr", "wb", "locy", "locx"};
  for (int i = 0; i < 6; ++i) {
    if (!table.GetInt16(kNames[i], fields[i])) return true;
  }
  uint32_t f = 0;
  if (table.GetUInt("flags", &f)) flags = static_cast<uint16_t>(f);
  return true;
}

// ---------------------------------------------------------------------------
// The scan

namespace {

// A folder being read. Folders that could not be attached (duplicates, a
// second top-level folder) are owned here so that their content can be read
// and dropped with them.
struct OpenFolder {
  SPackFolder* folder;
  std::unique_ptr<SPackEntry> unattached;
};

}  // namespace

std::unique_ptr<SFileSet> ReadPackList(const char* text, const char** endOut,
                                       SString* filesrcOut, bool brief) {
  if (filesrcOut != nullptr) filesrcOut->Empty();
  if (text == nullptr) return nullptr;

  std::unique_ptr<SFileSet> fileSet;
  bool inside = false;
  bool ok = true;
  std::vector<OpenFolder> open;
  SAttributeTable table;
  SPackListElement element;

  for (const char* p = text; ok && NextPackListElement(p, &element); p = element.end) {
    if (!inside && fileSet != nullptr) break;
    PackListElementCode code = PackListElementCodeOf(element.name);
    if (code == kElementOther) continue;
    table.Parse(element.attributes, element.attributesEnd);

    switch (code) {
      case kElementFileSet: {
        if (inside || fileSet != nullptr) {
          ok = false;
          break;
        }
        inside = true;
        if (filesrcOut != nullptr) table.Get("filesrc", filesrcOut);
        fileSet = std::make_unique<SFileSet>();
        table.Get("name", &fileSet->name);
        table.Get("code", &fileSet->code);
        bool present = false;
        std::string_view version = table.View("version", &present);
        if (present) fileSet->version = VersionFromText(std::string(version).c_str());
        fileSet->uninstall = 1;
        ok = IsSafeCode(fileSet->code);
        break;
      }
      case kElementFileSetEnd:
        inside = false;
        if (endOut != nullptr) *endOut = element.end;
        break;
      case kElementFolder: {
        if (fileSet == nullptr) break;
        if (static_cast<int>(open.size()) >= kMaxPackDepth) {
          ok = false;
          break;
        }
        auto made = std::make_unique<SPackFolder>();
        SPackFolder* raw = made.get();
        std::unique_ptr<SPackEntry> folder = std::move(made);
        ok = folder->ParseAttributes(table, brief);
        if (!ok) break;
        if (fileSet->root() == nullptr) {
          fileSet->SetRoot(std::move(folder));
        } else if (!open.empty()) {
          open.back().folder->AddChild(std::move(folder));
        }
        // `folder` still owns the folder when it was not attached; its
        // content is then read into it and dropped with it.
        open.push_back(OpenFolder{raw, std::move(folder)});
        break;
      }
      case kElementFolderEnd:
        if (!open.empty()) open.pop_back();
        break;
      case kElementFile: {
        if (fileSet == nullptr) break;
        std::unique_ptr<SPackEntry> file = std::make_unique<SPackFile>();
        ok = file->ParseAttributes(table, brief);
        if (!ok) break;
        if (fileSet->root() == nullptr) {
          fileSet->SetRoot(std::move(file));
        } else if (!open.empty()) {
          open.back().folder->AddChild(std::move(file));  // a duplicate is dropped
        }
        break;
      }
      case kElementOther:
        break;
    }
  }
  if (!ok) return nullptr;
  return fileSet;
}

std::unique_ptr<SFileSet> ReadPackListFile(const SFileSpec& file, SString* filesrcOut, bool brief) {
  if (filesrcOut != nullptr) filesrcOut->Empty();
  if (!file.IsValid() || !file.Exists() || file.IsFolder()) return nullptr;
  return ReadPackListFile(file.GetPath(), filesrcOut, brief);
}

std::unique_ptr<SFileSet> ReadPackListFile(const SString& path, SString* filesrcOut, bool brief) {
  if (filesrcOut != nullptr) filesrcOut->Empty();
  std::string text;
  if (!ReadFileToString(path, &text)) return nullptr;
  // Names are UTF-8 once read, whatever the file declares (DecodeListText).
  std::string decoded;
  if (!DecodeListText(text, &decoded)) return nullptr;
  return ReadPackList(decoded.c_str(), nullptr, filesrcOut, brief);
}
