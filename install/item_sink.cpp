/*
 * Wraps one item's unpacker. Write announces the item on its first block, polls for a cancel,
 * forwards the block and advances progress. Finish closes the chain once and caches the result.
 * After a refusal or a cancel, every later write fails and the unpacker is finished as failed.
 */
#include "install/item_sink.h"

#include "string_ids.h"

SItemSink::SItemSink(std::unique_ptr<SByteSink> unpacker, SInstallProgress* progress,
                     const SString& name, int64_t totalBytes)
    : m_unpacker(std::move(unpacker)), m_progress(progress), m_name(name), m_total(totalBytes) {}

bool SItemSink::Write(const void* bytes, size_t count) {
  if (m_refused || m_finished) return false;
  if (m_progress != nullptr) {
    if (!m_started) {
      m_progress->BeginItem(m_name, m_total);
      m_progress->SetStatus(SString(kStrUnpacking));
    }
    if (m_progress->IsCancelled()) {
      m_cancelled = true;
      m_refused = true;
      return false;
    }
  }
  m_started = true;
  if (!m_unpacker->Write(bytes, count)) {
    m_refused = true;
    return false;
  }
  if (m_progress != nullptr) m_progress->Advance(static_cast<int64_t>(count));
  return true;
}

bool SItemSink::Finish(bool ok) {
  if (m_finished) return m_succeeded;
  m_finished = true;
  // A refused or cancelled chain is finished as failed even when the caller reports success.
  m_succeeded = m_unpacker->Finish(ok && !m_refused);
  return m_succeeded;
}
