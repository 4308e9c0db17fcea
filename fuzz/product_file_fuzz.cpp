// Reads arbitrary bytes as a pkatool product file. The parser must never
// crash or allocate without bound, and a product file it takes must hold
// only what a release can use (valid codes, a version, at least one fileset
// with a folder), and written back as a product file it must read as the
// same product.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/pkatool/product_file.h"

namespace {

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

std::string Write(const pkatool::SProductFile& p) {
  std::string text = "code: " + p.code + "\nname: " + p.name + "\nversion: " + p.versionText + "\n";
  if (!p.installName.empty()) text += "install_name: " + p.installName + "\n";
  if (!p.installCode.empty()) text += "install_code: " + p.installCode + "\n";
  if (!p.publisher.empty()) text += "publisher: " + p.publisher + "\n";
  if (!p.pubkey.empty()) text += "pubkey: " + p.pubkey + "\n";
  for (const pkatool::SProductFileSet& set : p.filesets) {
    text += "fileset: " + set.code + " " + Quoted(set.folder) + " name=" + Quoted(set.name);
    if (set.optional) text += " optional";
    if (set.isDefault) text += " default";
    if (!set.group.empty()) text += " grp=" + Quoted(set.group);
    if (!set.overlay.empty()) text += " overlay=" + Quoted(set.overlay);
    text += "\n";
  }
  return text;
}

bool SameSet(const pkatool::SProductFileSet& a, const pkatool::SProductFileSet& b) {
  return a.code == b.code && a.name == b.name && a.folder == b.folder && a.overlay == b.overlay &&
         a.optional == b.optional && a.isDefault == b.isDefault && a.group == b.group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pkatool::SProductFile first;
  pkatool::SProductFileError error;
  if (!ParseProductFile(text, &first, &error)) {
    // The error names a line of the text (or the file as a whole).
    if (error.line < 0 || error.messageId == 0) abort();
    return 0;
  }
  if (!pkatool::IsReleaseCode(first.code) || first.name.empty() ||
      first.filesets.empty()) {
    abort();
  }
  for (const pkatool::SProductFileSet& set : first.filesets) {
    if (!pkatool::IsReleaseCode(set.code) || set.folder.empty() || set.name.empty() ||
        set.line <= 0) {
      abort();
    }
  }
  pkatool::SProductFile second;
  if (!ParseProductFile(Write(first), &second, &error)) abort();
  if (second.code != first.code || second.name != first.name ||
      second.version != first.version || second.versionText != first.versionText ||
      second.installName != first.installName || second.installCode != first.installCode ||
      second.publisher != first.publisher || second.pubkey != first.pubkey ||
      second.filesets.size() != first.filesets.size()) {
    abort();
  }
  for (size_t i = 0; i < first.filesets.size(); ++i) {
    if (!SameSet(first.filesets[i], second.filesets[i])) abort();
  }
  return 0;
}
