// SItemSink: the front of one item's unpacking chain.
//
// It owns the item's unpacker, reports progress (the first bytes begin the
// item again with its size and the status "unpacking...", every block
// advances it), polls the cancel flag before each block (a cancel makes the
// write fail, which ends the transfer or the archive read) and records how
// the chain ended, so the pass can tell data that never came from data that
// came and failed to unpack.
#ifndef ORVA_INSTALL_ITEM_SINK_H_
#define ORVA_INSTALL_ITEM_SINK_H_

#include <cstdint>
#include <memory>

#include "framework/sstring.h"
#include "framework/byte_sink.h"
#include "install/install_progress.h"

class SItemSink : public SByteSink {
 public:
  // `progress` may be null; `totalBytes` is the record's stored size.
  SItemSink(std::unique_ptr<SByteSink> unpacker, SInstallProgress* progress, const SString& name,
            int64_t totalBytes);

  bool Write(const void* bytes, size_t count) override;
  bool Finish(bool ok) override;

  bool finished() const { return m_finished; }
  // Finish's result: the record arrived whole and unpacked.
  bool succeeded() const { return m_succeeded; }
  // Some bytes arrived and the chain refused them (a bad record, a full
  // disk), or a cancel stopped the item.
  bool refused() const { return m_refused; }
  bool cancelled() const { return m_cancelled; }
  bool receivedBytes() const { return m_started; }
  // The record's stored size as the list states it.
  int64_t totalBytes() const { return m_total; }

 private:
  std::unique_ptr<SByteSink> m_unpacker;
  SInstallProgress* m_progress;
  SString m_name;
  int64_t m_total;
  bool m_started = false;
  bool m_finished = false;
  bool m_succeeded = false;
  bool m_refused = false;
  bool m_cancelled = false;
};

#endif  // ORVA_INSTALL_ITEM_SINK_H_
