// MakePatch: the binary patch from an earlier release's file to this
// release's, made with xdelta3 at release time.
//
// xdelta3 runs as a program (an argument vector, never a shell: paths are
// arguments, whatever they hold) and writes into a private temporary
// folder of its own, removed afterwards. Its options keep the patch to the
// standard VCDIFF form the installer's decoder reads
// (install/vcdiff_decoder.h): no secondary compression (-S none; the patch
// is deflated in its record like any item), no application header (-A: it
// would only carry temporary file names), no external decompression of the
// inputs (-D: the bytes are patched as they are installed), and windows of
// half the decoder's limit (-W).
//
// The source window (-B) is the base's length, within xdelta3's own bounds
// (512 KiB at least, its default of 64 MiB at most). xdelta3 reserves the
// whole window whatever the base's size, and a release runs it once per
// changed file and base: with the default, releases of many small files
// spent most of their time in the system on those 64 MiB. A window that
// holds the whole base, as the default does for any base up to 64 MiB,
// gives the same patch byte for byte (measured over 200 edited files of
// the delta benchmark and bases of 3 and 15 MB: identical, the runs 30
// times faster).
//
// A patch is worth sending only when it is clearly smaller than the file
// sent whole, which travels deflated: the rule is a patch below 60 % of the
// deflated file. Near that line the installer's extra work (reading the
// base, checking both hashes, a fallback fetch when the base has changed)
// costs more than the bytes it saves.
#ifndef ORVA_TOOLS_PKATOOL_PATCH_MAKER_H_
#define ORVA_TOOLS_PKATOOL_PATCH_MAKER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/result.h"
#include "framework/sstring.h"

// A patch is kept when patch * 100 < deflated target * this.
constexpr uint64_t kPatchWorthPercent = 60;

struct SPatch {
  std::string bytes;            // the VCDIFF patch
  uint64_t deflatedLength = 0;  // the target's length when deflated whole
  bool worthIt = false;         // the rule above holds; else `bytes` is empty
};

// xdelta3's bounds of the source window, and its default.
constexpr uint64_t kXdeltaMinSourceWindow = uint64_t{512} << 10;
constexpr uint64_t kXdeltaDefaultSourceWindow = uint64_t{64} << 20;

// The source window for a base of `baseLength` bytes (see above).
uint64_t XdeltaSourceWindow(uint64_t baseLength);

// xdelta3's encoding options (not the paths): the standard form above,
// with target windows of `window` bytes and a source window of
// `sourceWindow` bytes (xdelta3's default unless given).
std::vector<std::string> XdeltaOptions(size_t window,
                                       uint64_t sourceWindow = kXdeltaDefaultSourceWindow);

// Runs xdelta3 with `options`, then "-s BASE TARGET OUTPUT", and returns the
// patch it wrote in `patch`. Fails when xdelta3 cannot be started or
// reports a failure.
SResult RunXdelta(const std::vector<std::string>& options, const SString& base,
                  const SString& target, std::string* patch);

// The length of `path`'s bytes deflated as a record's data is (zlib,
// default level); false when the file cannot be read.
bool DeflatedLength(const SString& path, uint64_t* length);

// Whether a patch of `patchLength` bytes is worth sending instead of a file
// that deflates to `deflatedLength` bytes.
bool PatchWorthIt(uint64_t patchLength, uint64_t deflatedLength);

// Whether the installer's own decoder (install/vcdiff_decoder.h) makes,
// from `patch` applied to the file `base`, exactly `targetLength` bytes
// whose SHA-256 is `targetHash`; false with the reason in `why`. A release
// checks each patch so: one that no installer can use (an xdelta3 that
// writes a form the decoder refuses) would only cost every installer a
// fetch for nothing before the whole file.
bool PatchMakesTarget(const std::string& patch, const SString& base, uint64_t targetLength,
                      const uint8_t targetHash[32], SString* why);

// Makes the patch from `base` to `target` and decides whether it is worth
// it. Fails (with a text) when a file cannot be read or xdelta3 fails; a
// patch not worth it is a success with `worthIt` false.
SResult MakePatch(const SString& base, const SString& target, SPatch* patch);

#endif  // ORVA_TOOLS_PKATOOL_PATCH_MAKER_H_
