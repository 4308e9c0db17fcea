/*
 * A command-line benchmark with three modes. generate writes a reproducible tree of text and
 * random files from a seed. install unpacks an archive's fileset into a destination and times it,
 * and fetch does the same with files taken from a server. Run picks the mode by argument count and
 * first word, and returns 0 on success, 1 on failure and 2 after printing the usage text. Install
 * can also drive a run journal around the unpack, backup planning, commit and finish steps.
 */
#include "tools/engine_bench/engine_bench.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "app/passes/run_journal.h"
#include "framework/event_queue.h"
#include "framework/file_spec.h"
#include "framework/ui/text/text_backend.h"
#include "install/file_installer.h"
#include "net/package_request.h"
#include "packlist/file_set.h"

namespace engine_bench {
namespace {

constexpr const char* kUsage =
    "usage: engine_bench generate DIR FILES MIB SEED [small]\n"
    "       engine_bench install ARCHIVE DEST\n"
    "       engine_bench fetch ARCHIVE DEST URL ARCHIVE_ID MAX_FETCHES\n";

const char* const kWords[] = {"installer", "archive", "record", "folder", "product", "the",
                              "of",        "and",     "file",   "data",   "server",  "to",
                              "version",   "window",  "shortcut", "update", "list",  "a"};

// Adds random words until at least `size` bytes are written; about one separator in eleven is a
// newline, chosen from bits above the ones that pick the word.
void AppendText(std::mt19937_64* gen, size_t size, std::string* out) {
  while (out->size() < size) {
    const uint64_t r = (*gen)();
    *out += kWords[r % (sizeof kWords / sizeof kWords[0])];
    *out += (r >> 20) % 11 == 0 ? '\n' : ' ';
  }
  // The last word may overshoot, so the string is cut back to exactly `size`.
  out->resize(size);
}

void AppendRandom(std::mt19937_64* gen, size_t size, std::string* out) {
  const size_t start = out->size();
  out->resize(start + size);
  // Each 64-bit draw fills eight bytes, lowest byte first; the last draw may be only partly used.
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t r = (*gen)();
    for (size_t j = 0; j < 8 && i + j < size; ++j) (*out)[start + i + j] = static_cast<char>(r >> (8 * j));
  }
}

int Generate(const std::string& dir, long files, long mib, unsigned seed, bool smallOnly,
             std::ostream& out, std::ostream& err) {
  std::mt19937_64 gen(seed);
  // Converts MiB to bytes: 10 gives 10485760.
  const uint64_t total = static_cast<uint64_t>(mib) << 20;
  // One large file per 500, sharing half of the bytes; the rest small.
  const long large = smallOnly ? 0 : files / 500;
  // Example with 1000 files and 10 MiB: 2 large files get 10485760 / 2 / 2 = 2621440 each, and the
  // 998 small files share the other 5242880, giving 5253 each after integer division.
  const uint64_t largeEach = large > 0 ? total / 2 / static_cast<uint64_t>(large) : 0;
  const uint64_t smallEach = (total - largeEach * static_cast<uint64_t>(large)) /
                             static_cast<uint64_t>(files - large > 0 ? files - large : 1);
  uint64_t written = 0;
  std::string data;
  for (long i = 0; i < files; ++i) {
    size_t size;
    // Indices 499, 999 and so on are large, which gives files / 500 large files.
    if (i % 500 == 499 && large > 0) {
      // Ranges from half to one and a half times largeEach, averaging largeEach.
      size = static_cast<size_t>(largeEach / 2 + gen() % (largeEach + 1));
    } else {
      // Ranges from 1 to 2 * smallEach, averaging about smallEach.
      size = static_cast<size_t>(1 + gen() % (2 * smallEach));
    }
    data.clear();
    if (gen() % 2 == 0) {
      AppendText(&gen, size, &data);
    } else {
      AppendRandom(&gen, size, &data);
    }
    // Files are spread over ten top folders and 97 subfolders, with every third file one level
    // deeper. Odd indices get .txt and even ones .bin, whatever their content.
    const std::string folder = dir + "/d" + std::to_string(i % 10) + "/s" + std::to_string(i % 97) +
                               (i % 3 == 0 ? "/deep" : "");
    std::filesystem::create_directories(folder);
    std::ofstream file(folder + "/f" + std::to_string(i) + (i % 2 ? ".txt" : ".bin"),
                       std::ios::binary);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open or write stops generation with status 1.
    if (!file) {
      err << "engine_bench: cannot write below " << folder << "\n";
      return 1;
    }
    written += data.size();
  }
  out << "files " << files << " bytes " << written << "\n";
  return 0;
}

// `session`: the network session the fetches run in (unused without `url`).
int Install(const std::string& archive, const std::string& dest, const std::string& url,
            const std::string& archiveId, long maxFetches, bool durable, SNetSession& session,
            std::ostream& out, std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  SFileSet set;
  if (!set.ReadArchiveFileSet(SString(archive.c_str()))) {
    err << "engine_bench: cannot read the fileset of " << archive << "\n";
    return 1;
  }
  SFileInstaller installer{SFileSpec(SString(dest.c_str()))};
  // As the installation pass keeps it: every folder and temporary file
  // noted, every move named and made durable before the first rename, the
  // changed folders synced before the journal is done.
  SRunJournal journal;
  // Without `durable` the journal is never begun or handed to the installer.
  if (durable) {
    if (!journal.Begin(set.code, false)) {
      err << "engine_bench: cannot begin the journal\n";
      return 1;
    }
    installer.SetJournalNotes(&journal);
  }
  set.Accept(&installer);
  if (url.empty()) {
    if (!installer.OpenArchive(SString(archive.c_str()))) {
      err << "engine_bench: cannot open " << archive << "\n";
      return 1;
    }
  } else {
    // With a URL the archive file is read only for its fileset; the files come from the server.
    installer.UseServer(session, SString(url.c_str()), SString(archiveId.c_str()));
    installer.SetMaxFetchesInFlight(static_cast<size_t>(maxFetches));
  }
  bool ok = installer.UnpackAll(nullptr);
  if (ok && durable) {
    uint32_t counter = 0;
    std::vector<SString> temporaries;
    // Once ok turns false, the loop stops adding items and both Commit and CommitAll are skipped.
    ok = installer.PlanBackups(&counter);
    for (const SInstallItem& item : installer.items()) {
      if (!ok) break;
      temporaries.push_back(item.temporary.GetPath());
      ok = journal.AddItem(item.temporary.GetPath(), item.destination.GetPath(),
                           item.backup.IsValid() ? item.backup.GetPath() : SString());
    }
    ok = ok && journal.Commit(temporaries);
  }
  ok = ok && installer.CommitAll(nullptr);
  if (ok && durable) {
    std::vector<SString> folders;
    for (const SInstallItem& item : installer.items()) {
      SFileSpec parent = item.destination;
      // Each item adds its parent folder, so a folder that holds several items is listed several
      // times.
      if (parent.ToParent()) folders.push_back(parent.GetPath());
    }
    ok = journal.Done(folders);
  }
  if (ok) {
    installer.FinishAll();
    journal.Finish();
  } else {
    // On any failure the installer rolls back and the journal is finished, as on success, before
    // status 1 is returned.
    installer.RollBack();
    journal.Finish();
    err << "engine_bench: " << installer.result().error().c_str() << "\n";
    return 1;
  }
  // The time covers everything from reading the fileset through the final finish, but not the
  // printout.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out << "items " << installer.items().size() << " seconds " << seconds << "\n";
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // generate takes four arguments, or five when the last one is the word "small"; std::stol and
  // std::stoul throw on text that is not a number.
  if ((args.size() == 5 || (args.size() == 6 && args[5] == "small")) && args[0] == "generate") {
    return Generate(args[1], std::stol(args[2]), std::stol(args[3]),
                    static_cast<unsigned>(std::stoul(args[4])), args.size() == 6, out, err);
  }
  if (args.size() == 3 && (args[0] == "install" || args[0] == "install-durable")) {
    SNetSession session;
    // install-durable takes install's arguments and turns on the journal.
    return Install(args[1], args[2], std::string(), std::string(), 0,
                   args[0] == "install-durable", session, out, err);
  }
  if (args.size() == 6 && args[0] == "fetch") {
    // The package exchange waits on the main thread's event queue; its
    // handshake shows a transfer window, which the text backend draws
    // nowhere here.
    SEventQueue::Get().SetMainThread();
    STextBackend::Io io;
    // Output from the text backend is discarded.
    io.write = [](const std::string&) {};
    STextBackend backend(io);
    SUiBackend::SetCurrent(&backend);
    SNetSession session;
    const int status =
        Install(args[1], args[2], args[3], args[4], std::stol(args[5]), false, session, out, err);
    // After the install, whatever its status, a package request on the same session sends EndChain
    // to the server URL.
    SPackageRequest request(session);
    request.SetServerUrl(SString(args[3].c_str()));
    request.EndChain();
    // The backend is unset before it goes out of scope at return.
    SUiBackend::SetCurrent(nullptr);
    return status;
  }
  err << kUsage;
  return 2;
}

}  // namespace engine_bench
