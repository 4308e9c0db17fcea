// The system registry on Windows: the wide registry functions of ADVAPI32,
// so that names, paths and product names in any script are stored as they
// are (the program's UTF-8 texts become UTF-16 here, wide_text_win32.h).
#include <windows.h>

#include <cstring>
#include <string>

#include "framework/system_registry.h"
#include "framework/wide_text_win32.h"

namespace {

constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
// Buffer size for one enumerated subkey name: 255 characters and the terminator.
constexpr DWORD kMaxKeyName = 256;  // key names have at most 255 characters

HKEY RootKey(SRegistryRoot root) {
  return root == SRegistryRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Owns an open key.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  // For a Reg* call's output handle; the key must still be empty, as the handle written here
  // replaces m_key without closing it.
  HKEY* receive() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// Opens an existing key only; the access asked for limits what the handle may do, so callers ask
// just for querying, setting or enumerating.
bool OpenKey(SRegistryRoot root, const SString& keyPath, REGSAM access, ScopedKey* key) {
  return RegOpenKeyExW(RootKey(root), Wide(keyPath).c_str(), 0, access, key->receive()) ==
         ERROR_SUCCESS;
}

// The raw bytes and type of a value (texts in UTF-16).
bool QueryValue(SRegistryRoot root, const SString& keyPath, const SString& valueName, DWORD* type,
                std::string* bytes) {
  ScopedKey key;
  if (!OpenKey(root, keyPath, KEY_QUERY_VALUE, &key)) return false;
  const std::wstring name = Wide(valueName);
  DWORD size = 0;
  // A first call with no buffer only learns the type and the size in bytes.
  if (RegQueryValueExW(key.get(), name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  // The value may grow between the two calls; try a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    bytes->assign(size + sizeof(wchar_t), '\0');
    DWORD got = size;
    const LONG result = RegQueryValueExW(key.get(), name.c_str(), nullptr, type,
                                         reinterpret_cast<BYTE*>(bytes->data()), &got);
    if (result == ERROR_SUCCESS) {
      // Trimmed to the bytes the value really holds.
      bytes->resize(got);
      return true;
    }
    // ERROR_MORE_DATA leaves the larger size needed in got, which the next attempt allocates; any
    // other error, or four failed attempts, gives false.
    if (result != ERROR_MORE_DATA) return false;
    size = got;
  }
  return false;
}

// Deletes a key and everything below it: RegDeleteKeyW does not delete keys
// that have subkeys on NT systems.
bool DeleteTree(HKEY parent, const SString& name) {
  {
    // Opened in its own block so the handle is closed before the key itself is deleted.
    ScopedKey key;
    if (RegOpenKeyExW(parent, Wide(name).c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                      key.receive()) != ERROR_SUCCESS) {
      return false;
    }
    for (;;) {
      wchar_t child[kMaxKeyName];
      DWORD length = kMaxKeyName;
      // Always the first: the one before it was just deleted.
      if (RegEnumKeyExW(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      // Recurses once per level of depth; a child that cannot be deleted stops the whole deletion,
      // and the keys already removed stay gone.
      if (!DeleteTree(key.get(), Utf8Text(child, static_cast<int>(length)))) return false;
    }
  }
  return RegDeleteKeyW(parent, Wide(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace

bool SSystemRegistry::ReadString(SRegistryRoot root, const SString& keyPath,
                                 const SString& valueName, SString* value) {
  value->Empty();
  DWORD type = 0;
  std::string bytes;
  if (!QueryValue(root, keyPath, valueName, &type, &bytes)) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // UTF-16 characters; the stored text may or may not include its
  // terminator (and an odd byte at the end is no character).
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  // The text ends at its first NUL, so a stored terminator, or anything after an inner NUL, is
  // dropped.
  const size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  if (type == REG_EXPAND_SZ) {
    // The first call returns the characters needed, including the terminator, or 0 on failure.
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) return false;
    std::wstring expanded(needed, L'\0');
    const DWORD got = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    // More than needed means the expansion grew between the calls and did not fit.
    if (got == 0 || got > needed) return false;
    const size_t cut = expanded.find(L'\0');
    if (cut != std::wstring::npos) expanded.resize(cut);
    text = expanded;
  }
  const std::string utf8 = Utf8(text.c_str(), static_cast<int>(text.size()));
  // A text longer than SString holds is refused rather than cut.
  if (utf8.size() > static_cast<size_t>(SString::kMaxLength)) return false;
  *value = SString::FromView(utf8);
  return true;
}

bool SSystemRegistry::ReadNumber(SRegistryRoot root, const SString& keyPath,
                                 const SString& valueName, uint32_t* value) {
  *value = 0;
  DWORD type = 0;
  std::string bytes;
  if (!QueryValue(root, keyPath, valueName, &type, &bytes)) return false;
  // Only a REG_DWORD of exactly four bytes counts; other types, such as a number stored as text,
  // fail.
  if (type != REG_DWORD || bytes.size() != 4) return false;
  // The bytes are little-endian: 00 28 6B EE gives 0xEE6B2800, which is 4000000000.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool SSystemRegistry::WriteString(SRegistryRoot root, const SString& keyPath,
                                  const SString& valueName, const SString& value) {
  // Texts with CR or LF are refused here as in the POSIX store, so both sides accept the same
  // values.
  if (value.Find('\r') >= 0 || value.Find('\n') >= 0) return false;
  ScopedKey key;
  // Creates the key and any missing keys above it, or opens it when it exists.
  if (RegCreateKeyExW(RootKey(root), Wide(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring text = Wide(value);
  // Stored as REG_SZ, never REG_EXPAND_SZ; the size counts the terminator, so "abc" takes 8 bytes.
  return RegSetValueExW(key.get(), Wide(valueName).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SSystemRegistry::WriteNumber(SRegistryRoot root, const SString& keyPath,
                                  const SString& valueName, uint32_t value) {
  ScopedKey key;
  if (RegCreateKeyExW(RootKey(root), Wide(keyPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // Copied to a DWORD so the stored size is exactly four bytes.
  const DWORD number = value;
  return RegSetValueExW(key.get(), Wide(valueName).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                        sizeof number) == ERROR_SUCCESS;
}

bool SSystemRegistry::DeleteValue(SRegistryRoot root, const SString& keyPath,
                                  const SString& valueName) {
  ScopedKey key;
  if (!OpenKey(root, keyPath, KEY_SET_VALUE, &key)) return false;
  // Fails when the key or the value is missing.
  return RegDeleteValueW(key.get(), Wide(valueName).c_str()) == ERROR_SUCCESS;
}

bool SSystemRegistry::DeleteKey(SRegistryRoot root, const SString& keyPath) {
  if (keyPath.IsEmpty()) return false;  // never the whole root
  return DeleteTree(RootKey(root), keyPath);
}

bool SSystemRegistry::EnumerateSubkeys(SRegistryRoot root, const SString& keyPath,
                                       std::vector<SString>* names) {
  names->clear();
  ScopedKey key;
  if (!OpenKey(root, keyPath, KEY_ENUMERATE_SUB_KEYS, &key)) return false;
  // Indexes run up from 0 until ERROR_NO_MORE_ITEMS ends the list with success; any other error
  // fails the whole call, though names may already be in the list.
  for (DWORD index = 0;; ++index) {
    wchar_t child[kMaxKeyName];
    DWORD length = kMaxKeyName;
    const LONG result =
        RegEnumKeyExW(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return true;
    if (result != ERROR_SUCCESS) return false;
    names->push_back(Utf8Text(child, static_cast<int>(length)));
  }
}

bool SSystemRegistry::ReadWindowsSetting(const char* valueName, SString* value) {
  // No fallback here: the value comes from the registry or the call fails.
  return ReadString(SRegistryRoot::kLocalMachine, kCurrentVersionKey, valueName, value);
}
