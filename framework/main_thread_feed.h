// SMainThreadFeed: blocks of received bytes, handed from a transfer's worker
// to a consumer on the main thread, in order, without the worker waiting
// for each one.
//
// The worker takes a free block, receives into it and pushes the part the
// consumer is to see; the push posts an event, and the main thread calls the
// consumer with the block when it delivers that event. Meanwhile the worker
// goes on receiving into the next free block. At most kMaxBlocks blocks
// exist per transfer, so memory stays bounded: when all of them wait for the
// main thread, the worker waits for one to come back.
//
// The consumer sees every block on the main thread, in push order, one call
// at a time: a call that runs a nested event loop does not get the next
// block before it returns. The block stays alive until the call returns,
// even when the feed's owner is destroyed during the call.
//
// A consumer that refuses a block (answers false) ends the feed: the refusal
// handler runs (on the main thread, while the owner is alive) and later
// blocks are dropped. Close() ends it from either side (an abort); every
// wait of the worker then returns at once.
//
// In direct mode (a transfer run on the calling thread) Push calls the
// consumer at once, on the pushing thread.
#ifndef ORVA_FRAMEWORK_MAIN_THREAD_FEED_H_
#define ORVA_FRAMEWORK_MAIN_THREAD_FEED_H_

#include <functional>
#include <memory>

class SMainThreadFeed {
 public:
  // At most 2 MiB per transfer. A fast local transfer fills a 128 KiB
  // block in nearly every receive, and the main thread is woken once per
  // half of the blocks (1 MiB). Each wake-up puts the main thread on some
  // processor; on two cores, woken often, it kept landing on the sender's,
  // the sender went from streaming to short bursts and the worker's
  // processor time per byte doubled. With eight 64 KiB blocks it was woken
  // four times as often, and a 256 MiB fetch over loopback took twice as
  // long in about one run out of three.
  static constexpr int kBlockSize = 128 * 1024;
  static constexpr int kMaxBlocks = 16;

  using Consumer = std::function<bool(const char* bytes, int count)>;
  using Block = std::unique_ptr<char[]>;

  SMainThreadFeed() = default;
  SMainThreadFeed(const SMainThreadFeed&) = delete;
  SMainThreadFeed& operator=(const SMainThreadFeed&) = delete;
  // Closes the feed; blocks still queued are never delivered and the
  // refusal handler is never called again.
  ~SMainThreadFeed();

  // Starts a new feed for a transfer, before its worker starts; an earlier
  // feed is closed and let go (its queued blocks are dropped).
  void Open(Consumer consumer, std::function<void()> onRefused, bool direct);

  // Worker: a free block of kBlockSize bytes, waiting while all blocks are
  // with the main thread. Null when the feed is closed, or when memory ran
  // out (then *outOfMemory is set).
  Block TakeBlock(bool* outOfMemory);
  // Worker: queues `count` bytes of `block` from `offset` on for the
  // consumer. A closed feed drops them.
  void Push(Block block, int offset, int count);
  // Worker: returns a block that carries nothing for the consumer.
  void GiveBack(Block block);
  // Worker: makes sure the main thread delivers what is queued now, before
  // the worker waits for something else (the socket). Pushing alone lets a
  // few full blocks gather first, to spare the main thread a wake-up each.
  void Notify();
  // Worker: waits until the consumer has had every pushed block, or the
  // feed is closed.
  void Flush();

  // Any thread: ends the feed; queued blocks are dropped, waits return.
  void Close();
  bool IsClosed() const;

 private:
  struct State;
  class DeliveryEvent;

  std::shared_ptr<State> m_state;
};

#endif  // ORVA_FRAMEWORK_MAIN_THREAD_FEED_H_
