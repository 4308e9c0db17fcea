// The application manifest embedded in the programs (RT_MANIFEST resource 1)
// is read back as Windows reads it: it must declare the execution level, so
// that Windows never guesses an installer from the program's name, name
// the systems the program was made for, and declare that it draws at the
// system's DPI. The programs' headers are read as the loader reads them too:
// the demo program is a windowed one, so that starting it opens no console.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The text of RT_MANIFEST resource 1 of `module`, or empty.
std::string ManifestOf(HMODULE module) {
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (info == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return std::string();
  return std::string(static_cast<const char*>(bytes), size);
}

// The program NAME beside this test program (all come from one build).
std::string ProgramBeside(const std::string& name) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, n);
  const size_t slash = text.find_last_of("\\/");
  return text.substr(0, slash + 1) + name;
}

std::string UpdaterPath() { return ProgramBeside("Updater.exe"); }

// The subsystem field of a 32-bit program's header, or -1 when the file is
// no such program.
int SubsystemOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  IMAGE_DOS_HEADER dos = {};
  if (!file.read(reinterpret_cast<char*>(&dos), sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
    return -1;
  }
  IMAGE_NT_HEADERS32 nt = {};
  if (!file.seekg(dos.e_lfanew) || !file.read(reinterpret_cast<char*>(&nt), sizeof(nt)) ||
      nt.Signature != IMAGE_NT_SIGNATURE) {
    return -1;
  }
  return nt.OptionalHeader.Subsystem;
}

void ExpectModernManifest(const std::string& manifest, const std::string& what) {
  ASSERT_FALSE(manifest.empty()) << what << ": no manifest resource";
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
      << what;
  // Never both levels: one manifest, one answer.
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos) << what;
  EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos) << what;
  const char* const kSystems[] = {
      "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
  };
  for (const char* id : kSystems) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\""), std::string::npos)
        << what << ": " << id;
  }
  // System DPI awareness: the layouts scale themselves.
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos) << what;
  EXPECT_EQ(manifest.find("PerMonitor"), std::string::npos) << what;
  // Common controls v6: the tree's state images and themed buttons need it.
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos) << what;
}

TEST(Win32ManifestTest, TheTestProgramCarriesTheManifest) {
  ExpectModernManifest(ManifestOf(GetModuleHandleA(nullptr)), "orva_tests.exe");
}

TEST(Win32ManifestTest, TheUpdaterCarriesTheManifest) {
  const std::string path = UpdaterPath();
  HMODULE updater = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(updater, nullptr) << path;
  ExpectModernManifest(ManifestOf(updater), path);
  FreeLibrary(updater);
}

TEST(Win32ManifestTest, TheProgramsOpenNoConsole) {
  for (const char* name : {"Updater.exe", "DemoApp.exe"}) {
    EXPECT_EQ(SubsystemOf(ProgramBeside(name)), IMAGE_SUBSYSTEM_WINDOWS_GUI) << name;
  }
}

}  // namespace
