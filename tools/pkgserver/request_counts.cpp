/*
 * Counts requests in a fixed table of ten rows, one per kCommands label, by result codes 0 to 599.
 * The counters are atomic, so answering threads add to them without a lock, while results outside
 * that range go to a map under a mutex. Snapshot merges both into one map ordered by KeyOrder, and
 * CommandName turns a label into the text the status page shows.
 */
#include "tools/pkgserver/request_counts.h"

#include <charconv>

#include "net/package_frame.h"

namespace pkgserver {

namespace {

// The row of a command number: the known ones have rows of their own, every
// other number shares one.
size_t CommandRow(int64_t command) {
  // Each case returns the index of its label in kCommands, and the rows follow the same order.
  switch (command) {
    case kPackageCommandFileList: return 0;
    case kPackageCommandFetchItem: return 1;
    case kPackageCommandFetchSignature: return 2;
    case kPackageCommandFetchPatch: return 3;
    case kPackageCommandFetchPatchSignature: return 4;
    case kPackageCommandHandshake: return 5;
    case kPackageCommandEndChain: return 6;
    // Unknown numbers fold into two rows: -1 (an unreadable frame) and every other negative number
    // go to "none", while any other number, zero or above, goes to "other".
    default: return command < 0 ? 8 : 7;
  }
}

// The last row, labelled "http" in kCommands.
constexpr size_t kHttpRow = 9;

}  // namespace

void SRequestCounts::CountRequest(int64_t command, int result) {
  // Command numbers come from the client: only the known ones get a series
  // of their own, so that made-up numbers cannot grow the counts.
  Add(CommandRow(command), result);
}

void SRequestCounts::CountHttpFault(int status) { Add(kHttpRow, status); }

void SRequestCounts::Add(size_t command, int result) {
  // For example, a 404 adds to m_table[row][404] with no lock. Relaxed order is enough because
  // each counter is only summed and never used to order other memory.
  if (result >= 0 && result < kResultLimit) {
    m_table[command][static_cast<size_t>(result)].fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Codes below 0 or from 600 up are keyed by the row's label and the code itself, so this map
  // grows only with distinct codes.
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_others[{kCommands[command], result}];
}

bool SRequestCounts::KeyOrder::operator()(const Key& a, const Key& b) const {
  // Numeric labels rank first and are compared by value, so "5" sorts before "20", where a plain
  // string compare would put "20" first.
  auto rank = [](const std::string& command) {
    if (command == "other") return std::pair<int, uint64_t>(1, 0);
    if (command == "none") return std::pair<int, uint64_t>(2, 0);
    if (command == "http") return std::pair<int, uint64_t>(3, 0);
    uint64_t number = 0;
    std::from_chars(command.data(), command.data() + command.size(), number);
    return std::pair<int, uint64_t>(0, number);
  };
  const auto ra = rank(a.first), rb = rank(b.first);
  // Within one label, results sort by number.
  if (ra != rb) return ra < rb;
  return a.second < b.second;
}

SRequestCounts::Counts SRequestCounts::Snapshot() const {
  Counts counts;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The overflow map is copied under the lock; the table is read afterwards without it, so
    // counts added in the meantime may or may not show.
    counts = m_others;
  }
  for (size_t command = 0; command < kCommandCount; ++command) {
    for (int result = 0; result < kResultLimit; ++result) {
      const uint64_t n = m_table[command][static_cast<size_t>(result)].load(std::memory_order_relaxed);
      // Zero counters are left out. Table keys never collide with those from m_others, whose
      // results all lie outside 0..599.
      if (n != 0) counts[{kCommands[command], result}] = n;
    }
  }
  return counts;
}

std::string SRequestCounts::CommandName(const std::string& command) {
  if (command == std::to_string(kPackageCommandFileList)) return command + " (product list)";
  if (command == std::to_string(kPackageCommandFetchItem)) return command + " (file record)";
  if (command == std::to_string(kPackageCommandFetchSignature)) return command + " (signature)";
  if (command == std::to_string(kPackageCommandFetchPatch)) return command + " (patch)";
  if (command == std::to_string(kPackageCommandFetchPatchSignature)) {
    return command + " (patch signature)";
  }
  if (command == std::to_string(kPackageCommandHandshake)) return command + " (handshake)";
  if (command == std::to_string(kPackageCommandEndChain)) return command + " (end)";
  if (command == "other") return "unknown command";
  if (command == "none") return "unreadable frame";
  if (command == "http") return "refused by HTTP";
  // Any other label comes back unchanged.
  return command;
}

}  // namespace pkgserver
