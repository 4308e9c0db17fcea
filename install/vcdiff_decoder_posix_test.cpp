// The VCDIFF decoder against what xdelta3 really writes, for the kinds of
// change releases bring: each base and target is made here, xdelta3 makes
// the patch (as the patch maker runs it, and with its own defaults), and
// the decoder, reading the base from disk, must make the target's bytes
// exactly, however the patch arrives. xdelta3 is installed by
// scripts/setup.sh: without it these tests fail.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/byte_sink.h"
#include "install/patch_base.h"
#include "install/vcdiff_decoder.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/pkatool/patch_maker.h"

namespace {

std::string RandomBytes(std::mt19937* random, size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>((*random)() & 0xFF);
  return bytes;
}

// An executable-like file changed as a rebuild changes one: bytes changed
// here and there, runs inserted and removed, a block moved.
std::string EditedBinary(std::mt19937* random, const std::string& base) {
  std::string target = base;
  for (int i = 0; i < 40; ++i) target[(*random)() % target.size()] = static_cast<char>((*random)());
  for (int i = 0; i < 8; ++i) {
    target.insert((*random)() % target.size(), RandomBytes(random, 1 + (*random)() % 300));
    const size_t at = (*random)() % target.size();
    target.erase(at, std::min<size_t>(target.size() - at, 1 + (*random)() % 500));
  }
  const std::string moved = target.substr(target.size() / 3, 2000);
  target.erase(target.size() / 3, 2000);
  return target + moved;
}

std::string LogLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += "2026-12-14 04:" + std::to_string(10 + i % 50) + " placed file number " +
            std::to_string(i) + " (" + std::to_string(i * 37 % 9000) + " bytes)\n";
  }
  return text;
}

struct SCase {
  const char* what;
  std::string base;
  std::string target;
  std::vector<std::string> options;
};

std::vector<SCase> Cases() {
  std::mt19937 random(20261214);
  const std::vector<std::string> standard = XdeltaOptions(kVcdiffMaxWindow / 2);
  std::vector<std::string> smallWindows = XdeltaOptions(1 << 14);
  // Target windows of 16 KiB and a source window of 512 KiB (xdelta3's
  // smallest), so a 1 MiB file takes dozens of windows, each copying from
  // its own segment of the base.
  smallWindows.insert(smallWindows.end(), {"-B", std::to_string(1 << 19)});
  std::vector<SCase> cases;
  const std::string binary = RandomBytes(&random, 300000);
  cases.push_back({"an edited executable", binary, EditedBinary(&random, binary), standard});
  const std::string log = LogLines(0, 3000);
  cases.push_back({"an appended log", log, log + LogLines(3000, 500), standard});
  cases.push_back({"a file replaced entirely", RandomBytes(&random, 70000),
                   RandomBytes(&random, 90000), standard});
  cases.push_back({"an emptied file", RandomBytes(&random, 5000), "", standard});
  cases.push_back({"an empty base", "", LogLines(0, 200), standard});
  cases.push_back({"both empty", "", "", standard});
  std::string runs = binary.substr(0, 50000) + std::string(30000, '\0') + binary.substr(60000) +
                     std::string(5000, '\xFF');
  cases.push_back({"long runs of one byte", binary, runs, standard});
  const std::string large = RandomBytes(&random, 3 << 19);
  cases.push_back({"a large file over several windows", large, EditedBinary(&random, large),
                   smallWindows});
  cases.push_back({"a log over several windows", log + log, log + LogLines(100, 2000) + log,
                   smallWindows});
  // xdelta3's own defaults but for secondary compression: an application
  // header, which the decoder skips.
  cases.push_back({"xdelta3's application header", binary, EditedBinary(&random, binary),
                   {"-e", "-S", "none"}});
  return cases;
}

std::string DecodeFile(const std::string& patch, const std::string& basePath, size_t chunk,
                       SString* error) {
  SFilePatchBase base;
  EXPECT_TRUE(base.Open(SString(basePath.c_str())));
  std::string target;
  SStringSink sink(&target);
  SVcdiffDecoder decoder(&base, &sink);
  bool writing = true;
  for (size_t at = 0; writing && at < patch.size(); at += chunk) {
    writing = decoder.Write(patch.data() + at, std::min(chunk, patch.size() - at));
  }
  if (!decoder.Finish(writing)) *error = decoder.error();
  return target;
}

TEST(VcdiffDecoderPosixTest, XdeltaPatchesRoundTrip) {
  testutil::ScratchDir dir;
  for (const SCase& c : Cases()) {
    const std::string basePath = dir.WriteFile("base", c.base);
    const std::string targetPath = dir.WriteFile("target", c.target);
    std::string patch;
    const SResult made =
        RunXdelta(c.options, SString(basePath.c_str()), SString(targetPath.c_str()), &patch);
    ASSERT_TRUE(made.ok()) << c.what << ": " << made.error().c_str();
    for (size_t chunk : {SIZE_MAX, size_t{8192}, size_t{333}}) {
      SString error;
      const std::string decoded = DecodeFile(patch, basePath, chunk, &error);
      EXPECT_TRUE(error.IsEmpty()) << c.what << ", chunks of " << chunk << ": " << error.c_str();
      EXPECT_TRUE(decoded == c.target) << c.what << ", chunks of " << chunk << ": "
                                       << decoded.size() << " bytes, not " << c.target.size();
    }
  }
}

// What the decoder refuses, from xdelta3 itself: secondary compression,
// and a patch applied to another base than the one it was made from
// (xdelta3's window checksum catches it).
TEST(VcdiffDecoderPosixTest, XdeltaPatchesItCannotTakeAreRefused) {
  testutil::ScratchDir dir;
  std::mt19937 random(7);
  const std::string base = RandomBytes(&random, 100000);
  const std::string basePath = dir.WriteFile("base", base);
  const std::string targetPath = dir.WriteFile("target", EditedBinary(&random, base));
  std::string otherBase = base;
  for (size_t at = 0; at < otherBase.size(); at += 1000) otherBase[at] ^= 0x5A;
  const std::string otherPath = dir.WriteFile("other", otherBase);

  std::string compressed;
  ASSERT_TRUE(RunXdelta({"-e", "-S", "djw", "-A"}, SString(basePath.c_str()),
                        SString(targetPath.c_str()), &compressed)
                  .ok());
  SString error;
  DecodeFile(compressed, basePath, SIZE_MAX, &error);
  EXPECT_STREQ(error.c_str(), SString(kStrVcdiffSecondaryCompression).c_str());

  std::string patch;
  ASSERT_TRUE(RunXdelta(XdeltaOptions(kVcdiffMaxWindow / 2), SString(basePath.c_str()),
                        SString(targetPath.c_str()), &patch)
                  .ok());
  error = SString();
  DecodeFile(patch, otherPath, SIZE_MAX, &error);
  EXPECT_STREQ(error.c_str(), SString::Substitute(SString(kStrVcdiffChecksum), "5").c_str());
}

}  // namespace
