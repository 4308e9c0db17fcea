// pkatool pack: a folder becomes an archive.
#include <cctype>
#include <string>

#include "framework/file_spec.h"
#include "framework/stream.h"
#include "framework/text_encoding.h"
#include "packlist/binary_fileset.h"
#include "packlist/file_set.h"
#include "packlist/version.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/folder_packer.h"
#include "tools/pkatool/pkatool.h"
#include "string_ids.h"

namespace pkatool {

bool ReadOverlayFile(const SString& path, std::string* text) {
  std::string bytes;
  // Reading fails when the bytes cannot be decoded, as with text marked UTF-8 by a byte order mark
  // that is not valid UTF-8; the overlay tests show unmarked text decoded as Windows-1252.
  return ReadFileToString(path, &bytes) && DecodeListText(bytes, text);
}

std::string DeclaredListText(std::string text) {
  // Plain ASCII is valid UTF-8, so it gets the mark too. Any other bytes are returned without it.
  if (IsValidUtf8(text)) text.insert(0, kUtf8ByteOrderMark);
  return text;
}

bool ParseVersionArgument(const std::string& text, uint32_t* version) {
  size_t i = text.find_first_not_of(" \t");
  // Only the first non-blank character is checked, and it must be a digit: " 1.0" passes, while
  // "", "v1" or "-1" fail. The rest is left to VersionFromText.
  if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  *version = VersionFromText(text.c_str());
  return true;
}

int RunPack(const ParsedArgs& args, std::ostream& /*out*/, std::ostream& err) {
  const auto positionals = args.Positionals();
  SFileSet set;
  set.code = args.Value("--code").c_str();
  set.name = args.Value("--name").c_str();
  set.uninstall = args.Has("--no-uninstall") ? 0 : 1;
  if (!ParseVersionArgument(args.Value("--version"), &set.version)) {
    Say(err, kStrBadVersion, args.Value("--version").c_str());
    return kExitUsage;
  }
  // Without --format, form 3 is written. Any text other than "1", "2" or "3" leaves formatVersion
  // at 0 and is a usage error.
  const std::string format = args.Value("--format", "3");
  uint32_t formatVersion = 0;
  if (format == "1") formatVersion = kArchiveVersion1;
  if (format == "2") formatVersion = kArchiveVersion2;
  if (format == "3") formatVersion = kArchiveVersion3;
  if (formatVersion == 0) {
    Say(err, kStrBadFormat, format.c_str());
    return kExitUsage;
  }

  SFileSpec folder(SString(positionals[0].c_str()));
  if (!folder.Exists() || !folder.IsFolder()) {
    Say(err, kStrNoSuchFolder, positionals[0].c_str());
    return kExitFailure;
  }
  std::string overlay;
  // The overlay is read and decoded before PackFolderIntoArchive is called, so a bad overlay fails
  // before packing starts.
  if (args.Has("--overlay") && !ReadOverlayFile(args.Value("--overlay").c_str(), &overlay)) {
    Say(err, kStrBadOverlay, args.Value("--overlay").c_str());
    return kExitFailure;
  }

  SPackJob job;
  job.folder = folder.GetPath();
  job.archivePath = args.Value("-o").c_str();
  job.code = set.code;
  job.name = set.name;
  job.version = set.version;
  job.uninstall = set.uninstall != 0;
  job.overlay = overlay;
  job.formatVersion = formatVersion;
  if (!PackFolderIntoArchive(job, err)) return kExitFailure;
  return kExitOk;
}

}  // namespace pkatool
