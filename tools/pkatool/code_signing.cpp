/*
 * Signs Windows programs with osslsigncode and copies a folder tree so that its programs come out
 * signed. CopyFolder recurses depth first. It refuses links and any nesting at kMaxPackDepth, and
 * leaves out the item `skip`. Files named as programs go through SignProgram and other files are
 * copied as they are. Each folder gets its source's times and attributes only after its contents
 * are in. SignProgram builds an osslsigncode command line whose signing time is the program's
 * modification date, runs it, and deletes the output file on any failure.
 */
#include "tools/pkatool/code_signing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/date_time.h"
#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "packlist/pack_entry.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/program_runner.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// The lambda lowercases only the character taken from `text`, so `ending` must be given in lower
// case: ".exe" matches "SETUP.EXE", but ".EXE" matches nothing with a capital letter.
bool EndsWithNoCase(const std::string& text, const char* ending) {
  const std::string tail = ending;
  if (text.size() < tail.size()) return false;
  // The comparison starts at the last tail.size() characters of `text`; the size check above keeps
  // that start inside the string.
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

SString Joined(const SString& folder, const SString& name) {
  SString path = folder;
  // A separator is added only when `folder` is non-empty and does not already end in one, so an
  // empty folder gives `name` alone.
  if (!path.IsEmpty() && !IsPathSeparator(path[path.GetLength() - 1])) path += kPathSeparator;
  return path + name;
}

bool CopyFolder(const SCodeSigning& signing, const SString& folder, const SString& copy,
                const SString& skip, int depth, std::ostream& err) {
  // This is the same depth bound that PackFolder applies in folder_packer.cpp, and it stops a loop
  // of nested folders from recursing without end.
  if (depth >= kMaxPackDepth) {
    Say(err, kStrFolderLink, folder);
    return false;
  }
  SFileSpec source(folder);
  std::vector<SString> names;
  if (!source.ListChildren(&names)) {
    Say(err, kStrCannotRead, folder);
    return false;
  }
  // The copy is created before any of its children, so the recursive calls and CopyTo have a
  // parent folder to write into.
  if (!SFileSpec(copy).CreateFolder()) {
    Say(err, kStrCannotWrite, copy);
    return false;
  }
  auto& calls = file_system::SystemCalls();
  for (const SString& name : names) {
    const SString from = Joined(folder, name);
    const SString to = Joined(copy, name);
    const SFileSpec item(from);
    // The folder that receives the copies may lie inside `folder`, and without this check it would
    // be copied into itself as it grows.
    if (item.Exists() && SFileSpec(skip).Exists() && item.Equals(SFileSpec(skip))) continue;
    // What a link points at may lie anywhere; packing refuses it, and a
    // copy must not hide it by copying what it points at.
    if (item.IsLink()) {
      Say(err, kStrPackLink, LinkPathForMessage(item.GetPath()));
      return false;
    }
    // Folders are tested before program names, so a folder named "x.exe" is recursed into and not
    // signed.
    if (item.IsFolder()) {
      if (!CopyFolder(signing, from, to, skip, depth + 1, err)) return false;
    } else if (IsSignedProgramName(name)) {
      if (!SignProgram(signing, from, to, err)) return false;
    } else {
      SFileSpec parent(copy);
      // CopyTo is given the parent folder, not the target path, so the copy keeps the item's own
      // name.
      if (!item.CopyTo(parent)) {
        Say(err, kStrCannotWrite, to);
        return false;
      }
    }
  }
  // Last, as adding the items changed it: the folder's own date is packed.
  if (!calls.copyTimesAndAttributes(folder.c_str(), copy.c_str())) {
    Say(err, kStrCannotWrite, copy);
    return false;
  }
  return true;
}

}  // namespace

bool IsSignedProgramName(const SString& name) {
  const std::string text = name.c_str();
  return EndsWithNoCase(text, ".exe") || EndsWithNoCase(text, ".dll");
}

bool SignProgram(const SCodeSigning& signing, const SString& program, const SString& signedPath,
                 std::ostream& err) {
  // The signing time is the program's modification date: the same program
  // signs to the same bytes.
  int64_t signingTime = 0;
  // A date that cannot be converted, or one before 1970, gives 0, so "-time" never receives a
  // negative number.
  if (!DateTimeToUnixTime(SFileSpec(program).GetModificationDate(), &signingTime) || signingTime < 0) {
    signingTime = 0;
  }
  // Every path is an absolute one after its option, so none can be taken
  // for an option of osslsigncode's.
  std::vector<std::string> argv = {"osslsigncode", "sign",
                                   "-certs",       signing.certificate.c_str(),
                                   "-key",         signing.key.c_str(),
                                   "-h",           "sha256",
                                   "-time",        std::to_string(signingTime)};
  // The "-ts" option is added only when a URL is given, and it goes before the "-in" and "-out"
  // paths that end the line.
  if (!signing.timestampUrl.empty()) {
    argv.push_back("-ts");
    argv.push_back(signing.timestampUrl);
  }
  argv.insert(argv.end(), {"-in", program.c_str(), "-out", signedPath.c_str()});
  std::string errorText, reason;
  // A negative status means the program could not be run, and `reason` says why; a positive status
  // is its exit code, reported with its error output.
  const int status = RunProgramToEnd(argv, &errorText, &reason);
  auto& calls = file_system::SystemCalls();
  if (status != 0) {
    // This removes any partial output left by osslsigncode, so that nothing stays beside
    // `signedPath` on failure.
    calls.deleteFile(signedPath.c_str());
    if (status < 0) {
      Say(err, kStrPkatoolCodesignUnavailable, SString(reason.c_str()));
    } else {
      Say(err, kStrPkatoolCodesignFailed, program, SString(std::to_string(status).c_str()));
      err << errorText;
    }
    return false;
  }
  // The signed file takes the source's modification date, so signing the signed copy again would
  // use the same signing time.
  if (!calls.copyTimesAndAttributes(program.c_str(), signedPath.c_str())) {
    calls.deleteFile(signedPath.c_str());
    Say(err, kStrCannotWrite, signedPath);
    return false;
  }
  return true;
}

bool CopyFolderSigningPrograms(const SCodeSigning& signing, const SString& folder,
                               const SString& copy, const SString& skip, std::ostream& err) {
  // The walk starts at depth 0 for the top folder.
  return CopyFolder(signing, folder, copy, skip, 0, err);
}

}  // namespace pkatool
