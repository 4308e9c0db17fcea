#include "tools/pkgserver/request_counts.h"

#include <charconv>

#include "net/package_frame.h"

namespace pkgserver {

namespace {

bool IsKnownCommand(int64_t command) {
  return command == kPackageCommandFileList || command == kPackageCommandFetchItem ||
         command == kPackageCommandFetchSignature || command == kPackageCommandHandshake ||
         command == kPackageCommandEndChain;
}

}  // namespace

void SRequestCounts::CountRequest(int64_t command, int result) {
  // Command numbers come from the client: only the known ones get a series
  // of their own, so that made-up numbers cannot grow the counts.
  if (command < 0) {
    Add("none", result);
  } else if (IsKnownCommand(command)) {
    Add(std::to_string(command), result);
  } else {
    Add("other", result);
  }
}

void SRequestCounts::CountHttpFault(int status) { Add("http", status); }

void SRequestCounts::Add(const std::string& command, int result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts[{command, result}];
}

bool SRequestCounts::KeyOrder::operator()(const Key& a, const Key& b) const {
  auto rank = [](const std::string& command) {
    if (command == "other") return std::pair<int, uint64_t>(1, 0);
    if (command == "none") return std::pair<int, uint64_t>(2, 0);
    if (command == "http") return std::pair<int, uint64_t>(3, 0);
    uint64_t number = 0;
    std::from_chars(command.data(), command.data() + command.size(), number);
    return std::pair<int, uint64_t>(0, number);
  };
  const auto ra = rank(a.first), rb = rank(b.first);
  if (ra != rb) return ra < rb;
  return a.second < b.second;
}

SRequestCounts::Counts SRequestCounts::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}

std::string SRequestCounts::CommandName(const std::string& command) {
  if (command == std::to_string(kPackageCommandFileList)) return command + " (product list)";
  if (command == std::to_string(kPackageCommandFetchItem)) return command + " (file record)";
  if (command == std::to_string(kPackageCommandFetchSignature)) return command + " (signature)";
  if (command == std::to_string(kPackageCommandHandshake)) return command + " (handshake)";
  if (command == std::to_string(kPackageCommandEndChain)) return command + " (end)";
  if (command == "other") return "unknown command";
  if (command == "none") return "unreadable frame";
  if (command == "http") return "refused by HTTP";
  return command;
}

}  // namespace pkgserver
