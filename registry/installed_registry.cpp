/*
 * Keeps one record per product or fileset code as key/value text in a single preferences file
 * shared by the whole process. Each accessor checks the code, then opens the registry through an
 * SRegistryScope, reads or writes one key, and closes again. The store object is bound to the file
 * lazily on first use, and the file is created if it is absent. OpenRegistry and CloseRegistry
 * keep a count in the shared state, so only the outermost pair opens and closes the store.
 * Rebinding and test path changes drop the store, but only while the registry is closed.
 */
#include "registry/installed_registry.h"

#include <memory>
#include <string>

#include "framework/file_spec.h"
#include "framework/preferences.h"

namespace {

// Passed to GetSpecialFolder to pick the folder that holds the registry file.
constexpr int kSandboxFolder = 4;
constexpr const char* kRegistryFileName = "inet_registry";
// The key only a product's own record holds: where it is installed.
constexpr const char* kInstallKey = "install";

struct SRegistryState {
  std::unique_ptr<SPreferences> store;
  bool open = false;
  // Counts outstanding opens; it is nonzero only while open is true, and CloseRegistry closes the
  // store when it returns to zero.
  int openCount = 0;
  // When not empty, replaces the sandbox folder's file; set only through
  // SetRegistryPathForTesting.
  SString testPath;
};

// Process-wide: the one registry file of the install scope in force
// (framework/install_scope.h), opened once and shared by every reader.
SRegistryState& State() {
  static SRegistryState state;
  return state;
}

// Returns empty when there is no test path and the special folder is missing or not a folder;
// otherwise the file name is appended to the folder path with no separator added here.
SString FilePath() {
  SString path = State().testPath;
  if (path.IsEmpty()) {
    SFileSpec folder;
    if (folder.GetSpecialFolder(kSandboxFolder) && folder.IsFolder()) {
      path = folder.GetPath() + kRegistryFileName;
    }
  }
  return path;
}

// The store bound to the registry file, made on first use. When the sandbox
// folder cannot be had, a store with no file, which cannot open.
SPreferences& Store() {
  SRegistryState& state = State();
  if (!state.store) {
    const SString path = FilePath();
    if (path.IsEmpty()) {
      state.store = std::make_unique<SPreferences>();
    } else {
      SFileSpec file(path.c_str());
      // Creates an empty file when missing, so the store binds to a file that exists; an invalid
      // spec skips this step.
      if (file.IsValid() && !file.Exists()) file.CreateEmptyFile();
      state.store = std::make_unique<SPreferences>(path);
    }
  }
  return *state.store;
}

// A code names a section: it must not be able to end the section line or
// start another one.
bool UsableCode(const SString& code) {
  if (code.IsEmpty()) return false;
  for (int i = 0; i < code.GetLength(); ++i) {
    char c = code[i];
    if (c == '\r' || c == '\n' || c == '[' || c == ']') return false;
  }
  return true;
}

// Opens around one operation and closes again, whatever the outcome.
class SRegistryScope {
 public:
  // Going through OpenRegistry means that under a caller's open only the count rises, and the
  // destructor lowers it again. A scope whose open failed closes nothing.
  explicit SRegistryScope(bool writable) : m_open(OpenRegistry(writable)) {}
  ~SRegistryScope() {
    if (m_open) CloseRegistry();
  }
  bool open() const { return m_open; }

 private:
  bool m_open;
};

bool GetText(const SString& code, const char* key, SString* value) {
  // Cleared first, so a refused code, a closed registry or a missing key all leave the value
  // empty.
  value->Empty();
  if (!UsableCode(code)) return false;
  SRegistryScope scope(false);
  return scope.open() && Store().Get(code, key, value);
}

bool SetText(const SString& code, const char* key, const SString& value) {
  if (!UsableCode(code)) return false;
  SRegistryScope scope(true);
  return scope.open() && Store().Set(code, key, value);
}

bool GetSpec(const SString& code, const char* key, SFileSpec* spec) {
  SString path;
  // An empty or unresolvable path counts as absent, and the spec is reset to a default SFileSpec
  // so the caller's old value never survives a failure.
  if (GetText(code, key, &path) && !path.IsEmpty() && spec->Resolve(path.c_str())) return true;
  *spec = SFileSpec();
  return false;
}

}  // namespace

bool OpenRegistry(bool writable) {
  SRegistryState& state = State();
  // A nested open ignores `writable`; the outermost mode stays.
  if (state.open) {
    ++state.openCount;
    return true;
  }
  // A failed open leaves the count at zero, so the caller's matching close does nothing.
  state.open = Store().Open(writable);
  if (state.open) ++state.openCount;
  return state.open;
}

bool CloseRegistry() {
  SRegistryState& state = State();
  // With nothing open this does nothing, so surplus closes cannot push the count below zero.
  if (state.open && --state.openCount == 0) {
    Store().Close();
    state.open = false;
  }
  return true;
}

bool IsRegistryOpen() { return State().open; }

bool GetVersion(const SString& code, SVersion* version) {
  *version = 0;
  SString text;
  uint32_t value = 0;
  // SetVersion writes the packed number with FromUInt, so 1.2 (0x01020000) is stored as 16908288
  // and read back with ToUInt; an empty or unparsable value counts as absent.
  if (!GetText(code, "version", &text) || text.IsEmpty() || !text.ToUInt(&value)) return false;
  *version = value;
  return true;
}

bool SetVersion(const SString& code, SVersion version) {
  return SetText(code, "version", SString::FromUInt(version));
}

bool GetInstall(const SString& code, SFileSpec* spec) { return GetSpec(code, kInstallKey, spec); }

bool SetInstall(const SString& code, const SFileSpec& spec) {
  return SetText(code, kInstallKey, spec.GetPath());
}

bool GetApp(const SString& code, SFileSpec* spec) { return GetSpec(code, "app", spec); }

bool SetApp(const SString& code, const SFileSpec& spec) {
  return SetText(code, "app", spec.GetPath());
}

bool SetName(const SString& code, const SString& name) { return SetText(code, "name", name); }

bool GetPubKey(const SString& code, SString* key) {
  // An empty recorded key counts as no key.
  return GetText(code, "pubkey", key) && !key->IsEmpty();
}

bool SetPubKey(const SString& code, const SString& key) { return SetText(code, "pubkey", key); }

namespace {

bool GetNumber(const SString& code, const char* key, uint64_t* sequence) {
  *sequence = 0;
  SString text;
  // The largest uint64_t, 18446744073709551615, has 20 digits, so longer text cannot fit.
  if (!GetText(code, key, &text) || text.IsEmpty() || text.GetLength() > 20) return false;
  uint64_t value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checks before multiplying: with value 1844674407370955161 and digit 6, (UINT64_MAX - 6) / 10
    // is 1844674407370955160, so "18446744073709551616" is refused; with digit 5 the limit is
    // equal and UINT64_MAX is accepted.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *sequence = value;
  return true;
}

bool SetNumber(const SString& code, const char* key, uint64_t sequence) {
  // std::to_string writes plain decimal digits, the only form GetNumber accepts.
  return SetText(code, key, SString(std::to_string(sequence).c_str()));
}

}  // namespace

bool GetSequence(const SString& code, uint64_t* sequence) {
  return GetNumber(code, "sequence", sequence);
}

bool SetSequence(const SString& code, uint64_t sequence) {
  return SetNumber(code, "sequence", sequence);
}

bool GetProductSequence(const SString& code, uint64_t* sequence) {
  return GetNumber(code, "product_sequence", sequence);
}

bool RaiseProductSequence(const SString& code, uint64_t sequence) {
  uint64_t recorded = 0;
  // Nothing is written when the recorded number is equal or higher; a missing or unreadable value
  // is overwritten.
  if (GetProductSequence(code, &recorded) && recorded >= sequence) return true;
  return SetNumber(code, "product_sequence", sequence);
}

bool RemoveRecord(const SString& code) {
  if (!UsableCode(code)) return false;
  SRegistryScope scope(true);
  // Answers DeleteSection's result, which is false for a code with no section.
  return scope.open() && Store().DeleteSection(code);
}

bool RegistryRecordsNothing() {
  SRegistryScope scope(false);
  if (!scope.open()) return false;
  for (const SString& code : Store().Sections()) {
    SString path;
    // The scan stops at the first section that holds an install key.
    if (Store().Get(code, kInstallKey, &path)) return false;
  }
  return true;
}

bool DeleteRegistryIfEmpty() {
  SRegistryState& state = State();
  // Refused while open, because the store in use is dropped and its file deleted below.
  if (state.open || !RegistryRecordsNothing()) return false;
  // Unbound first: binding makes the file when it is missing.
  const SString path = FilePath();
  state.store.reset();
  SFileSpec file(path);
  // An empty path, an absent file or a folder at that path counts as gone without deleting
  // anything.
  return path.IsEmpty() || !file.Exists() || file.IsFolder() || file.Delete(false);
}

SString RegistryFilePath() { return FilePath(); }

void RebindRegistry() {
  SRegistryState& state = State();
  // Ignored while open, so the store stays bound until the outermost close.
  if (!state.open) state.store.reset();
}

void SetRegistryPathForTesting(const SString& path) {
  SRegistryState& state = State();
  // Ignored while open, so the path changes only between operations.
  if (state.open) return;
  state.store.reset();
  state.testPath = path;
}
