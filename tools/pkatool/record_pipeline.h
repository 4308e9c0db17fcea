// Builds the records of an archive's files on worker threads and appends
// them to the archive in the order the files were added, so the archive's
// bytes do not depend on the number of threads.
//
// Each record is built whole in memory (read, hashed for its keys,
// compressed, scrambled) by a worker; the thread that adds files writes the
// finished records. Memory stays bounded: while too many records (or too
// many bytes) are in flight, Add first waits for the oldest and writes it.
#ifndef ORVA_TOOLS_PKATOOL_RECORD_PIPELINE_H_
#define ORVA_TOOLS_PKATOOL_RECORD_PIPELINE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install/archive_builder.h"

namespace pkatool {

class SRecordPipeline {
 public:
  // Files larger than this are not held in memory whole: the caller packs
  // them through SArchiveBuilder::AddFile after Flush().
  static constexpr int64_t kWholeFileLimit = int64_t{64} << 20;

  // `threads` workers (at least one) compress with `compress` and hand
  // their records to `builder`.
  SRecordPipeline(SArchiveBuilder* builder, unsigned threads, SBufferCompressor compress);
  // Stops the workers; records not yet written are dropped.
  ~SRecordPipeline();
  SRecordPipeline(const SRecordPipeline&) = delete;
  SRecordPipeline& operator=(const SRecordPipeline&) = delete;

  // Queues the record of `file`, whose bytes are the file at `path` (about
  // `size` bytes). `keySeed` is the seed of derived part keys
  // (DerivedPartKeys), empty for random keys. False, with Error() set, once
  // a record could not be built or written.
  bool Add(SPackFile* file, const std::string& path, int64_t size, const std::string& keySeed);
  // Writes every record still in flight.
  bool Flush();

  // The message of the first failure.
  const std::string& Error() const { return m_error; }

 private:
  struct Job;

  void Work();
  bool WriteOldest();

  SArchiveBuilder* m_builder;
  SBufferCompressor m_compress;
  size_t m_maxJobs;
  // Owned here, in their order; only the adding thread touches the deque.
  std::deque<std::unique_ptr<Job>> m_inFlight;
  int64_t m_bytesInFlight = 0;
  std::string m_error;

  std::mutex m_mutex;
  std::condition_variable m_workReady;  // a job was queued, or stop
  std::condition_variable m_jobDone;
  std::deque<Job*> m_pending;  // guarded by m_mutex
  bool m_stopping = false;     // guarded by m_mutex
  std::vector<std::thread> m_workers;
};

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_RECORD_PIPELINE_H_
