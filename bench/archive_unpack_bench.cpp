// Unpacking one 256 MiB file record (half text, half random bytes) through
// the whole stream (descrambling, part checksum, method tag, inflate, output
// checksum) against zlib's inflate alone on the same deflate stream. Prints
// the ratio of the two times; the goal is at most 1.25.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "install/adler32.h"
#include "install/archive_builder.h"
#include "install/file_unpacker.h"
#include "install/deflate_filter.h"
#include "install/zlib_filters.h"

namespace {

// Builds one fixture, made once before timing: a payload, its zlib deflate stream, and that stream
// wrapped as an archive part. It then times unpacking the part through SFileUnpacker into a null
// sink against bare zlib inflate of the same stream, both fed in 64 KiB chunks. RatioReporter
// records each benchmark's real and CPU time per iteration as runs are reported, and main prints
// unpack over inflate after all runs. size_t{256} << 20 is 268,435,456 bytes, half of them text.
constexpr size_t kFileSize = size_t{256} << 20;
constexpr size_t kFeed = 65536;  // the archive reader's chunk

struct Fixture {
  std::string deflated;  // the zlib stream
  std::string record;    // the stored part around it
  uint32_t datachk = 0;
};

const Fixture& Data() {
  // The fixture is allocated on the heap and never deleted, so it lives until exit, and the
  // static's initialiser runs only once.
  static const Fixture* fixture = [] {
    auto* f = new Fixture();
    std::string data;
    data.reserve(kFileSize);
    static const char* words[] = {"installer ", "archive ", "of ", "the ", "product ", "files\n",
                                  "version ", "1.5 ", "checksum ", "record "};
    // A fixed seed gives the same text and random bytes on every run, so timings can be compared
    // between runs.
    std::mt19937 gen(1);
    while (data.size() < kFileSize / 2) data += words[gen() % 10];
    // The last word may overshoot the half, so the text is cut back to exactly 134,217,728 bytes.
    // That is a multiple of 4, so the 4-byte random words end exactly at kFileSize.
    data.resize(kFileSize / 2);
    while (data.size() < kFileSize) {
      uint32_t v = gen();
      data.append(reinterpret_cast<const char*>(&v), 4);
    }
    // The checksum covers the uncompressed data; it is handed to the unpacker as datachk to check
    // its output against.
    f->datachk = ArchiveAdler32(kArchiveAdlerStart, data.data(), data.size());
    SStringSink zsink(&f->deflated);
    SDeflateFilter deflater(&zsink);
    deflater.Write(data.data(), data.size());
    deflater.Finish(true);
    SStringSink rsink(&f->record);
    SArchivePartWriter part(&rsink, 0x2468ACE1, kMethodZlibTag);
    part.Write(f->deflated.data(), f->deflated.size());
    part.Finish(true);
    return f;
  }();
  return *fixture;
}

void BM_UnpackRecord(benchmark::State& state) {
  const Fixture& f = Data();
  for (auto _ : state) {
    // A fresh unpacker each iteration starts from the part's beginning. Both lengths fit in
    // int32_t, since 268,435,456 is below 2^31.
    SFileUnpacker unpacker(std::make_unique<SNullSink>(),
                           SRecordLayout{.cdatalen = static_cast<int32_t>(f.record.size()),
                                         .datachk = f.datachk,
                                         .datalen = static_cast<int32_t>(kFileSize)});
    bool ok = true;
    // Feeding stops at the first failed Write, and Finish then receives false. For example, a
    // 1,000,000-byte record goes in as 15 chunks of 65,536 and a last one of 16,960.
    for (size_t at = 0; at < f.record.size() && ok; at += kFeed) {
      ok = unpacker.Write(f.record.data() + at, std::min(kFeed, f.record.size() - at));
    }
    if (!unpacker.Finish(ok)) state.SkipWithError("unpacking failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_InflateOnly(benchmark::State& state) {
  const Fixture& f = Data();
  std::unique_ptr<unsigned char[]> out(new unsigned char[32768]);
  for (auto _ : state) {
    z_stream zs{};
    inflateInit(&zs);
    int ret = Z_OK;
    // The loop also ends at Z_STREAM_END, even if input remains.
    for (size_t at = 0; at < f.deflated.size() && ret != Z_STREAM_END; at += kFeed) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.deflated.data() + at));
      zs.avail_in = static_cast<uInt>(std::min(kFeed, f.deflated.size() - at));
      do {
        zs.next_out = out.get();
        zs.avail_out = 32768;
        ret = inflate(&zs, Z_NO_FLUSH);
        benchmark::DoNotOptimize(out[0]);
      } while (ret == Z_OK && zs.avail_out == 0);
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) break;
    }
    inflateEnd(&zs);
    if (ret != Z_STREAM_END) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_UnpackRecord)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Keeps each benchmark's time per iteration, to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only per-iteration runs count, so aggregate rows are skipped, and the zero-iteration check
      // keeps the division defined.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
      const double cpu = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_name.function_name == "BM_UnpackRecord") {
        unpack = t;
        unpackCpu = cpu;
      }
      if (run.run_name.function_name == "BM_InflateOnly") {
        inflate = t;
        inflateCpu = cpu;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double unpack = 0;
  double inflate = 0;
  double unpackCpu = 0;
  double inflateCpu = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Data();  // build the fixture before timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio prints only when both benchmarks ran; a filter that selects just one leaves a time
  // at zero.
  if (reporter.unpack > 0 && reporter.inflate > 0) {
    std::printf("unpack / inflate alone: %.3f (goal <= 1.25); in CPU time: %.3f\n",
                reporter.unpack / reporter.inflate, reporter.unpackCpu / reporter.inflateCpu);
  }
  benchmark::Shutdown();
  return 0;
}
