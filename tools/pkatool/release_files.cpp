/*
 * Writes release files so that a reader of the final name sees either the old file or the whole
 * new one: each writer puts its bytes in a sibling "<name>.new" and only then calls
 * replaceWithNewFile to move it over the target. ReplaceFile writes a string, ReplaceWithCopy
 * streams another file in 64 KiB chunks, and ReplaceFileUnlessSame skips the write when the target
 * already holds the bytes. SameContents compares two files without writing. On any failure the
 * ".new" file is deleted and the message is sent to err through Say, so callers only check the
 * bool.
 */
#include "tools/pkatool/release_files.h"

#include <cstring>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/stream.h"
#include "tools/pkatool/commands.h"
#include "string_ids.h"

namespace pkatool {

bool MakeFolder(const SString& path, std::ostream& err) {
  SFileSpec spec(path);
  // An existing folder counts as success and is left alone.
  if (spec.Exists() && spec.IsFolder()) return true;
  if (!spec.IsValid() || !spec.CreateFolder()) {
    Say(err, kStrCannotCreateFolder, path);
    return false;
  }
  return true;
}

bool ReplaceFile(const SString& path, const std::string& bytes, std::ostream& err) {
  const SString newPath = path + ".new";
  SFileStream stream;
  // The && chain stops at the first failing step, so the rename runs only after the whole write
  // and the close have succeeded; a short write never reaches `path`.
  const bool ok = stream.Open(newPath, SFileStream::kWrite) &&
                  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) &&
                  stream.Close() &&
                  file_system::SystemCalls().replaceWithNewFile(newPath.c_str(), path.c_str());
  if (!ok) {
    // This runs whichever step failed, so no ".new" file is left behind; its own result is not
    // checked.
    file_system::SystemCalls().deleteFile(newPath.c_str());
    Say(err, kStrCannotWrite, path);
  }
  return ok;
}

bool ReplaceWithCopy(const SString& from, const SString& to, std::ostream& err) {
  const SString newPath = to + ".new";
  SFileStream in, out;
  bool ok = in.Open(from, SFileStream::kRead) && out.Open(newPath, SFileStream::kWrite);
  std::vector<char> buffer(65536);
  // ReadSome gives 0 at end of file and a negative count on error, so end of file keeps ok true
  // and a read error makes it false.
  while (ok) {
    const int64_t n = in.ReadSome(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = out.Write(buffer.data(), n);
  }
  // The source's times and attributes go onto the ".new" file before the rename, so the file at
  // `to` keeps the dates of `from`.
  ok = ok && out.Close() &&
       file_system::SystemCalls().copyTimesAndAttributes(from.c_str(), newPath.c_str()) &&
       file_system::SystemCalls().replaceWithNewFile(newPath.c_str(), to.c_str());
  if (!ok) {
    // Closed again here because a failed read or write leaves `out` open, and it must be closed
    // before the file is deleted.
    out.Close();
    file_system::SystemCalls().deleteFile(newPath.c_str());
    Say(err, kStrCannotWrite, to);
  }
  return ok;
}

bool SameContents(const SString& a, const SString& b) {
  SFileStream sa, sb;
  if (!sa.Open(a, SFileStream::kRead) || !sb.Open(b, SFileStream::kRead)) return false;
  // Files of different lengths differ, so no bytes need to be read.
  if (sa.Length() != sb.Length()) return false;
  std::vector<char> ba(65536), bb(65536);
  while (true) {
    const int64_t na = sa.ReadSome(ba.data(), static_cast<int64_t>(ba.size()));
    if (na < 0) return false;
    if (na == 0) return true;
    // Both lengths are equal, so `b` must have the same `na` bytes that `a` just gave.
    if (!sb.Read(bb.data(), na) || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) {
      return false;
    }
  }
}

bool ReplaceFileUnlessSame(const SString& path, const std::string& bytes, std::ostream& err) {
  std::string now;
  const SFileSpec spec(path);
  if (spec.Exists() && !spec.IsFolder() &&
      ReadFileToString(path, &now, static_cast<int64_t>(bytes.size()) + 1) && now == bytes) {
    return true;
  }
  return ReplaceFile(path, bytes, err);
}

}  // namespace pkatool
