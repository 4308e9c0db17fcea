#include "app/state/hand_off_name.h"

#include "install/signature.h"

namespace {

// Whether `name` is a SHA-256 in hex and ".pkl": the name of the hand-off
// list that starts the copy as administrator.
bool IsHashName(const SString& name) {
  if (name.GetLength() != 2 * static_cast<int>(kSha256Size) + 4 || !name.EndsWith(".pkl", false)) {
    return false;
  }
  uint8_t digest[kSha256Size];
  return ParseHex(name.c_str(), 2 * kSha256Size, digest, kSha256Size);
}

}  // namespace

SString TextSha256(const std::string& text) {
  uint8_t digest[kSha256Size];
  if (!Sha256(text.data(), text.size(), digest)) return SString();
  return HexText(digest, kSha256Size);
}

bool HandOffTextMatchesName(const SFileSpec& list, const std::string& text) {
  if (!IsHashName(list.GetName())) return true;
  const SString sha256 = TextSha256(text);
  return !sha256.IsEmpty() && list.GetName().Left(sha256.GetLength()).CompareNoCase(sha256) == 0;
}
