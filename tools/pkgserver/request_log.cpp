#include "tools/pkgserver/request_log.h"

namespace pkgserver {

void SRequestLog::Line(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // One write per line: CGI processes that share a web server's log file
  // must not interleave within each other's lines.
  *m_out << (line + '\n');
  m_out->flush();
}

void SRequestLog::HttpFault(int status) { Line("http -> " + std::to_string(status)); }

}  // namespace pkgserver
