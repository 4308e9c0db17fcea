#include "tools/pkgserver/request_counts.h"

#include "net/package_frame.h"

namespace pkgserver {

void SRequestCounts::CountRequest(int64_t command, int result) {
  Add(command < 0 ? std::string("none") : std::to_string(command), result);
}

void SRequestCounts::CountHttpFault(int status) { Add("http", status); }

void SRequestCounts::Add(const std::string& command, int result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts[{command, result}];
}

std::map<SRequestCounts::Key, uint64_t> SRequestCounts::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}

std::string SRequestCounts::CommandName(const std::string& command) {
  if (command == std::to_string(kPackageCommandFileList)) return command + " (product list)";
  if (command == std::to_string(kPackageCommandFetchItem)) return command + " (file record)";
  if (command == std::to_string(kPackageCommandFetchSignature)) return command + " (signature)";
  if (command == std::to_string(kPackageCommandHandshake)) return command + " (handshake)";
  if (command == std::to_string(kPackageCommandEndChain)) return command + " (end)";
  if (command == "none") return "unreadable frame";
  if (command == "http") return "refused by HTTP";
  return command;
}

}  // namespace pkgserver
