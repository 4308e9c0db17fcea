// What the package server's tests share: requests, reply bodies taken
// apart, and archives packed into a scratch repository.
#ifndef ORVA_TOOLS_PKGSERVER_PKGSERVER_TEST_SUPPORT_FOR_TEST_H_
#define ORVA_TOOLS_PKGSERVER_PKGSERVER_TEST_SUPPORT_FOR_TEST_H_

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "net/package_frame.h"
#include "tests/test_util.h"
#include "tools/pkatool/pkatool.h"

namespace pkgserver {
namespace testing_support {

inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A request body as the installer sends it: token, then the frame.
inline std::string Request(const std::string& payload, uint32_t token = 0) {
  return EncodePackageFrame(payload, RandomSaltValue, /*withToken=*/true, token);
}

// A reply body taken apart: result line, then the payload of its frame.
struct ParsedReply {
  std::string line;
  std::string payload;
  bool frameOk = false;
};

inline ParsedReply ParseReplyBody(std::string_view body) {
  ParsedReply parsed;
  const size_t zero = body.find('\0');
  if (zero == std::string_view::npos) return parsed;
  parsed.line = std::string(body.substr(0, zero));
  parsed.frameOk = DecodePackageFrame(body.substr(zero + 1), &parsed.payload);
  return parsed;
}

// Packs the folder `source` of `dir` into repo/archives/STEM.pka.
inline void PackArchive(const testutil::ScratchDir& dir, const std::string& source,
                        const std::string& stem, const std::string& code, const std::string& name) {
  dir.MakeDir("repo/archives");
  std::ostringstream out, err;
  ASSERT_EQ(pkatool::Run({"pack", dir.Join(source), "-o", dir.Join("repo/archives/" + stem + ".pka"),
                          "--code", code, "--name", name, "--version", "1.0"},
                         out, err),
            0)
      << err.str();
}

}  // namespace testing_support
}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_PKGSERVER_TEST_SUPPORT_FOR_TEST_H_
