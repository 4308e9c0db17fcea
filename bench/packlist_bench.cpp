// Reading and writing large pack lists.
//
// The list is a generated full-form pack list: one root folder, folders of
// 999 files each, every file with the attributes the package server sends
// (about 300 bytes a line). BM_ReadPackList reads it into a tree (and frees
// the tree); BM_ExpatParse, the peer, parses the same text as well-formed
// XML ("/>" on files) with libexpat, counting elements and building
// nothing. BM_WritePackList writes the tree back to memory. Each reports
// MB/s and entries/s; the summary after the run gives our read time over
// expat's at 100,000 entries (goal: at most 2.0) and the time at 100,000
// entries over the time at 10,000 (linear growth: about 10).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "framework/stream.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_writer.h"

namespace {

constexpr int kFilesPerFolder = 999;

std::unique_ptr<SFileSet> MakeFileSet(int entries) {
  auto fs = std::make_unique<SFileSet>();
  fs->code = "bigproduct";
  fs->name = "Big Product";
  fs->version = 0x02150000;
  fs->uninstall = 0;  // no flag attributes anywhere, so the text is also XML
  auto root = std::make_unique<SPackFolder>();
  root->name = "Big Product";
  root->destination = kDestApplication;
  int made = 1;
  for (int d = 0; made < entries; ++d) {
    auto folder = std::make_unique<SPackFolder>();
    folder->name = SString::FromInt(d) + " Folder";
    folder->destination = kDestApplication;
    folder->cdate = 3000000000u + static_cast<uint32_t>(d);
    folder->mdate = folder->cdate + 60;
    ++made;
    for (int f = 0; f < kFilesPerFolder && made < entries; ++f, ++made) {
      auto file = std::make_unique<SPackFile>();
      file->name = SString("File number ") + SString::FromInt(f) + ".dat";
      file->destination = kDestApplication;
      // Operators without "<", which XML does not allow in a value.
      static const uint32_t kOps[] = {kOpNone, kOpEqual, kOpNotEqual, kOpGreaterEqual, kOpGreater};
      file->win.op = kOps[f % 5];
      file->win.version = file->win.op == kOpNone ? 0 : 0x0400;
      file->cdate = 3100000000u + static_cast<uint32_t>(made);
      file->mdate = file->cdate + 3600;
      file->datapos = made * 4096;
      file->cdatalen = 1000 + f;
      file->datalen = 2000 + f * 3;
      file->datachk = 0x9E3779B9u * static_cast<uint32_t>(made);
      file->rsrclen = 300 + f;
      file->rsrcchk = 0x85EBCA6Bu * static_cast<uint32_t>(made);
      file->crsrclen = 200 + f;
      file->type = 0x54455854;
      file->creator = 0x74746B63;
      file->flags = static_cast<uint16_t>(f);
      file->locx = f % 400;
      file->locy = -(f % 300);
      std::unique_ptr<SPackEntry> entry = std::move(file);
      folder->AddChild(std::move(entry));
    }
    std::unique_ptr<SPackEntry> entry = std::move(folder);
    root->AddChild(std::move(entry));
  }
  fs->SetRoot(std::move(root));
  return fs;
}

struct Lists {
  std::string text;  // our full form
  std::string xml;   // the same with "/>" on files
  std::unique_ptr<SFileSet> tree;
};

const Lists& ListOf(int entries) {
  static std::map<int, Lists> cache;
  auto it = cache.find(entries);
  if (it != cache.end()) return it->second;
  Lists& lists = cache[entries];
  lists.tree = MakeFileSet(entries);
  SMemoryStream out;
  WriteFileSet(*lists.tree, &out, "", false);
  lists.text = out.Data();
  lists.xml.reserve(lists.text.size());
  size_t start = 0;
  while (start < lists.text.size()) {
    size_t end = lists.text.find("\r\n", start);
    std::string line = lists.text.substr(start, end + 2 - start);
    if (line.find("<file ") != std::string::npos) line.replace(line.size() - 3, 1, "/>");
    lists.xml += line;
    start = end + 2;
  }
  return lists;
}

void ReadOnce(const std::string& text) {
  auto fs = ReadPackList(text.c_str(), nullptr, nullptr, false);
  if (fs == nullptr) std::abort();
  benchmark::DoNotOptimize(fs.get());
}

void StartElement(void* count, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(count); }
void EndElement(void*, const XML_Char*) {}

void ExpatOnce(const std::string& xml) {
  long count = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &count);
  XML_SetElementHandler(parser, StartElement, EndElement);
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_OK) std::abort();
  XML_ParserFree(parser);
  benchmark::DoNotOptimize(count);
}

void SetRates(benchmark::State& state, size_t bytes, int entries) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["entries/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * entries, benchmark::Counter::kIsRate);
}

void BM_ReadPackList(benchmark::State& state) {
  int entries = static_cast<int>(state.range(0));
  const Lists& lists = ListOf(entries);
  for (auto _ : state) ReadOnce(lists.text);
  SetRates(state, lists.text.size(), entries);
}
BENCHMARK(BM_ReadPackList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ExpatParse(benchmark::State& state) {
  int entries = static_cast<int>(state.range(0));
  const Lists& lists = ListOf(entries);
  for (auto _ : state) ExpatOnce(lists.xml);
  SetRates(state, lists.xml.size(), entries);
}
BENCHMARK(BM_ExpatParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WritePackList(benchmark::State& state) {
  int entries = static_cast<int>(state.range(0));
  const Lists& lists = ListOf(entries);
  for (auto _ : state) {
    SMemoryStream out;
    WriteFileSet(*lists.tree, &out, "", false);
    benchmark::DoNotOptimize(out.Data().data());
  }
  SetRates(state, lists.text.size(), entries);
}
BENCHMARK(BM_WritePackList)->Arg(100000)->Unit(benchmark::kMillisecond);

// The best of `runs` timings of `work` in milliseconds of processor time,
// which other work on a shared machine disturbs less than the clock.
template <typename Work>
double BestMs(int runs, Work work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    std::clock_t begin = std::clock();
    work();
    double took = 1000.0 * static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
    best = std::min(best, took);
  }
  return best;
}

void PrintSummary() {
  const Lists& small = ListOf(10000);
  const Lists& large = ListOf(100000);
  double ours10k = BestMs(10, [&] { ReadOnce(small.text); });
  double ours100k = BestMs(5, [&] { ReadOnce(large.text); });
  double expat100k = BestMs(5, [&] { ExpatOnce(large.xml); });
  std::printf("\nPack list of 100,000 entries: %.1f MB of text\n", large.text.size() / 1e6);
  std::printf("(best of several runs, processor time)\n");
  std::printf("read 10,000 entries:  %8.2f ms\n", ours10k);
  std::printf("read 100,000 entries: %8.2f ms (%.1f x the time for 10,000; linear is 10)\n",
              ours100k, ours100k / ours10k);
  std::printf("expat, 100,000:       %8.2f ms\n", expat100k);
  std::printf("ours / expat:         %8.2f (goal: at most 2.0, ours also builds the tree)\n",
              ours100k / expat100k);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
