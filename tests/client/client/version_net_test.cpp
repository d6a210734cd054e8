// The real version getter against a loopback HTTPS server with a test certificate, trusted
// through SSL_CERT_FILE.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "client/client/version.h"
#include "tools/fakehub/test_cert.h"

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

// Answers each request with what the handler gives for its path; one connection at a time.
class HttpsServer {
 public:
  using Handler = std::function<std::string(const std::string& path)>;

  HttpsServer(const fakehub::TestCert& cert, Handler h)
      : tls_(ssl::context::tls_server), acceptor_(io_), handler_(std::move(h)) {
    tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
    tls_.use_private_key(asio::buffer(cert.key_pem), ssl::context::pem);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Loop(); });
  }
  ~HttpsServer() {
    stop_ = true;
    boost::system::error_code ec;
    // Wakes the blocking accept.
    tcp::socket poke(io_);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  uint16_t Port() const { return port_; }

 private:
  void Loop() {
    while (!stop_) {
      boost::system::error_code ec;
      ssl::stream<tcp::socket> s(io_, tls_);
      acceptor_.accept(s.next_layer(), ec);
      if (ec || stop_) continue;
      s.handshake(ssl::stream_base::server, ec);
      if (ec) continue;
      asio::streambuf buf;
      asio::read_until(s, buf, "\r\n\r\n", ec);
      if (ec) continue;
      std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      const size_t a = head.find(' ');
      const size_t b = head.find(' ', a + 1);
      const std::string path = head.substr(a + 1, b - a - 1);
      asio::write(s, asio::buffer(handler_(path)), ec);
      s.shutdown(ec);
    }
  }

  asio::io_context io_;
  ssl::context tls_;
  tcp::acceptor acceptor_;
  Handler handler_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Response(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extra + "\r\n" + body;
}

class VersionNet : public ::testing::Test {
 protected:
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
    unlink(caFile_.c_str());
  }

  fakehub::TestCert cert_;
  std::string caFile_;
};

TEST_F(VersionNet, FetchesAndChecksTheVersionFile) {
  std::string big(client::kVersionBodyLimit + 1, ' ');
  std::unique_ptr<HttpsServer> srv;
  srv = std::make_unique<HttpsServer>(cert_, [&](const std::string& path) -> std::string {
    if (path == "/downloads/version.json") {
      return Response(200, R"({"version": "2026_05_18_15", "notes": [1, 2]})");
    }
    if (path == "/upper") return Response(200, R"({"Version": "2026_06_01_00"})");
    if (path == "/moved") return Response(302, "", "Location: /downloads/version.json\r\n");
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
    auto r = client::GetVersionFromURL(srv->Url(tc.path));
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
    auto other = fakehub::MakeServerCert(ca.value, {"example.test"}, {});
    ASSERT_FALSE(other.err);
    ASSERT_FALSE(fakehub::WritePemFile(caFile_, other.value.ca_pem));
    HttpsServer srv(other.value, ok);
    auto r = client::GetVersionFromURL(srv.Url("/downloads/version.json"));
    EXPECT_TRUE(r.err.message().starts_with("ошибка при запросе: ")) << r.err.message();
  }
  HttpsServer srv(cert_, ok);
  {
    // The right host, but a CA nobody trusts.
    unsetenv("SSL_CERT_FILE");
    auto r = client::GetVersionFromURL(srv.Url("/downloads/version.json"));
    EXPECT_TRUE(r.err.message().starts_with("ошибка при запросе: ")) << r.err.message();
  }
  // Plain http is never used.
  auto plain = client::GetVersionFromURL("http://127.0.0.1:" + std::to_string(srv.Port()) +
                                         "/downloads/version.json");
  EXPECT_TRUE(plain.err.message().starts_with("ошибка при запросе: ")) << plain.err.message();
}

}  // namespace
