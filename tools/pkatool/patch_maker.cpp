/*
 * Measures and makes the patch for one changed file. MakePatch reads the base's length to pick
 * xdelta3's source window, measures the target deflated with DeflatedLength, runs xdelta3 with
 * XdeltaOptions and keeps the bytes only when PatchWorthIt holds. PatchMakesTarget separately
 * replays a patch through the installer's decoder and checks its length and SHA-256.
 */
#include "tools/pkatool/patch_maker.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/stream.h"
#include "install/patch_base.h"
#include "install/signature.h"
#include "install/vcdiff_decoder.h"
#include "string_ids.h"

uint64_t XdeltaSourceWindow(uint64_t baseLength) {
  // A 100 KiB base gets 512 KiB, a 3 MB base its own length, and a 100 MiB base 64 MiB.
  return std::clamp(baseLength, kXdeltaMinSourceWindow, kXdeltaDefaultSourceWindow);
}

std::vector<std::string> XdeltaOptions(size_t window, uint64_t sourceWindow) {
  return {"-e", "-9", "-S", "none", "-A", "-D", "-W", std::to_string(window),
          "-B", std::to_string(sourceWindow)};
}

bool DeflatedLength(const SString& path, uint64_t* length) {
  SFileStream in;
  if (!in.Open(path, SFileStream::kRead)) return false;
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  std::vector<unsigned char> input(64 << 10), output(64 << 10);
  uint64_t total = 0;
  bool ok = true;
  // Only the compressed byte count is kept, and each 64 KiB of output is overwritten. The inner
  // loop drains while output fills the buffer. On the last, empty read it finishes with Z_FINISH
  // until Z_STREAM_END, so an empty file still counts deflate's header and trailer.
  for (bool end = false; ok && !end;) {
    const int64_t got = in.ReadSome(input.data(), static_cast<int64_t>(input.size()));
    if (got < 0) {
      ok = false;
      break;
    }
    end = got == 0;
    zs.next_in = input.data();
    zs.avail_in = static_cast<uInt>(got);
    int status = Z_OK;
    do {
      zs.next_out = output.data();
      zs.avail_out = static_cast<uInt>(output.size());
      status = deflate(&zs, end ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) ok = false;
      total += output.size() - zs.avail_out;
    } while (ok && (zs.avail_out == 0 || (end && status != Z_STREAM_END)));
  }
  deflateEnd(&zs);
  if (!ok) return false;
  *length = total;
  return true;
}

bool PatchWorthIt(uint64_t patchLength, uint64_t deflatedLength) {
  // Both are file lengths far below 2^57, so the products cannot wrap.
  return patchLength * 100 < deflatedLength * kPatchWorthPercent;
}

bool PatchMakesTarget(const std::string& patch, const SString& base, uint64_t targetLength,
                      const uint8_t targetHash[kSha256Size], SString* why) {
  SFilePatchBase baseFile;
  if (!baseFile.Open(base)) {
    *why = SString::Substitute(SString(kStrPatchCannotRead), base);
    return false;
  }
  SSha256Sink made;
  SVcdiffDecoder decoder(&baseFile, &made, targetLength);
  decoder.Write(patch.data(), patch.size());
  uint8_t digest[kSha256Size];
  if (!decoder.Finish(true)) {
    *why = decoder.error();
    return false;
  }
  if (made.ByteCount() != targetLength || !made.Final(digest) ||
      std::memcmp(digest, targetHash, kSha256Size) != 0) {
    *why = SString(kStrPatchReasonResult);
    return false;
  }
  return true;
}

SResult MakePatch(const SString& base, const SString& target, SPatch* patch) {
  *patch = SPatch();
  SFileStream baseFile;
  if (!baseFile.Open(base, SFileStream::kRead)) {
    return SResult::Failure(SString::Substitute(SString(kStrPatchCannotRead), base));
  }
  const int64_t baseLength = baseFile.Length();
  baseFile.Close();
  if (baseLength < 0) {
    return SResult::Failure(SString::Substitute(SString(kStrPatchCannotRead), base));
  }
  uint64_t deflated = 0;
  if (!DeflatedLength(target, &deflated)) {
    return SResult::Failure(SString::Substitute(SString(kStrPatchCannotRead), target));
  }
  std::string bytes;
  SResult result = RunXdelta(
      XdeltaOptions(kVcdiffMaxWindow / 2, XdeltaSourceWindow(static_cast<uint64_t>(baseLength))), base,
      target, &bytes);
  if (!result.ok()) return result;
  patch->deflatedLength = deflated;
  patch->worthIt = PatchWorthIt(bytes.size(), deflated);
  if (patch->worthIt) patch->bytes = std::move(bytes);
  return result;
}
