/*
 * Worker threads take queued jobs from m_pending under m_mutex, read each file whole, derive part
 * keys from its SHA-256 when a seed is given, pack the record and mark the job done. The adding
 * thread owns m_inFlight in the order of Add, and WriteOldest waits only on its front job, so
 * records reach the builder in that order whatever order the workers finish in. Before queueing,
 * Add writes the oldest jobs while the job count or byte total is at its limit, and Flush writes
 * all that remain. The first failure is kept in m_error, after which every Add and Flush returns
 * false.
 */
#include "tools/pkatool/record_pipeline.h"

#include <climits>
#include <cstring>
#include <new>

#include "framework/sstring.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "tools/pkatool/part_keys.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// Bytes of files in flight at most (besides one file that is larger alone).
constexpr int64_t kMaxBytesInFlight = int64_t{256} << 20;

std::string Message(int id, const std::string& path) {
  return SString::Substitute(SString(id), SString(path.c_str())).c_str();
}

// Reads the whole file at `path` (about `expected` bytes; it may have
// changed since) into `bytes`. False with the message in `error`.
bool ReadWholeFile(const std::string& path, int64_t expected, std::unique_ptr<uint8_t[]>* bytes,
                   size_t* size, std::string* error) {
  SFileStream stream;
  if (!stream.Open(SString(path.c_str()), SFileStream::kRead)) {
    *error = Message(kStrCannotRead, path);
    return false;
  }
  // One byte more than expected, so that a file that grew is seen at once.
  size_t capacity = static_cast<size_t>(expected > 0 ? expected : 0) + 1;
  bytes->reset(new (std::nothrow) uint8_t[capacity]);
  size_t used = 0;
  while (*bytes) {
    if (used == capacity) {
      // Once the capacity is above INT32_MAX, the file is refused rather than doubled again.
      if (capacity > static_cast<size_t>(INT32_MAX)) {
        *error = Message(kStrArchiveTooLarge, path);
        return false;
      }
      std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[capacity * 2]);
      // A failed allocation leaves `larger` null. Moving it into *bytes ends the loop with the
      // out-of-memory message.
      if (larger) std::memcpy(larger.get(), bytes->get(), used);
      *bytes = std::move(larger);
      capacity *= 2;
      continue;
    }
    const int64_t n = stream.ReadSome(bytes->get() + used, static_cast<int64_t>(capacity - used));
    if (n < 0) {
      *error = Message(kStrCannotRead, path);
      return false;
    }
    // A read of zero bytes ends the file, so *size is what was actually read, which may differ
    // from `expected`.
    if (n == 0) {
      *size = used;
      return true;
    }
    used += static_cast<size_t>(n);
  }
  *error = Message(kStrPackOutOfMemory, path);
  return false;
}

}  // namespace

struct SRecordPipeline::Job {
  SPackFile* file = nullptr;  // the adding thread's; workers never touch it
  std::string path;
  int64_t size = 0;
  std::string keySeed;
  // Set by the worker before `done`.
  SPackedRecord record;
  std::string error;  // empty when the record was built
  bool done = false;  // guarded by m_mutex
};

SRecordPipeline::SRecordPipeline(SArchiveBuilder* builder, unsigned threads,
                                 SBufferCompressor compress)
    : m_builder(builder), m_compress(compress) {
  // Zero threads becomes one, so that queued jobs always have a worker.
  if (threads == 0) threads = 1;
  // Two jobs per worker: one in its hands and one waiting, so no worker
  // idles while the oldest record is written.
  m_maxJobs = size_t{threads} * 2;
  m_workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back([this]() { Work(); });
}

SRecordPipeline::~SRecordPipeline() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    // Queued jobs are dropped unstarted. Joining in this body lets a worker finish its current Job
    // before m_inFlight frees it.
    m_pending.clear();
  }
  m_workReady.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void SRecordPipeline::Work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_workReady.wait(lock, [this]() { return m_stopping || !m_pending.empty(); });
      if (m_stopping) return;
      job = m_pending.front();
      m_pending.pop_front();
    }
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    if (ReadWholeFile(job->path, job->size, &bytes, &size, &job->error)) {
      // With a seed, the keys depend only on the seed and the file's digest, so the same bytes
      // give the same keys.
      std::function<uint32_t()> keys = RandomPartKey;
      uint8_t digest[kSha256Size] = {};
      if (!job->keySeed.empty()) {
        if (Sha256(bytes.get(), size, digest)) {
          keys = DerivedPartKeys(job->keySeed, digest);
        } else {
          // A failed hash is reported as a read error and skips PackRecord.
          job->error = Message(kStrCannotRead, job->path);
        }
      }
      SString error;
      if (job->error.empty() &&
          !PackRecord(bytes.get(), size, SArchiveBuilder::kAutoMethod, keys, m_compress,
                      SString(job->path.c_str()), &job->record, &error)) {
        job->error = error.c_str();
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The worker writes record and error before it takes the lock, so they are visible to
      // WriteOldest, whose wait reads `done` under the same mutex.
      job->done = true;
    }
    m_jobDone.notify_all();
  }
}

bool SRecordPipeline::WriteOldest() {
  // This needs m_inFlight to be non-empty; both callers check that before calling.
  Job* job = m_inFlight.front().get();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobDone.wait(lock, [job]() { return job->done; });
  }
  if (!job->error.empty()) {
    // The failed job stays at the front, and m_error stops every later call.
    m_error = job->error;
    return false;
  }
  if (!m_builder->AddPackedFile(job->file, job->record)) {
    m_error = m_builder->result().error().c_str();
    return false;
  }
  m_bytesInFlight -= job->size;
  m_inFlight.pop_front();
  return true;
}

bool SRecordPipeline::Add(SPackFile* file, const std::string& path, int64_t size,
                          const std::string& keySeed) {
  if (!m_error.empty()) return false;
  // A negative size counts as zero, so the byte total can never fall.
  if (size < 0) size = 0;
  // With nothing in flight, any file is admitted. With 200 MB in flight and a 100 MB file, the
  // oldest jobs are written until the total is at most 256 MB.
  while (!m_inFlight.empty() &&
         (m_inFlight.size() >= m_maxJobs || m_bytesInFlight + size > kMaxBytesInFlight)) {
    if (!WriteOldest()) return false;
  }
  auto job = std::make_unique<Job>();
  job->file = file;
  job->path = path;
  job->size = size;
  job->keySeed = keySeed;
  Job* queued = job.get();
  m_inFlight.push_back(std::move(job));
  m_bytesInFlight += size;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(queued);
  }
  m_workReady.notify_one();
  return true;
}

bool SRecordPipeline::Flush() {
  if (!m_error.empty()) return false;
  while (!m_inFlight.empty()) {
    if (!WriteOldest()) return false;
  }
  return true;
}

}  // namespace pkatool
