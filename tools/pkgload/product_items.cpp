#include "tools/pkgload/product_items.h"

#include <cctype>
#include <memory>

#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"

namespace pkgload {
namespace {

// Whether a "<fileset" element (any case) starts anywhere in `text`: after
// the last fileset read, one means a fileset the reader refused.
bool HoldsFileSetElement(const char* text) {
  static constexpr char kElement[] = "<fileset";
  for (; *text != '\0'; ++text) {
    size_t i = 0;
    while (kElement[i] != '\0' && std::tolower(static_cast<unsigned char>(text[i])) == kElement[i]) {
      ++i;
    }
    if (kElement[i] == '\0') return true;
  }
  return false;
}

// Appends an item per file of one fileset, keyed as the server keys
// records: "/" and the escaped name of each folder from the root down,
// then "/" and the file's escaped name.
class SItemCollector : public SPackVisitor {
 public:
  SItemCollector(const std::string& archive, std::vector<SLoadItem>* items)
      : m_archive(archive), m_items(items) {}

  bool EnterFolder(SPackFolder* folder) override {
    m_prefixLengths.push_back(m_prefix.size());
    m_prefix += '/';
    AppendEscapedName(&m_prefix, folder->name.c_str(), folder->name.GetLength());
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    m_prefix.resize(m_prefixLengths.back());
    m_prefixLengths.pop_back();
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    SLoadItem item;
    item.archive = m_archive;
    item.key = m_prefix + '/';
    AppendEscapedName(&item.key, file->name.c_str(), file->name.GetLength());
    item.record = RecordLayoutOf(*file);
    m_items->push_back(std::move(item));
    return true;
  }

 private:
  std::string m_archive;
  std::vector<SLoadItem>* m_items;
  std::string m_prefix;
  std::vector<size_t> m_prefixLengths;
};

}  // namespace

bool CollectProductItems(const std::string& listText, std::vector<SLoadItem>* items,
                         int* filesets, std::string* error) {
  *filesets = 0;
  const char* at = listText.c_str();
  for (;;) {
    const char* end = nullptr;
    SString source;
    std::unique_ptr<SFileSet> fileset = ReadPackList(at, &end, &source, false);
    if (!fileset) {
      if (HoldsFileSetElement(at)) {
        *error = "fileset " + std::to_string(*filesets + 1) + " cannot be read";
        return false;
      }
      break;
    }
    const int anchor = source.Find('#');
    if (anchor < 0 || anchor + 1 >= source.GetLength()) {
      *error = "fileset " + std::to_string(*filesets + 1) + " names no archive in its filesrc";
      return false;
    }
    const SString archive = source.Mid(anchor + 1);
    SItemCollector collector(archive.c_str(), items);
    fileset->Accept(&collector);
    ++*filesets;
    // A fileset that never closed ends the list.
    if (end == nullptr) break;
    at = end;
  }
  if (*filesets == 0) {
    *error = "the list holds no readable fileset";
    return false;
  }
  return true;
}

}  // namespace pkgload
