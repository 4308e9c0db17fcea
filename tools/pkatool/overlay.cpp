/*
 * Walks the overlay's folder and file elements in order with a stack of open folder names. It
 * finds the entry each element names in the packed tree and copies onto it only the attributes
 * that element carries. The first unnamed or unmatched element stops the walk, and changes made by
 * earlier elements stay.
 */
#include "tools/pkatool/overlay.h"

#include <vector>

#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"

namespace pkatool {
namespace {

SString JoinPath(const SPackPath& names) {
  SString path;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) path += "/";
    path += names[i];
  }
  return path;
}

void ApplyCommon(const SAttributeTable& table, SPackEntry* entry) {
  // The reader's own rules give the platform, flags and destination.
  SPackFolder scratch;
  // The reader's parser fills a scratch entry, giving each attribute its usual meaning. Only
  // fields whose attribute is present are copied, so absent ones never reset the entry.
  scratch.SPackEntry::ParseAttributes(table, false);
  if (table.Has("platform")) {
    entry->mac = scratch.mac;
    entry->win = scratch.win;
  }
  // These only set the flag; an overlay cannot clear one.
  if (table.Has("locked")) entry->locked = 1;
  if (table.Has("hidden")) entry->hidden = 1;
  for (const char* flag : {"dest_sys", "dest_shlib", "dest_upref", "dest_appsup", "dest_sb", "dest_none"}) {
    if (table.Has(flag)) entry->destination = scratch.destination;
  }
  if (table.Has("permissions")) entry->permissions = scratch.permissions;
}

void ApplyFile(const SAttributeTable& table, SPackFile* file) {
  if (table.Has("exist")) {
    const SString exist = table.Value("exist");
    // Case is ignored, and any other value gives kExistAny.
    file->exist = exist.CompareNoCase("must") == 0       ? kExistMust
                  : exist.CompareNoCase("must_not") == 0 ? kExistMustNot
                                                         : kExistAny;
  }
  if (table.Has("link")) {
    file->linkTarget = table.Value("link");
    // A link resets the icon, so a link without link_icon drops an earlier one; link_icon without
    // link is ignored.
    file->linkKind = kLinkDefault;
    file->linkIconFile.Empty();
    file->linkIconIndex = 0;
    if (table.Has("link_icon")) {
      SString icon = table.Value("link_icon");
      const int comma = icon.Find(',');
      // "app.ico,2" gives the file "app.ico" and index 2; without a comma the index stays 0.
      int32_t index = 0;
      if (comma >= 0) {
        icon.Mid(comma + 1).ToInt(&index);
        icon = icon.Left(comma);
      }
      file->linkIconFile = icon;
      file->linkIconIndex = index;
      file->linkKind = kLinkExplicit;
    }
  }
  if (table.Has("launch")) file->launch = 1;
}

}  // namespace

bool ApplyOverlay(const char* text, SFileSet* set, SString* badPath) {
  SPackPath path;  // names of the open folder elements
  SPackListElement element;
  SAttributeTable table;
  for (const char* at = text; NextPackListElement(at, &element); at = element.end) {
    const PackListElementCode code = PackListElementCodeOf(element.name);
    if (code == kElementFolderEnd) {
      if (!path.empty()) path.pop_back();
      continue;
    }
    if (code != kElementFolder && code != kElementFile) continue;
    table.Parse(element.attributes, element.attributesEnd);
    SString name;
    if (!table.Get("name", &name)) {
      *badPath = JoinPath(path);
      return false;
    }
    SPackPath where = path;
    where.push_back(name);
    if (code == kElementFolder) path.push_back(name);
    // The outermost folder element is the root, whatever its name.
    SPackEntry* entry = where.size() == 1 && code == kElementFolder ? set->root()
                                                                     : set->FindByPath(where);
    if (entry == nullptr || entry->IsFolder() != (code == kElementFolder)) {
      *badPath = JoinPath(where);
      return false;
    }
    ApplyCommon(table, entry);
    if (code == kElementFile) ApplyFile(table, static_cast<SPackFile*>(entry));
  }
  return true;
}

}  // namespace pkatool
