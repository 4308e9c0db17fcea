#include "app/trust/release_pin.h"

#include <charconv>
#include <string_view>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "install/item_cache.h"
#include "packlist/pack_entry.h"

namespace {

// The exact first line, LF included; a pin starting any other way, with CRLF for instance, reads
// as damaged.
constexpr std::string_view kHeader = "orva-release-pin 1\n";
constexpr std::string_view kFloors = "floors ";
// A pin holds one root and a line of floors.
constexpr int64_t kMaxPinSize = static_cast<int64_t>(kMaxMetadataSize) + 256;
// The pin is written under this name first and then replaces the pin in one step.
constexpr const char* kPartSuffix = ".part";

// A function-local static: empty means the sandbox folder, and once set it applies to every later
// call.
SString& TestFolder() {
  static SString folder;
  return folder;
}

// Empty when there is no pin folder or the code could step outside it; callers read an empty path
// as no pin (load) or as failure (save).
SString PinPath(const SString& code) {
  const SString folder = ReleasePinFolderPath();
  if (folder.IsEmpty() || !IsSafeEntryName(code)) return SString();
  return folder + SString(&kPathSeparator, 1) + code;
}

// std::from_chars takes plain decimal digits only, so a leading '+' or space fails; '-1' parses
// but is refused by the sign check, and an overflow fails through the error code. On success
// `text` moves just past the digits.
bool ReadNumber(std::string_view* text, int64_t* value) {
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *value);
  if (error != std::errc() || end == text->data() || *value < 0) return false;
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

// For example "orva-release-pin 1\nfloors 5 4 3\n{...}" gives timestamp 5, snapshot 4, targets 3
// and the root text "{...}". Each number needs exactly one following space, and the last one LF,
// so "5  4" fails. `pin` is set only after everything has parsed, so a failure leaves it
// untouched.
bool ParsePin(std::string_view text, SReleasePin* pin) {
  if (text.substr(0, kHeader.size()) != kHeader) return false;
  text.remove_prefix(kHeader.size());
  if (text.substr(0, kFloors.size()) != kFloors) return false;
  text.remove_prefix(kFloors.size());
  SReleaseFloors floors;
  int64_t* const fields[] = {&floors.timestamp, &floors.snapshot, &floors.targets};
  for (size_t i = 0; i < 3; ++i) {
    if (!ReadNumber(&text, fields[i])) return false;
    const char expected = i < 2 ? ' ' : '\n';
    if (text.empty() || text.front() != expected) return false;
    text.remove_prefix(1);
  }
  // A pin with no root text is refused, as SaveReleasePin refuses to write one.
  if (text.empty()) return false;
  pin->floors = floors;
  pin->rootText.assign(text.data(), text.size());
  return true;
}

}  // namespace

SString ReleasePinFolderPath() {
  if (!TestFolder().IsEmpty()) return TestFolder();
  SFileSpec sandbox;
  if (!sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder)) return SString();
  return WithoutFinalSeparator(sandbox.GetPath()) + SString(&kPathSeparator, 1) +
         kReleasePinFolderName;
}

void SetReleasePinFolderForTesting(const SString& folder) { TestFolder() = folder; }

SPinLookup LoadReleasePin(const SString& code, SReleasePin* pin) {
  const SString path = PinPath(code);
  if (path.IsEmpty()) return SPinLookup::kNone;
  file_system::ItemInfo info;
  file_system::FileStatus status = file_system::FileStatus::kOk;
  // getInfo comes first, so that a missing file (kNone) can be told apart from one that exists but
  // cannot be used (kDamaged).
  if (!file_system::SystemCalls().getInfo(path.c_str(), &info, &status)) {
    // Only a pin that is certainly not there counts as none: one that
    // cannot be looked at may still hold the product to its publisher.
    if (status == file_system::FileStatus::kNotFound) return SPinLookup::kNone;
    return SPinLookup::kDamaged;
  }
  // Something else at the name (a link, a folder, another user's file)
  // is no pin, but it must not unpin the product either.
  std::string text;
  // Ownership and privacy are checked before any byte is read, and the read stops at kMaxPinSize.
  if (!file_system::IsOwnPrivateFile(path) || !ReadFileToString(path, &text, kMaxPinSize) ||
      !ParsePin(text, pin)) {
    return SPinLookup::kDamaged;
  }
  return SPinLookup::kPinned;
}

bool SaveReleasePin(const SString& code, const SReleasePin& pin) {
  const SString path = PinPath(code);
  // The folder is created private here, before the part file is opened inside it.
  if (path.IsEmpty() || pin.rootText.empty() || !MakePrivateCacheFolder(ReleasePinFolderPath())) {
    return false;
  }
  std::string text(kHeader);
  text += kFloors;
  // The floors go out in ParsePin's order: timestamp, snapshot, targets.
  text += std::to_string(pin.floors.timestamp) + " " + std::to_string(pin.floors.snapshot) + " " +
          std::to_string(pin.floors.targets) + "\n";
  text += pin.rootText;
  file_system::Calls& calls = file_system::SystemCalls();
  const SString part = path + kPartSuffix;
  // A part another run left goes first (a link goes, never what it names).
  calls.deleteFile(part.c_str());
  SFileStream stream;
  if (!stream.Open(part, SFileStream::kCreatePrivate)) return false;
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  // Sync, Close and a clear Failed() state must all hold before the rename, so only a file written
  // out in full can take the pin's place.
  const bool written = stream.Sync() && stream.Close() && !stream.Failed();
  // On any failure the part is removed and the old pin stays.
  if (!written || !calls.replaceWithNewFile(part.c_str(), path.c_str())) {
    calls.deleteFile(part.c_str());
    return false;
  }
  return true;
}

void RemoveReleasePin(const SString& code) {
  const SString path = PinPath(code);
  if (path.IsEmpty()) return;
  file_system::Calls& calls = file_system::SystemCalls();
  calls.deleteFile(path.c_str());
  // Only an empty folder goes.
  calls.removeFolder(ReleasePinFolderPath().c_str());
}
