#include "install/destination_folders.h"

#include "packlist/pack_entry.h"

namespace {

// Slots of the cached special folders.
enum { kSystemSlot = 0, kPreferencesSlot = 1, kSandboxSlot = 2, kSupportSlot = 3 };

}  // namespace

const SFileSpec& SDestinationFolders::Special(int slot, int kind) {
  if (!m_resolved[slot]) {
    m_resolved[slot] = true;
    m_special[slot].GetSpecialFolder(kind);
  }
  return m_special[slot];
}

const SFileSpec& SDestinationFolders::Folder(uint8_t destination) {
  switch (destination) {
    case kDestSystem:
    case kDestSharedLibrary:
      return Special(kSystemSlot, SFileSpec::kSystemFolder);
    case kDestUserPreferences:
      return Special(kPreferencesSlot, SFileSpec::kSystemFolder);
    case kDestSandbox:
      return Special(kSandboxSlot, SFileSpec::kSandboxFolder);
    case kDestApplicationSupport:
      return Special(kSupportSlot, SFileSpec::kApplicationSupportFolder);
    case kDestApplication:
      return m_location;
    default:
      return m_none;
  }
}

bool SDestinationFolders::IsSystemDestination(uint8_t destination) {
  return destination == kDestSystem || destination == kDestSharedLibrary;
}
