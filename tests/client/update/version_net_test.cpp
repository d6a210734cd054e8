// The real version getter against a loopback HTTPS server with a test certificate, trusted
// through SSL_CERT_FILE.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "client/update/version.h"
#include "testutil/https_server.h"
#include "tools/fakehub/test_cert.h"

namespace {

using testutil::HttpsServer;

// Wraps testutil::HttpResponse with a fixed second argument; extra carries raw header lines, each
// ending in \r\n.
std::string Response(int status, const std::string& body, const std::string& extra = "") {
  return testutil::HttpResponse(status, "X", body, extra);
}

class VersionNet : public ::testing::Test {
 protected:
  // Makes a test certificate, writes its CA to a fresh temporary file and points SSL_CERT_FILE at
  // that file with overwrite on, so the version getter's TLS client trusts the test CA.
  void SetUp() override {
    auto cert = fakehub::MakeTestCert();
    ASSERT_FALSE(cert.err) << cert.err.message();
    cert_ = cert.value;
    char tmpl[] = "/tmp/version_ca_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    caFile_ = tmpl;
    ASSERT_FALSE(fakehub::WritePemFile(caFile_, cert_.ca_pem));
    setenv("SSL_CERT_FILE", caFile_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    // Removes the CA file; the second test writes a different CA into this same path beforehand.
    unlink(caFile_.c_str());
  }

  fakehub::TestCert cert_;
  std::string caFile_;
};

TEST_F(VersionNet, FetchesAndChecksTheVersionFile) {
  // One byte more than the body limit as padding before otherwise valid JSON, so /big must fail
  // while reading the body, not in the parser.
  std::string big(update::kVersionBodyLimit + 1, ' ');
  std::unique_ptr<HttpsServer> srv;
  // The handler captures srv by reference to learn its own port for /to-plain; requests are made
  // only after srv has been assigned.
  srv = std::make_unique<HttpsServer>(cert_, [&](const std::string& path) -> std::string {
    if (path == "/downloads/version.json") {
      return Response(200, R"({"version": "2026_05_18_15", "notes": [1, 2]})");
    }
    if (path == "/upper") return Response(200, R"({"Version": "2026_06_01_00"})");
    if (path == "/moved") return Response(302, "", "Location: /downloads/version.json\r\n");
    // Redirects from HTTPS to plain HTTP on the same port. This must fail as a request error,
    // while /moved, which keeps the scheme, is followed.
    if (path == "/to-plain") {
      return Response(302, "",
                      "Location: http://127.0.0.1:" + std::to_string(srv->Port()) +
                          "/downloads/version.json\r\n");
    }
    if (path == "/empty") return Response(200, R"({"version": ""})");
    if (path == "/missing") return Response(200, R"({"other": "x"})");
    if (path == "/number") return Response(200, R"({"version": 2026051815})");
    if (path == "/html") return Response(200, "<html>maintenance</html>");
    if (path == "/big") return Response(200, big + R"({"version": "2026_05_18_15"})");
    return Response(404, "not found");
  });

  struct Case {
    const char* path;
    std::string version;  // on success
    std::string error;    // or the start of the error text
  };
  // /upper shows that the key is matched regardless of case. /number shows that a numeric version
  // is a JSON error, not a missing field. A 404 is reported with its status.
  const Case cases[] = {
      {"/downloads/version.json", "2026_05_18_15", ""},
      {"/upper", "2026_06_01_00", ""},
      {"/moved", "2026_05_18_15", ""},
      {"/to-plain", "", "ошибка при запросе: "},
      {"/nowhere", "", "неверный статус ответа: 404"},
      {"/empty", "", "поле version пустое или отсутствует"},
      {"/missing", "", "поле version пустое или отсутствует"},
      {"/number", "", "ошибка при парсинге JSON: "},
      {"/html", "", "ошибка при парсинге JSON: "},
      {"/big", "", "ошибка при чтении ответа: "},
  };
  for (const Case& tc : cases) {
    // Each case must either return the version with no error, or an error whose text starts as
    // listed together with an empty value.
    auto r = update::GetVersionFromURL(srv->Url(tc.path));
    if (tc.error.empty()) {
      EXPECT_FALSE(r.err) << tc.path << ": " << r.err.message();
      EXPECT_EQ(r.value, tc.version) << tc.path;
    } else {
      EXPECT_TRUE(r.err.message().starts_with(tc.error)) << tc.path << ": " << r.err.message();
      EXPECT_EQ(r.value, "") << tc.path;
    }
  }
}

TEST_F(VersionNet, UntrustedOrWrongHostCertificateFails) {
  const auto ok = [](const std::string&) {
    return Response(200, R"({"version": "2026_05_18_15"})");
  };
  {
    // A trusted CA, but a certificate that names another host.
    auto ca = fakehub::MakeTestCa();
    ASSERT_FALSE(ca.err);
    // A new CA signs a certificate for another host name. Writing that CA over caFile_ makes the
    // chain trusted, so the failure can only come from the name not matching the loopback host.
    auto other = fakehub::MakeServerCert(ca.value, {"example.test"}, {});
    ASSERT_FALSE(other.err);
    ASSERT_FALSE(fakehub::WritePemFile(caFile_, other.value.ca_pem));
    HttpsServer srv(other.value, ok);
    auto r = update::GetVersionFromURL(srv.Url("/downloads/version.json"));
    EXPECT_TRUE(r.err.message().starts_with("ошибка при запросе: ")) << r.err.message();
  }
  HttpsServer srv(cert_, ok);
  {
    // The right host, but a CA nobody trusts.
    unsetenv("SSL_CERT_FILE");
    auto r = update::GetVersionFromURL(srv.Url("/downloads/version.json"));
    EXPECT_TRUE(r.err.message().starts_with("ошибка при запросе: ")) << r.err.message();
  }
  // Plain http is never used.
  auto plain = update::GetVersionFromURL("http://127.0.0.1:" + std::to_string(srv.Port()) +
                                         "/downloads/version.json");
  EXPECT_TRUE(plain.err.message().starts_with("ошибка при запросе: ")) << plain.err.message();
}

}  // namespace
