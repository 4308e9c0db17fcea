/*
 * Holds the name rules for metadata requests. MetadataRequestName only splits the prefix off, and
 * IsMetadataName decides which names may be opened.
 */
#include "tools/pkgserver/metadata_file.h"

#include "tools/repository_format/text_rules.h"

namespace pkgserver {
namespace {

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

bool IsMetadataName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.front() == '_' || name.front() == '-') {
    return false;
  }
  for (char c : name) {
    if (!IsNameByte(c)) return false;
  }
  // Refuses ".." anywhere, as in "a..b", even inside a name that passed every byte test.
  return name.find("..") == std::string_view::npos;
}

bool MetadataRequestName(std::string_view path, std::string_view* name) {
  const std::string_view prefix = kMetadataPrefix;
  if (path.substr(0, prefix.size()) != prefix) return false;
  *name = path.substr(prefix.size());
  return true;
}

std::string MetadataLogLine(std::string_view name, int status) {
  return "metadata=" + ForLog(name) + " -> " + std::to_string(status);
}

}  // namespace pkgserver
