// Fuzzes the package server's request handling: request body in, reply
// body out, against a small repository packed at start-up in a temporary
// folder.
//
// Input: one mode byte, then data.
//   0: the data is the request body as received (token and frame).
//   1: the data is a command payload; it is framed first, so the fuzzer
//      reaches the command parser.
//   2: the data is the fields of command 1 or 2 (the next byte chooses):
//      framed with the command number in front, to reach the lookups.
// Every reply must be a result line, a zero byte and an intact reply frame
// of the announced length; a successful item reply holds the whole record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/package_frame.h"
#include "tools/pkatool/pkatool.h"
#include "tools/pkgserver/package_server.h"
#include "tools/pkgserver/repository.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(g_folder, ignored);
}

void WriteFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Two archives and a product of both; one archive name without a manifest.
pkgserver::SPackageServer* MakeServer() {
  std::random_device random;
  g_folder = fs::temp_directory_path() / ("orva-pkgserver-fuzz-" + std::to_string(random()));
  atexit(RemoveFolder);
  WriteFile(g_folder / "src/App/readme.txt", "hello\n");
  WriteFile(g_folder / "src/App/bin/tool.bin", std::string(3000, 't'));
  WriteFile(g_folder / "src/Extra/x.cfg", "k=v\n");
  fs::create_directories(g_folder / "repo/archives");
  std::ostringstream out, err;
  for (const auto& [source, stem] : {std::pair{"App", "main"}, std::pair{"Extra", "extra"}}) {
    if (pkatool::Run({"pack", (g_folder / "src" / source).string(), "-o",
                      (g_folder / "repo/archives" / (std::string(stem) + ".pka")).string(),
                      "--code", stem, "--name", stem, "--version", "1.0"},
                     out, err) != 0) {
      abort();
    }
  }
  WriteFile(g_folder / "repo/products/demo.txt",
            "code: demo\nname: Demo\nversion: 1.0\nattrs: install_code=\"demo\"\n"
            "archive: main\narchive: extra optional grp=\"G\"\n");
  static pkgserver::SRepository repository;
  std::vector<std::string> warnings;
  std::string error;
  if (!repository.Load((g_folder / "repo").string(), &warnings, &error)) abort();
  uint32_t salt = 1;
  return new pkgserver::SPackageServer(&repository, 0x01020304,
                                       [salt]() mutable { return salt = salt * 69069u + 1; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pkgserver::SPackageServer* server = MakeServer();
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string body;
  if (mode == 0) {
    body = input;
  } else if (mode == 1) {
    body = EncodePackageFrame(input, server->salts(), true, 0);
  } else {
    if (input.empty()) return 0;
    std::string payload;
    AppendUInt32BE((input[0] & 1) != 0 ? kPackageCommandFetchItem : kPackageCommandFileList,
                   &payload);
    payload += input.substr(1);
    body = EncodePackageFrame(payload, server->salts(), true, 0);
  }

  pkgserver::SReply reply = server->Handle(body, "http://fuzz.example/tollan/cgi-bin/package.pl");
  const bool item = reply.record != nullptr;
  const int64_t payloadLength = reply.PayloadLength();
  if (item && reply.code != 0) abort();
  const std::string line = reply.ResultLine();
  pkgserver::SReplyBody out(std::move(reply), server->salts());
  std::string bytes;
  if (!out.ReadAll(&bytes) || static_cast<int64_t>(bytes.size()) != out.Length()) abort();
  const size_t zero = bytes.find('\0');
  if (zero != line.size() || bytes.compare(0, zero, line) != 0) abort();
  std::string payload;
  if (!DecodePackageFrame(std::string_view(bytes).substr(zero + 1), &payload)) abort();
  if (static_cast<int64_t>(payload.size()) != payloadLength) abort();
  return 0;
}
