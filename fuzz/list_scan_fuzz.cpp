// Fuzzes the list scan (app/records/list_scan.h): list text in, run state out, with
// a fetch step that answers with list text from the input, so that list
// sources are followed and fetched lists scanned.
//
// Input: one flags byte (bits 0-1: the mode, 3 counting as update; bit 2:
// the opened list is a hand-off list; bit 3: start as "Start It Now!" does,
// scanning the fetched text alone), then the opened list's text, a NUL byte,
// and the text every fetch answers with (none: the fetch gives up).
//
// Checks: one fetch at most, whatever the lists name (none when the fetched
// text is scanned alone); every code that became part of the state is empty
// or a plain name; a fetched text beyond kMaxFetchedListBytes never reaches
// the scan (not reachable with libFuzzer's input sizes, but checked anyway).
//
// The run gets its own HOME, so that cleanup elements of hand-off lists
// delete in a sandbox folder of its own, and a product description with two
// archives there, so that install mode finds filesets to read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/records/list_scan.h"
#include "app/state/run_state.h"
#include "framework/file_spec.h"
#include "packlist/pack_entry.h"
#include "tools/pkatool/pkatool.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsSafeCodeOrEmpty(const SString& code) { return code.IsEmpty() || IsSafeEntryName(code); }

// The product description of install mode, beside its archives.
std::string g_descriptionPath;

class SFuzzHost : public SListScanHost {
 public:
  explicit SFuzzHost(const char* answer) : m_answer(answer) {}

  int fetches = 0;

  void ProductIdentified(const SProductIdentity& product) override {
    Check(IsSafeCodeOrEmpty(product.code));
    Check(IsSafeCodeOrEmpty(product.installCode));
  }
  SString DefaultServerUrl() override { return "http://127.0.0.1:1/tollan/cgi-bin/package.pl"; }
  bool FetchList(const SString&, std::string* text) override {
    ++fetches;
    if (m_answer == nullptr) return false;
    *text = m_answer;
    return true;
  }

 private:
  const char* m_answer;
};

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void Pack(const std::filesystem::path& source, const std::filesystem::path& archive,
          const char* code) {
  std::filesystem::create_directories(archive.parent_path());
  std::ostringstream out, err;
  if (pkatool::Run({"pack", source.string(), "-o", archive.string(), "--code", code, "--name",
                    code, "--version", "1.0"},
                   out, err) != 0) {
    std::fprintf(stderr, "list_scan_fuzz: %s", err.str().c_str());
    std::abort();
  }
}

// The run's own HOME, removed when the run ends.
std::string g_home;

void RemoveHome() {
  std::error_code ignored;
  std::filesystem::remove_all(g_home, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string home = (std::filesystem::temp_directory_path() / "orva-list-scan-fuzz-XXXXXX").string();
  Check(mkdtemp(home.data()) != nullptr);
  g_home = home;
  std::atexit(RemoveHome);
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR", "TMPDIR"}) {
    unsetenv(name);
  }
  const std::filesystem::path root(home);
  WriteFile(root / "src/demo/readme.txt", "demo");
  WriteFile(root / "src/extra/extra.txt", "extra");
  WriteFile(root / "src/uninstall/remove.txt", "remove");
  // "demo" beside the description (uninstallable, so the uninstaller beside
  // it comes along), "extra" in its "pka" folder.
  Pack(root / "src/demo", root / "dist/demo.pka", "demo");
  Pack(root / "src/extra", root / "dist/pka/extra.pka", "extra");
  Pack(root / "src/uninstall", root / "dist/uninstall.pka", "uninstall");
  g_descriptionPath = (root / "dist/demo.desc").string();
  WriteFile(g_descriptionPath, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = input.find('\0');
  const std::string opened = input.substr(0, split);
  const bool hasAnswer = split != std::string::npos;
  const std::string answer = hasAnswer ? input.substr(split + 1) : std::string();

  SRunState state;
  switch (flags & 3) {
    case 1:
      state.mode = kModeInstall;
      state.descriptionFile = SFileSpec(SString(g_descriptionPath.c_str()));
      break;
    case 2:
      state.mode = kModeUninstall;
      break;
    default:
      state.mode = kModeUpdate;
      break;
  }
  SFuzzHost host(hasAnswer ? answer.c_str() : nullptr);
  SListScan scan(state, host, "Orva Fuzz", "1.0");
  if (flags & 8) {
    std::string text;
    if (scan.FetchFromUrl(host.DefaultServerUrl(), &text)) {
      Check(text.size() <= kMaxFetchedListBytes);
      scan.ScanFetched(text.c_str());
    }
    // The one fetch made here; the fetched list's own sources are not followed.
    Check(host.fetches == 1);
  } else {
    scan.Scan(opened.c_str(), (flags & 4) != 0);
    Check(host.fetches <= 1);
  }
  Check(IsSafeCodeOrEmpty(state.product.code));
  Check(IsSafeCodeOrEmpty(state.product.installCode));
  for (const SOfferedFileset& offered : state.filesets) {
    Check(offered.fileset != nullptr);
    Check(IsSafeCodeOrEmpty(offered.fileset->code));
  }
  return 0;
}
