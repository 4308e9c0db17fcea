// pkatool list, verify and extract.
#include <memory>
#include <vector>

#include "framework/file_spec.h"
#include "framework/stream.h"
#include "install/file_unpacker.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_writer.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/pkatool.h"
#include "string_ids.h"

namespace pkatool {

bool OpenArchive(const std::string& path, SFileSet* set, SFileStream* stream, std::ostream& err) {
  if (!set->ReadArchiveFileSet(SString(path.c_str())) || set->root() == nullptr ||
      (stream != nullptr && !stream->Open(SString(path.c_str()), SFileStream::kRead))) {
    Say(err, kStrNotAnArchive, path.c_str());
    return false;
  }
  return true;
}

namespace {

// The entry's place in the fileset, root first, joined with "/".
class SPathVisitor : public SPackVisitor {
 protected:
  SString PathOf(const SString& leaf) const {
    SString path;
    for (const SString& name : m_names) path += name + "/";
    return path + leaf;
  }
  bool EnterFolder(SPackFolder* folder) override {
    m_names.push_back(folder->name);
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    m_names.pop_back();
    return true;
  }

 private:
  std::vector<SString> m_names;
};

class SVerifier : public SPathVisitor {
 public:
  SVerifier(SStream* archive, std::ostream& out) : m_archive(archive), m_out(out) {}

  bool VisitFile(SPackFile* file) override {
    ++m_checked;
    SFileUnpacker unpacker(std::unique_ptr<SByteSink>(), RecordLayoutOf(*file));
    if (!UnpackFromArchive(m_archive, *file, &unpacker)) {
      ++m_failed;
      Say(m_out, kStrVerifyFailed, PathOf(file->name));
    }
    return true;  // check every file
  }

  int checked() const { return m_checked; }
  int failed() const { return m_failed; }

 private:
  SStream* m_archive;
  std::ostream& m_out;
  int m_checked = 0;
  int m_failed = 0;
};

// Unpacks below the target folder. Nothing is ever written outside it: an
// item already standing at an entry's place is used only when it is a real
// folder (for a folder entry), never through a symbolic link or junction,
// and files are created new, never replacing what is there.
class SExtractor : public SPathVisitor {
 public:
  SExtractor(SStream* archive, const SFileSpec& target, std::ostream& err)
      : m_archive(archive), m_err(err) {
    m_folders.push_back(target);
  }

  bool EnterFolder(SPackFolder* folder) override {
    SFileSpec spec = m_folders.back();
    if (!spec.Child(folder->name.c_str())) {
      Say(m_err, kStrCannotCreateFolder, folder->name);
      return false;
    }
    // Checked before and after creating: a link standing there, or put
    // there meanwhile, would lead the files below it out of the target.
    const SString where = spec.GetPath();
    const bool made = !spec.IsLink() && (spec.Exists() || spec.CreateFolder()) && spec.Refresh();
    if (spec.IsLink()) {
      Say(m_err, kStrExtractThroughLink, where);
      return false;
    }
    if (!made || !spec.IsFolder()) {
      Say(m_err, kStrCannotCreateFolder, where);
      return false;
    }
    m_folders.push_back(spec);
    return SPathVisitor::EnterFolder(folder);
  }

  bool LeaveFolder(SPackFolder* folder) override {
    // After its contents, which change a folder's modification time.
    SFileSpec& spec = m_folders.back();
    const bool dated = spec.SetDates(folder->cdate, folder->mdate);
    if (!dated) Say(m_err, kStrCannotSetDates, spec.GetPath());
    m_folders.pop_back();
    return dated && SPathVisitor::LeaveFolder(folder);
  }

  bool VisitFile(SPackFile* file) override {
    SFileSpec spec = m_folders.back();
    if (!spec.Child(file->name.c_str())) {
      Say(m_err, kStrCannotUnpack, PathOf(file->name));
      return false;
    }
    if (spec.Exists()) {
      Say(m_err, kStrFileExists, spec.GetPath());
      return false;
    }
    SFileUnpacker unpacker(spec.GetPath(), RecordLayoutOf(*file));
    if (!UnpackFromArchive(m_archive, *file, &unpacker)) {
      if (unpacker.OutputTooLong()) {
        Say(m_err, kStrOutputTooLong, PathOf(file->name));
      } else {
        Say(m_err, kStrCannotUnpack, spec.GetPath());
      }
      return false;
    }
    if (!spec.Refresh() || !spec.SetDates(file->cdate, file->mdate)) {
      Say(m_err, kStrCannotSetDates, spec.GetPath());
      return false;
    }
    ++m_files;
    return true;
  }

 private:
  SStream* m_archive;
  std::ostream& m_err;
  std::vector<SFileSpec> m_folders;
  int m_files = 0;
};

}  // namespace

int RunList(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  const auto positionals = args.Positionals();
  SFileSet set;
  if (!OpenArchive(positionals[0], &set, nullptr, err)) return kExitFailure;
  SMemoryStream text;
  WriteFileSet(set, &text, SString(), args.Has("--brief"));
  out << text.Data();
  return kExitOk;
}

int RunVerify(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.Has("--pub")) return RunSignedVerify(args, out, err);
  const auto positionals = args.Positionals();
  SFileSet set;
  SFileStream archive;
  if (!OpenArchive(positionals[0], &set, &archive, err)) return kExitFailure;
  SVerifier verifier(&archive, out);
  set.Accept(&verifier);
  Say(out, kStrVerifySummary, SString::FromInt(verifier.checked()),
      SString::FromInt(verifier.failed()));
  return verifier.failed() == 0 ? kExitOk : kExitFailure;
}

int RunExtract(const ParsedArgs& args, std::ostream& /*out*/, std::ostream& err) {
  const auto positionals = args.Positionals();
  SFileSet set;
  SFileStream archive;
  if (!OpenArchive(positionals[0], &set, &archive, err)) return kExitFailure;
  // A relative target names a folder below the current one, which is
  // resolved first: a bare name has no folder of its own to be checked in.
  SFileSpec target(AbsoluteArgumentPath(positionals[1]));
  if (target.IsValid() && !target.Exists()) target.CreateFolder();
  if (!target.Refresh() || !target.IsFolder()) {
    Say(err, kStrCannotCreateFolder, positionals[1].c_str());
    return kExitFailure;
  }
  SExtractor extractor(&archive, target, err);
  return set.Accept(&extractor) ? kExitOk : kExitFailure;
}

}  // namespace pkatool
