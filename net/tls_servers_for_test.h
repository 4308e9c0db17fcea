// Real TLS servers for the network tests (Linux): one lighttpd with
// mod_openssl on 127.0.0.1, one port per certificate, the certificates made
// at test time by the openssl tool (tests/scripts/lib/make_test_pki.sh)
// from a test authority that the client is told to trust besides the
// system's roots. The served folder holds "plain.txt".
#ifndef ORVA_NET_TLS_SERVERS_FOR_TEST_H_
#define ORVA_NET_TLS_SERVERS_FOR_TEST_H_

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/lighttpd_for_test.h"
#include "tests/test_util.h"

namespace nettest {

// One server: the certificate's name in the test PKI and the protocols it
// offers.
struct TlsServerSpec {
  const char* certificate;
  bool oldProtocolsOnly = false;  // TLS 1.0 and 1.1, nothing newer
};

class TlsServers {
 public:
  static constexpr const char* kOpenssl = "/usr/bin/openssl";
  static constexpr const char* kModOpenssl = "/usr/lib/lighttpd/mod_openssl.so";

  // What a test needs and lacks, as the line the test fails with; empty
  // when openssl, lighttpd and its TLS module are all there.
  static std::string MissingTool() {
    if (access(kOpenssl, X_OK) != 0) return std::string(kOpenssl) + " is missing: scripts/setup.sh installs it";
    if (access(kLighttpd, X_OK) != 0) return std::string(kLighttpd) + " is missing: scripts/setup.sh installs it";
    if (access(kModOpenssl, R_OK) != 0) {
      return std::string(kModOpenssl) + " is missing: scripts/setup.sh installs lighttpd-mod-openssl";
    }
    return std::string();
  }

  // Makes the PKI, serves `plainText` as /plain.txt on one port per spec
  // and waits until every port accepts; false when anything failed
  // (Diagnostics() says what).
  bool Start(const std::vector<TlsServerSpec>& specs, const std::string& plainText) {
    if (!MissingTool().empty()) return false;
    const std::string pki = m_dir.MakeDir("pki");
    const std::string command = std::string("bash '") + ORVA_SOURCE_DIR + "/tests/scripts/lib/make_test_pki.sh' '" +
                                pki + "' >'" + m_dir.Join("pki.log") + "' 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    const std::string www = m_dir.MakeDir("www");
    m_dir.WriteFile("www/plain.txt", plainText);
    std::string config =
        "server.document-root = \"" + www + "\"\n"
        "server.errorlog = \"" + m_dir.Join("error.log") + "\"\n"
        "server.modules = ( \"mod_openssl\" )\n"
        "mimetype.assign = ( \".txt\" => \"text/plain\", \"\" => \"application/octet-stream\" )\n";
    m_ports.clear();
    for (const TlsServerSpec& spec : specs) {
      // A port found free is let go at once, so the next look may find the
      // same one again: each server gets one no other server of this
      // configuration has (the same socket twice stops lighttpd).
      uint16_t port = FreeLoopbackPort();
      while (std::find(m_ports.begin(), m_ports.end(), port) != m_ports.end()) port = FreeLoopbackPort();
      const std::string pem = pki + "/" + spec.certificate;
      // The first port is also the server's own (lighttpd needs one); each
      // port's socket condition gives it its certificate.
      if (m_ports.empty()) config += "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) + "\n";
      m_ports.push_back(port);
      config += "$SERVER[\"socket\"] == \"127.0.0.1:" + std::to_string(port) + "\" {\n"
                "  ssl.engine = \"enable\"\n"
                "  ssl.pemfile = \"" + pem + ".pem\"\n"
                "  ssl.privkey = \"" + pem + ".key\"\n";
      if (spec.oldProtocolsOnly) {
        // Level 0 lets OpenSSL's server side speak the old versions at all.
        config += "  ssl.openssl.ssl-conf-cmd = ( \"MinProtocol\" => \"TLSv1\", \"MaxProtocol\" => \"TLSv1.1\", "
                  "\"CipherString\" => \"DEFAULT:@SECLEVEL=0\" )\n";
      } else {
        config += "  ssl.openssl.ssl-conf-cmd = ( \"MinProtocol\" => \"TLSv1.2\" )\n";
      }
      config += "}\n";
    }
    return m_server.Start(m_dir.WriteFile("lighttpd.conf", config), m_ports);
  }

  uint16_t port(size_t server) const { return m_ports.at(server); }
  // The test authority's certificate (PEM), for STlsTrust::extraCaFile.
  std::string CaFile() const { return m_dir.Join("pki/ca.pem"); }
  testutil::ScratchDir& dir() { return m_dir; }
  std::string Diagnostics() const {
    return testutil::ReadFile(m_dir.Join("pki.log")) + testutil::ReadFile(m_dir.Join("error.log"));
  }

 private:
  testutil::ScratchDir m_dir;
  Lighttpd m_server;  // declared after the folder, so it stops before the folder goes
  std::vector<uint16_t> m_ports;
};

}  // namespace nettest

#endif  // ORVA_NET_TLS_SERVERS_FOR_TEST_H_
