#include "install/item_cache.h"

#include <algorithm>
#include <string>
#include <utility>

#include "framework/date_time.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "string_ids.h"

namespace {

// A record's name is this many hex digits of the identity's SHA-256: 128
// bits, so that two items never meet by chance.
constexpr size_t kNameDigits = 32;
// A record being written; what a killed run leaves under it is deleted.
constexpr const char* kPartSuffix = ".part";
constexpr size_t kReplayBlock = 8192;
// A partial item is kept under the item's SHA-256 (this many hex digits)
// and this suffix.
constexpr size_t kItemHashDigits = 64;
constexpr const char* kPartialSuffix = ".partial";

bool IsHex(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsRecordName(const SString& name) {
  return static_cast<size_t>(name.GetLength()) == kNameDigits && IsHex(name.c_str(), kNameDigits);
}

bool IsPartialName(const SString& name) {
  const size_t suffix = std::char_traits<char>::length(kPartialSuffix);
  return static_cast<size_t>(name.GetLength()) == kItemHashDigits + suffix &&
         IsHex(name.c_str(), kItemHashDigits) && name.EndsWith(kPartialSuffix);
}

bool IsPartName(const SString& name) {
  const int suffix = static_cast<int>(std::char_traits<char>::length(kPartSuffix));
  return name.GetLength() > suffix && IsRecordName(name.Left(name.GetLength() - suffix)) &&
         name.EndsWith(kPartSuffix);
}

SString Join(const SString& folder, const SString& name) {
  return folder + SString(&kPathSeparator, 1) + name;
}

}  // namespace

// Passes the record on to the item's chain and writes it into a part file
// beside; the part becomes a record only when the chain took it whole.
class SItemCache::Recorder : public SByteSink {
 public:
  Recorder(SItemCache* cache, const SString& name, int64_t size, std::unique_ptr<SByteSink> next)
      : m_cache(cache), m_name(name), m_size(size), m_next(std::move(next)) {
    m_part = cache->PathOf(name) + kPartSuffix;
  }
  ~Recorder() override { DropPart(); }

  bool Write(const void* bytes, size_t count) override {
    if (!m_next->Write(bytes, count)) {
      DropPart();
      return false;
    }
    if (m_recording) Record(bytes, count);
    return true;
  }

  bool Finish(bool ok) override {
    const bool done = m_next->Finish(ok);
    if (m_recording && done && m_written == m_size && m_file.Close()) {
      m_recording = false;
      m_cache->Keep(m_part, m_name, m_size);
    }
    DropPart();
    return done;
  }

 private:
  void Record(const void* bytes, size_t count) {
    if (!m_file.IsOpen() && !OpenPart()) return DropPart();
    const int64_t n = static_cast<int64_t>(count);
    if (n > m_size - m_written || !m_file.Write(bytes, n)) return DropPart();
    m_written += n;
  }

  bool OpenPart() {
    // A part another run left goes first (a link is deleted, never what it
    // names); the part is made anew, this user's only, and the open never
    // follows a link.
    file_system::SystemCalls().deleteFile(m_part.c_str());
    m_made = m_file.Open(m_part, SFileStream::kCreatePrivate);
    return m_made;
  }

  void DropPart() {
    if (!m_recording) return;
    m_recording = false;
    m_file.Close();
    // Also a part whose closing failed.
    if (m_made) file_system::SystemCalls().deleteFile(m_part.c_str());
  }

  SItemCache* m_cache;
  SString m_name;
  SString m_part;
  int64_t m_size;
  int64_t m_written = 0;
  bool m_recording = true;
  bool m_made = false;  // the part file was made
  SFileStream m_file;
  std::unique_ptr<SByteSink> m_next;
};

SString SItemCache::NameOf(const SString& archiveId, const SString& pathKey,
                           const SRecordLayout& layout) {
  // Each field ends with a zero byte, so that no two identities run into
  // the same text.
  std::string identity;
  const auto add = [&identity](const std::string& field) {
    identity += field;
    identity.push_back('\0');
  };
  add(archiveId.c_str());
  add(pathKey.c_str());
  for (const int64_t value :
       {int64_t{layout.cdatalen}, int64_t{layout.datachk}, int64_t{layout.datalen},
        int64_t{layout.crsrclen}, int64_t{layout.rsrcchk}, int64_t{layout.rsrclen}}) {
    add(std::to_string(value));
  }
  uint8_t digest[kSha256Size];
  if (!Sha256(identity.data(), identity.size(), digest)) return SString();
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (size_t i = 0; i < kNameDigits / 2; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 15]);
  }
  return SString(name.c_str());
}

SString SItemCache::PathOf(const SString& name) const { return Join(m_folder, name); }

bool SItemCache::Open(const SString& folder, bool create, int64_t limitBytes) {
  m_open = false;
  m_records.clear();
  m_names.clear();
  m_total = 0;
  m_folder = folder;
  m_limit = limitBytes > 0 ? limitBytes : 0;
  file_system::Calls& calls = file_system::SystemCalls();
  file_system::ItemInfo info;
  if (folder.IsEmpty() || (!create && !calls.getInfo(folder.c_str(), &info, nullptr))) {
    return false;
  }
  std::vector<SString> names;
  if (!MakePrivateCacheFolder(folder) || !calls.listFolder(folder.c_str(), &names)) {
    RunLog(SString::Substitute(SString(kStrLogItemCacheUnusable), folder));
    return false;
  }
  struct Found {
    SDateTime date = 0;
    Record record;
  };
  std::vector<Found> found;
  for (const SString& name : names) {
    const SString path = PathOf(name);
    if (IsPartName(name)) {
      calls.deleteFile(path.c_str());
      continue;
    }
    // Only the cache's own names are looked at; anything at one that is
    // not this user's plain file (a link, say) goes, unfollowed.
    if (!IsRecordName(name) && !IsPartialName(name)) continue;
    SDateTime modified = 0;
    if (!file_system::IsOwnPrivateFile(path) || !calls.getInfo(path.c_str(), &info, nullptr) ||
        !calls.getDates(path.c_str(), nullptr, &modified)) {
      calls.deleteFile(path.c_str());
      continue;
    }
    found.push_back({modified, {name, info.size}});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.date != b.date ? a.date < b.date : a.record.name.Compare(b.record.name) < 0;
  });
  for (Found& item : found) {
    m_total += item.record.size;
    m_names.insert(item.record.name.c_str());
    m_records.push_back(std::move(item.record));
  }
  m_open = true;
  // A limit lowered since: the oldest go first.
  SetLimit(m_limit);
  return true;
}

void SItemCache::SetLimit(int64_t bytes) {
  m_limit = bytes > 0 ? bytes : 0;
  while (m_total > m_limit && !m_records.empty()) DeleteRecord(m_records.front().name);
}

bool SItemCache::Contains(const SString& name) const {
  return m_open && m_names.count(name.c_str()) != 0;
}

bool SItemCache::Replay(const SString& name, SItemSink* sink) {
  const SString path = PathOf(name);
  SFileStream stream;
  bool ok = Contains(name) && file_system::IsOwnPrivateFile(path) &&
            stream.Open(path, SFileStream::kRead);
  char buffer[kReplayBlock];
  while (ok) {
    const int64_t count = stream.ReadSome(buffer, static_cast<int64_t>(sizeof buffer));
    if (count == 0) break;
    ok = count > 0 && sink->Write(buffer, static_cast<size_t>(count));
  }
  stream.Close();
  ok = sink->Finish(ok) && ok;
  if (!ok && !sink->cancelled()) DeleteRecord(name);
  return ok;
}

std::unique_ptr<SByteSink> SItemCache::Recording(const SString& name, int64_t storedBytes,
                                                 std::unique_ptr<SByteSink> next) {
  if (!m_open || !IsRecordName(name) || storedBytes <= 0 || storedBytes > m_limit) return next;
  return std::make_unique<Recorder>(this, name, storedBytes, std::move(next));
}

bool SItemCache::Keep(const SString& partPath, const SString& name, int64_t size) {
  file_system::Calls& calls = file_system::SystemCalls();
  if (!m_open || size > m_limit) {
    calls.deleteFile(partPath.c_str());
    return false;
  }
  Forget(name);
  while (m_total + size > m_limit && !m_records.empty()) DeleteRecord(m_records.front().name);
  // Whatever stands at the name goes first (a link is deleted, never what
  // it names): the move never replaces.
  const SString path = PathOf(name);
  calls.deleteFile(path.c_str());
  if (!calls.moveItem(partPath.c_str(), path.c_str())) {
    calls.deleteFile(partPath.c_str());
    return false;
  }
  m_records.push_back({name, size});
  m_names.insert(name.c_str());
  m_total += size;
  return true;
}

void SItemCache::Forget(const SString& name) {
  if (m_names.erase(name.c_str()) == 0) return;
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    if (it->name.Compare(name) != 0) continue;
    m_total -= it->size;
    m_records.erase(it);
    return;
  }
}

void SItemCache::DeleteRecord(const SString& name) {
  // A copy: `name` may be the record's own, which Forget erases.
  const SString path = PathOf(name);
  Forget(name);
  file_system::SystemCalls().deleteFile(path.c_str());
}

SString SItemCache::PartialNameOf(const std::string& itemHash) {
  if (itemHash.size() != kItemHashDigits || !IsHex(itemHash.data(), kItemHashDigits)) {
    return SString();
  }
  return SString((itemHash + kPartialSuffix).c_str());
}

int64_t SItemCache::PartialBytes(const SString& name) {
  if (!IsPartialName(name) || !Contains(name)) return 0;
  const SString path = PathOf(name);
  file_system::ItemInfo info;
  if (!file_system::IsOwnPrivateFile(path) ||
      !file_system::SystemCalls().getInfo(path.c_str(), &info, nullptr)) {
    DeleteRecord(name);
    return 0;
  }
  return info.size;
}

bool SItemCache::OpenPartial(const SString& name, SFileStream* stream) {
  const SString path = PathOf(name);
  return IsPartialName(name) && Contains(name) && file_system::IsOwnPrivateFile(path) &&
         stream->Open(path, SFileStream::kRead);
}

std::unique_ptr<SItemCache::PartialWriter> SItemCache::WritePartial(const SString& name,
                                                                    int64_t from, int64_t length) {
  if (!m_open || !IsPartialName(name) || length <= 0 || length > m_limit || from < 0 ||
      from >= length) {
    return nullptr;
  }
  std::unique_ptr<PartialWriter> writer(new PartialWriter);
  const SString path = PathOf(name);
  if (from > 0) {
    // The kept bytes stay: the file is this user's own plain file (checked
    // again here) in the private folder, written from its end.
    if (PartialBytes(name) != from) return nullptr;
    Forget(name);
    if (!writer->m_file.Open(path, SFileStream::kReadWrite) || !writer->m_file.Seek(from)) {
      writer->m_file.Close();
      file_system::SystemCalls().deleteFile(path.c_str());
      return nullptr;
    }
  } else {
    // Made anew, this user's only; whatever stood at the name goes first
    // (a link is deleted, never what it names).
    DeleteRecord(name);
    file_system::SystemCalls().deleteFile(path.c_str());
    if (!writer->m_file.Open(path, SFileStream::kCreatePrivate)) return nullptr;
  }
  // Room for the whole item, so that a partial never pushes the cache past
  // its bound while it grows.
  while (m_total + length > m_limit && !m_records.empty()) DeleteRecord(m_records.front().name);
  m_records.push_back({name, from});
  m_names.insert(name.c_str());
  m_total += from;
  writer->m_cache = this;
  writer->m_name = name;
  writer->m_size = from;
  writer->m_length = length;
  return writer;
}

bool SItemCache::PartialWriter::Write(const void* bytes, size_t count) {
  if (m_cache == nullptr || m_failed) return false;
  const int64_t n = static_cast<int64_t>(count);
  if (n > m_length - m_size || !m_file.Write(bytes, n)) {
    m_failed = true;
    return false;
  }
  m_size += n;
  return true;
}

void SItemCache::PartialWriter::Close() {
  if (m_cache == nullptr) return;
  // A write or a close that failed may leave a torn end: nothing is kept.
  if (!m_file.Close()) m_failed = true;
  m_cache->PartialClosed(m_name, m_failed ? -1 : m_size);
  m_cache = nullptr;
}

void SItemCache::PartialClosed(const SString& name, int64_t size) {
  // Dropped meanwhile to make room for another: its file went with it.
  if (m_names.count(name.c_str()) == 0) return;
  if (size <= 0) {
    DeleteRecord(name);
    return;
  }
  for (Record& record : m_records) {
    if (record.name.Compare(name) != 0) continue;
    m_total += size - record.size;
    record.size = size;
    return;
  }
}

void SItemCache::Clear() {
  if (!m_open) return;
  file_system::Calls& calls = file_system::SystemCalls();
  std::vector<SString> names;
  calls.listFolder(m_folder.c_str(), &names);
  for (const SString& name : names) {
    if (IsRecordName(name) || IsPartName(name) || IsPartialName(name)) calls.deleteFile(PathOf(name).c_str());
  }
  calls.removeFolder(m_folder.c_str());
  m_records.clear();
  m_names.clear();
  m_total = 0;
  m_open = false;
}

void RemoveItemCaches(const SString& root) {
  file_system::Calls& calls = file_system::SystemCalls();
  std::vector<SString> names;
  if (!calls.listFolder(root.c_str(), &names)) return;
  for (const SString& name : names) {
    SItemCache cache;
    if (cache.Open(Join(root, name), false)) cache.Clear();
  }
  calls.removeFolder(root.c_str());
}
