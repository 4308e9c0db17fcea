// The patch maker with the real xdelta3 (scripts/setup.sh installs it;
// without it these tests fail): the patches it keeps decode to the target
// with the installer's decoder, the ones it drops are not worth it, paths
// are arguments whatever they hold, and failures say what failed.
#include "tools/pkatool/patch_maker.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "framework/byte_sink.h"
#include "install/patch_base.h"
#include "install/vcdiff_decoder.h"
#include "string_ids.h"
#include "tests/test_util.h"

namespace {

// Each byte is the low eight bits of one draw. A given seed always yields the same bytes, and a
// second call on the same generator continues the sequence rather than repeating it.
std::string RandomBytes(std::mt19937* random, size_t count) {
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>((*random)() & 0xFF);
  return bytes;
}

// Decodes the patch against the file at basePath with the installer's own decoder. A failed Open
// or Finish is recorded as a test failure, but the bytes decoded so far are still returned, so the
// caller's comparison fails as well.
std::string Applied(const std::string& patch, const std::string& basePath) {
  SFilePatchBase base;
  EXPECT_TRUE(base.Open(SString(basePath.c_str())));
  std::string target;
  SStringSink sink(&target);
  SVcdiffDecoder decoder(&base, &sink);
  const bool ok = decoder.Write(patch.data(), patch.size());
  EXPECT_TRUE(decoder.Finish(ok)) << decoder.error().c_str();
  return target;
}

// compressBound sizes the buffer for the worst case, so compress2 always fits and leaves the real
// length in `length`. MakePatch's deflatedLength must match this number.
uint64_t Deflated(const std::string& bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(length, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                      reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION),
            Z_OK);
  return length;
}

TEST(PatchMakerPosixTest, KeepsPatchesWorthItThatDecodeToTheTarget) {
  testutil::ScratchDir dir;
  std::mt19937 random(33);
  // The edits are 14 bytes inserted at 1000, 700 bytes erased at 50000, and every 16th byte from
  // 90000 to 90399 overwritten, which is 25 bytes in all.
  const std::string base = RandomBytes(&random, 200000);
  std::string edited = base;
  edited.insert(1000, "a new function");
  edited.erase(50000, 700);
  for (size_t at = 90000; at < 90400; at += 16) edited[at] = 'x';
  // Drawn from the same generator after the base, so it continues the sequence instead of
  // repeating the base. Deflating it is expected to beat any patch.
  const std::string unrelated = RandomBytes(&random, 200000);
  // Blanks, quotes, a semicolon and a leading dash: arguments, never a
  // shell's words or xdelta3's options.
  const std::string basePath = dir.WriteFile("-base; rm \"it\"", base);
  const struct {
    const char* what;
    std::string target;
    bool worthIt;
  } cases[] = {
      {"an edited binary", edited, true},
      {"a file replaced entirely", unrelated, false},
      {"the same file", base, true},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same target file. Its blanks and quotes must reach xdelta3 as part
    // of a single argument.
    const std::string targetPath = dir.WriteFile("the target 'new'.bin", c.target);
    SPatch patch;
    const SResult made =
        MakePatch(SString(basePath.c_str()), SString(targetPath.c_str()), &patch);
    ASSERT_TRUE(made.ok()) << c.what << ": " << made.error().c_str();
    EXPECT_EQ(patch.worthIt, c.worthIt) << c.what;
    // The deflated length is reported whether or not the patch is kept.
    EXPECT_EQ(patch.deflatedLength, Deflated(c.target)) << c.what;
    if (c.worthIt) {
      // PatchWorthIt wants the patch clearly smaller than the deflated target. By its own test, 59
      // bytes against 100 passes and 60 does not.
      EXPECT_TRUE(PatchWorthIt(patch.bytes.size(), patch.deflatedLength)) << c.what;
      EXPECT_TRUE(Applied(patch.bytes, basePath) == c.target) << c.what;
    } else {
      // A patch that is not worth it comes back with no bytes at all.
      EXPECT_TRUE(patch.bytes.empty()) << c.what;
    }
  }
}

// The source window fitted to the base makes the very patch xdelta3's
// default window makes (for every base up to that default): releases stay
// byte for byte what they were, only faster.
TEST(PatchMakerPosixTest, AFittedSourceWindowMakesTheSamePatch) {
  testutil::ScratchDir dir;
  std::mt19937 random(34);
  for (const size_t size : {size_t{3000}, size_t{200000}, size_t{3000000}}) {
    const std::string base = RandomBytes(&random, size);
    std::string edited = base;
    edited.insert(size / 3, "an inserted run");
    for (size_t at = size / 2; at < size / 2 + 64; ++at) edited[at] = 'x';
    const std::string basePath = dir.WriteFile("base.bin", base);
    const std::string targetPath = dir.WriteFile("target.bin", edited);
    // The same options with "-B" and the value after it removed, so xdelta3 falls back to its own
    // default source window. erase(b, b + 2) relies on the value following the flag.
    std::vector<std::string> byDefault = XdeltaOptions(kVcdiffMaxWindow / 2);
    const auto b = std::find(byDefault.begin(), byDefault.end(), "-B");
    ASSERT_NE(b, byDefault.end());
    byDefault.erase(b, b + 2);
    std::string fitted, standard;
    // The fitted run takes its window from XdeltaSourceWindow. By patch_maker_test, that is the
    // base size clamped between kXdeltaMinSourceWindow and kXdeltaDefaultSourceWindow.
    ASSERT_TRUE(RunXdelta(XdeltaOptions(kVcdiffMaxWindow / 2, XdeltaSourceWindow(size)),
                          SString(basePath.c_str()), SString(targetPath.c_str()), &fitted)
                    .ok());
    ASSERT_TRUE(RunXdelta(byDefault, SString(basePath.c_str()), SString(targetPath.c_str()), &standard)
                    .ok());
    // Byte equality, not just a valid decode: the fitted window must not change what a release
    // ships.
    EXPECT_TRUE(fitted == standard) << size;
    EXPECT_TRUE(Applied(fitted, basePath) == edited) << size;
  }
}

// A relative path that starts with a dash is still a path.
TEST(PatchMakerPosixTest, RelativePathsWithADashAreFiles) {
  testutil::ScratchDir dir;
  // These files are named exactly like xdelta3's "-s" option and its "-" standard-input marker.
  // PathArgument turns them into "./-s" and "./-".
  dir.WriteFile("-s", std::string(5000, 'a'));
  dir.WriteFile("-", std::string(4000, 'a') + std::string(1000, 'b'));
  // getcwd with a null buffer allocates the name, which is freed below.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string patch;
  const SResult made = RunXdelta(XdeltaOptions(1 << 20), "-s", "-", &patch);
  // The folder is restored before any ASSERT, because a failing ASSERT returns from the test and
  // would leave the process in the scratch folder.
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  ASSERT_TRUE(made.ok()) << made.error().c_str();
  // The base is named by its absolute path because the old current folder is back. The patch turns
  // 5000 a's into 4000 a's followed by 1000 b's.
  EXPECT_EQ(Applied(patch, dir.Join("-s")), std::string(4000, 'a') + std::string(1000, 'b'));
}

TEST(PatchMakerPosixTest, FailuresSayWhatFailed) {
  testutil::ScratchDir dir;
  const std::string present = dir.WriteFile("present", "some bytes");
  const std::string missing = dir.Join("missing");
  SPatch patch;
  // A missing base and a missing target each give the cannot-read message, naming exactly the
  // missing path.
  SResult made = MakePatch(SString(missing.c_str()), SString(present.c_str()), &patch);
  EXPECT_STREQ(made.error().c_str(),
               SString::Substitute(SString(kStrPatchCannotRead), missing.c_str()).c_str());
  made = MakePatch(SString(present.c_str()), SString(missing.c_str()), &patch);
  EXPECT_STREQ(made.error().c_str(),
               SString::Substitute(SString(kStrPatchCannotRead), missing.c_str()).c_str());

  // xdelta3 refusing its options.
  std::string bytes;
  // xdelta3 refuses these options, and RunXdelta reports any non-zero wait status as the
  // failed-run message naming both paths.
  made = RunXdelta({"-e", "-W", "1"}, SString(present.c_str()), SString(present.c_str()), &bytes);
  EXPECT_STREQ(made.error().c_str(),
               SString::Substitute(SString(kStrPatchXdeltaFailed), present.c_str(), present.c_str())
                   .c_str());

  // No xdelta3 on the path.
  const std::string path = getenv("PATH");
  // The scratch folder holds no xdelta3, so posix_spawnp cannot find it. PATH is put back before
  // any check so that later tests can still run xdelta3.
  setenv("PATH", dir.path().c_str(), 1);
  made = RunXdelta(XdeltaOptions(1 << 20), SString(present.c_str()), SString(present.c_str()),
                   &bytes);
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(made.ok());
  EXPECT_NE(std::string(made.error().c_str()).find("xdelta3 cannot be started"), std::string::npos)
      << made.error().c_str();
}

}  // namespace
