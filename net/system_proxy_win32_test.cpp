// The system's proxy settings as the user's Internet settings store them:
// the test writes a manual proxy into this user's registry, the way the
// settings dialog does, asks SystemProxyFor and puts the old settings back.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/system_proxy.h"
#include "string_ids.h"

namespace {

// Both keys are opened under HKEY_CURRENT_USER, so the tests change only the running user's
// settings: the plain values sit in the first key and the binary blob in the second.
const char kSettingsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kConnectionsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// One registry value as it was, to be put back.
struct SavedValue {
  std::string key;
  std::string name;
  // Stays false when the key or the value could not be read; Restore then deletes the value
  // instead of writing bytes back.
  bool existed = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Reads in two calls: the first, with a null buffer, asks only for the type and size, and the
// second fills a buffer of that size.
SavedValue Save(const char* key, const char* name) {
  SavedValue saved;
  saved.key = key;
  saved.name = name;
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return saved;
  DWORD size = 0;
  if (RegQueryValueExA(handle, name, nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
    saved.data.resize(size);
    saved.existed = RegQueryValueExA(handle, name, nullptr, &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(handle);
  return saved;
}

// Creates the key when it is absent, so a value can be written even where the user has no such key
// yet; true only when the set succeeded.
bool Write(const char* key, const char* name, DWORD type, const void* data, size_t size) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = RegSetValueExA(handle, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)) ==
                  ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

// Writes the saved bytes back with their old type, or deletes what the test wrote when there was
// no value before; failures are not reported.
void Restore(const SavedValue& saved) {
  if (saved.existed) {
    Write(saved.key.c_str(), saved.name.c_str(), saved.type, saved.data.data(), saved.data.size());
    return;
  }
  HKEY handle = nullptr;
  // A key that cannot be opened holds nothing the test wrote, so there is nothing to delete.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, saved.key.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS) return;
  RegDeleteValueA(handle, saved.name.c_str());
  RegCloseKey(handle);
}

// Low byte first: 0x46 is appended as 46 00 00 00.
void AppendDword(std::vector<BYTE>* blob, uint32_t value) {
  for (int i = 0; i < 4; ++i) blob->push_back(static_cast<BYTE>(value >> (8 * i)));
}

// A four-byte length and then the bytes, with no terminator: "ab" gives 02 00 00 00 'a' 'b'.
void AppendCounted(std::vector<BYTE>* blob, const std::string& text) {
  AppendDword(blob, static_cast<uint32_t>(text.size()));
  blob->insert(blob->end(), text.begin(), text.end());
}

// The binary form the settings dialog writes beside the plain values, and
// the one the system's proxy queries read (Wine's WinHTTP reads only this
// one): a version mark (0x46), a change
// counter, the flags (1 direct, 2 manual proxy, 4 script, 8 detection),
// then the counted proxy list, bypass list and script URL.
std::vector<BYTE> ConnectionSettings(uint32_t flags, const std::string& proxy, const std::string& bypass) {
  std::vector<BYTE> blob;
  AppendDword(&blob, 0x46);
  AppendDword(&blob, 1);
  AppendDword(&blob, flags);
  AppendCounted(&blob, proxy);
  AppendCounted(&blob, bypass);
  // The script URL is always empty here, since these tests never set a script.
  AppendCounted(&blob, "");
  blob.resize(blob.size() + 32, 0);
  return blob;
}

// Every test runs between SetUp's snapshot and TearDown's restore, so the user's own settings come
// back even after a failed ASSERT.
class SystemProxyWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    // Saved before any test writes, so these hold the user's settings rather than a previous
    // test's.
    m_saved = {Save(kSettingsKey, "ProxyEnable"), Save(kSettingsKey, "ProxyServer"),
               Save(kSettingsKey, "ProxyOverride"), Save(kSettingsKey, "AutoConfigURL"),
               Save(kConnectionsKey, "DefaultConnectionSettings")};
  }
  void TearDown() override {
    for (const SavedValue& saved : m_saved) Restore(saved);
  }

  // A manual proxy, written in both forms the settings dialog writes.
  void SetManualProxy(const std::string& server, const std::string& bypass) {
    const DWORD enable = 1;
    ASSERT_TRUE(Write(kSettingsKey, "ProxyEnable", REG_DWORD, &enable, sizeof enable));
    // The sizes count the terminating NUL that REG_SZ data carries.
    ASSERT_TRUE(Write(kSettingsKey, "ProxyServer", REG_SZ, server.c_str(), server.size() + 1));
    ASSERT_TRUE(Write(kSettingsKey, "ProxyOverride", REG_SZ, bypass.c_str(), bypass.size() + 1));
    // Flags 1 | 2 = 3: direct and manual proxy both set, with the same server and bypass strings
    // as the plain values.
    const std::vector<BYTE> blob = ConnectionSettings(1 | 2, server, bypass);
    ASSERT_TRUE(Write(kConnectionsKey, "DefaultConnectionSettings", REG_BINARY, blob.data(), blob.size()));
  }

  std::vector<SavedValue> m_saved;
};

TEST_F(SystemProxyWin32Test, ManualProxyAndItsBypassList) {
  SetManualProxy("http=web.corp:3128;https=secure.corp:8443", "<local>;*.internal.example;10.1.*");
  struct Case {
    const char* url;
    const char* proxy;  // DisplayText; "" for direct
  };
  const Case cases[] = {
      {"http://packages.example/list.pkl", "http://web.corp:3128"},
      {"https://packages.example/list.pkl", "http://secure.corp:8443"},
      {"http://intranet/list.pkl", ""},
      {"http://a.internal.example/list.pkl", ""},
      {"https://internal.example/list.pkl", "http://secure.corp:8443"},
      {"http://10.1.2.3:8080/list.pkl", ""},
      {"file:///C:/list.pkl", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SProxyChoice choice;
    SString error;
    // Direct answers still come back as kChosen; a kFailed answer prints its error text.
    ASSERT_EQ(SSystemProxyAnswer::kChosen, SystemProxyFor(SUrl(c.url), &choice, &error)) << error.c_str();
    EXPECT_STREQ(c.proxy[0] == '\0' ? SString(kStrProxyDirect).c_str() : c.proxy, choice.DisplayText());
  }
}

TEST_F(SystemProxyWin32Test, OneProxyForEveryScheme) {
  SetManualProxy("proxy.corp:8080", "");
  for (const char* url : {"http://a.example/", "https://a.example/"}) {
    SCOPED_TRACE(url);
    SProxyChoice choice;
    SString error;
    ASSERT_EQ(SSystemProxyAnswer::kChosen, SystemProxyFor(SUrl(url), &choice, &error)) << error.c_str();
    EXPECT_STREQ("http://proxy.corp:8080", choice.DisplayText());
  }
}

// On Windows the system's settings, not the environment, speak unless the
// command line overrides them.
TEST_F(SystemProxyWin32Test, TransfersFollowTheOverrideThenTheSystem) {
  SetManualProxy("proxy.corp:8080", "<local>");
  // The environment names env:1 for http_proxy, and no expected result is env:1, so each case
  // shows the environment is not consulted here.
  const SEnvLookup env = [](const char* name) { return SString(std::string(name) == "http_proxy" ? "env:1" : ""); };
  struct Case {
    const char* override;
    const char* url;
    const char* proxy;  // "" for direct
  };
  // An empty override leaves the choice to the system: a.example takes the proxy and intranet is
  // bypassed by <local>. none forces direct, and cli:2 applies even to a host that the system's
  // bypass list matches.
  const Case cases[] = {
      {"", "http://a.example/", "http://proxy.corp:8080"},
      {"", "http://intranet/", ""},
      {"none", "http://a.example/", ""},
      {"cli:2", "http://intranet/", "http://cli:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.override) + " " + c.url);
    SProxyChoice choice;
    SString error;
    ASSERT_TRUE(ProxyForTransfer(SUrl(c.url), c.override, env, &choice, &error)) << error.c_str();
    EXPECT_STREQ(c.proxy[0] == '\0' ? SString(kStrProxyDirect).c_str() : c.proxy, choice.DisplayText());
  }
}

// ProxyEnable 0 and a blob with only flag 1 (manual bit clear) must give a direct choice, even
// though the blob still lists a proxy.
TEST_F(SystemProxyWin32Test, NoProxyEnabledGoesDirect) {
  const DWORD disable = 0;
  ASSERT_TRUE(Write(kSettingsKey, "ProxyEnable", REG_DWORD, &disable, sizeof disable));
  const std::vector<BYTE> blob = ConnectionSettings(1, "proxy.corp:8080", "");
  ASSERT_TRUE(Write(kConnectionsKey, "DefaultConnectionSettings", REG_BINARY, blob.data(), blob.size()));
  SProxyChoice choice;
  SString error;
  ASSERT_EQ(SSystemProxyAnswer::kChosen, SystemProxyFor(SUrl("http://a.example/"), &choice, &error)) << error.c_str();
  EXPECT_TRUE(choice.direct);
}

}  // namespace
