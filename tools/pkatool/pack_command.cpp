// pkatool pack: a folder becomes an archive.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/stream.h"
#include "install/archive_builder.h"
#include "packlist/binary_fileset.h"
#include "packlist/file_set.h"
#include "packlist/version.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/creation_date.h"
#include "tools/pkatool/overlay.h"
#include "tools/pkatool/pkatool.h"
#include "string_ids.h"

namespace pkatool {
namespace {

class SFolderPacker {
 public:
  SFolderPacker(SArchiveBuilder* builder, const SString& skipPath, std::ostream& err)
      : m_builder(builder), m_skipPath(skipPath), m_err(err) {}

  // Reads the entry's names and dates from the disk.
  void TakeDiskFields(const SFileSpec& spec, SPackEntry* entry) {
    entry->mdate = spec.GetModificationDate();
    entry->cdate = DiskCreationDate(spec);
    // Where the system keeps no creation date, the modification date is the
    // best stand-in: the installer sets both on the files it places.
    if (entry->cdate == 0) entry->cdate = entry->mdate;
  }

  // Adds the contents of the folder `spec` to `folder`, in name order, each
  // file's record going into the archive as it is met.
  bool PackFolder(const SFileSpec& spec, SPackFolder* folder, int depth) {
    if (depth >= kMaxPackDepth) {
      Say(m_err, kStrFolderLink, spec.GetPath());
      return false;
    }
    std::vector<SString> names;
    if (!spec.ListChildren(&names)) {
      Say(m_err, kStrCannotRead, spec.GetPath());
      return false;
    }
    std::sort(names.begin(), names.end(), SNoCaseLess());
    for (const SString& name : names) {
      SFileSpec child = spec;
      if (!child.Child(name.c_str()) || !child.Exists()) {
        Say(m_err, kStrCannotRead, spec.GetPath() + name);
        return false;
      }
      if (child.GetPath() == m_skipPath) continue;  // the archive being written
      if (!IsSafeEntryName(name)) {
        Say(m_err, kStrUnsafeName, spec.GetPath() + name);
        return false;
      }
      if (folder->FindChild(name) != nullptr) {
        Say(m_err, kStrNameCaseClash, child.GetPath());
        return false;
      }
      std::unique_ptr<SPackEntry> entry;
      if (child.IsFolder()) {
        auto sub = std::make_unique<SPackFolder>();
        sub->name = name;
        TakeDiskFields(child, sub.get());
        if (!PackFolder(child, sub.get(), depth + 1)) return false;
        entry = std::move(sub);
      } else {
        auto file = std::make_unique<SPackFile>();
        file->name = name;
        TakeDiskFields(child, file.get());
        file->locked = child.IsLocked() ? 1 : 0;
        file->hidden = child.IsHidden() ? 1 : 0;
        SFileStream data;
        if (!data.Open(child.GetPath(), SFileStream::kRead)) {
          Say(m_err, kStrCannotRead, child.GetPath());
          return false;
        }
        if (!m_builder->AddFile(file.get(), &data)) {
          m_err << m_builder->result().error().c_str() << '\n';
          return false;
        }
        entry = std::move(file);
      }
      folder->AddChild(std::move(entry));
    }
    return true;
  }

 private:
  SArchiveBuilder* m_builder;
  SString m_skipPath;
  std::ostream& m_err;
};

}  // namespace

bool ParseVersionArgument(const std::string& text, uint32_t* version) {
  size_t i = text.find_first_not_of(" \t");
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
  if (args.Has("--overlay") && !ReadFileToString(args.Value("--overlay").c_str(), &overlay)) {
    Say(err, kStrBadOverlay, args.Value("--overlay").c_str());
    return kExitFailure;
  }

  const SString archivePath = args.Value("-o").c_str();
  SArchiveBuilder builder(formatVersion);
  if (!builder.Create(archivePath)) {
    err << builder.result().error().c_str() << '\n';
    return kExitFailure;
  }
  auto fail = [&]() {
    SFileSet empty;
    builder.Finish(empty);
    file_system::SystemCalls().deleteFile(archivePath);
    return kExitFailure;
  };

  auto root = std::make_unique<SPackFolder>();
  root->name = folder.GetName();
  root->destination = kDestApplication;
  if (!IsSafeEntryName(root->name)) {
    Say(err, kStrUnsafeName, folder.GetPath());
    return fail();
  }
  SFolderPacker packer(&builder, SFileSpec(archivePath).GetPath(), err);
  packer.TakeDiskFields(folder, root.get());
  if (!packer.PackFolder(folder, root.get(), 0)) return fail();
  set.SetRoot(std::move(root));

  SString badPath;
  if (!overlay.empty() && !ApplyOverlay(overlay.c_str(), &set, &badPath)) {
    Say(err, kStrOverlayNoEntry, badPath);
    return fail();
  }
  if (!builder.Finish(set)) {
    err << builder.result().error().c_str() << '\n';
    file_system::SystemCalls().deleteFile(archivePath);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace pkatool
