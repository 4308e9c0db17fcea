// One line per request on the server's log stream, whole lines only even
// when several threads answer at once.
#ifndef ORVA_TOOLS_PKGSERVER_REQUEST_LOG_H_
#define ORVA_TOOLS_PKGSERVER_REQUEST_LOG_H_

#include <mutex>
#include <ostream>
#include <string>

namespace pkgserver {

class SRequestLog {
 public:
  explicit SRequestLog(std::ostream* out) : m_out(out) {}

  // Writes `line` and a line end, and flushes.
  void Line(const std::string& line);
  // The line for a request refused at the HTTP level: "http -> STATUS".
  void HttpFault(int status);

 private:
  std::mutex m_mutex;
  std::ostream* m_out;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_PKGSERVER_REQUEST_LOG_H_
