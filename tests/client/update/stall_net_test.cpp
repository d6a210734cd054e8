// A download host that goes quiet: the download gives up after the stall bound, while a slow
// host that keeps sending is waited for however long the whole download takes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "testutil/https_server.h"
#include "tools/fakehub/test_cert.h"
#include "update_fixture.h"

namespace {

using testutil::HttpReply;

TEST(StalledHost, AbortsAfterTheStallBoundButWaitsForASlowOne) {
  updatetest::TempDir d;
  auto cert = fakehub::MakeTestCert();
  ASSERT_FALSE(cert.err) << cert.err.message();
  ASSERT_FALSE(fakehub::WritePemFile(d / "ca.pem", cert.value.ca_pem));
  setenv("SSL_CERT_FILE", (d / "ca.pem").c_str(), 1);

  testutil::HttpsServer srv(cert.value, [](const std::string& path) {
    HttpReply r("HTTP/1.1 200 OK\r\nContent-Length: 30\r\nConnection: close\r\n\r\n0123456789");
    if (path == "/stall") {
      r.stall = true;
    } else {
      // Twenty pieces 100 ms apart: two seconds in all, no gap near the bound.
      r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n";
      r.pieces.assign(20, "x");
      r.pauseMs = 100;
    }
    return r;
  });
  ASSERT_TRUE(srv.Listening());
  updatetest::Harness h(d.Path(), srv.Url(""));
  h.stallMs = 1000;

  const auto t0 = std::chrono::steady_clock::now();
  const ext::Error stalled = h.Make().downloadFile(srv.Url("/stall"), d / "a.bin");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(stalled.message(), "загрузка прервана: нет данных дольше 1000 мс");
  EXPECT_EQ(updatetest::ReadAll(d / "a.bin"), "0123456789");  // the part that came stays
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::seconds(20));

  const ext::Error slow = h.Make().downloadFile(srv.Url("/slow"), d / "b.bin");
  EXPECT_FALSE(slow) << slow.message();
  EXPECT_EQ(updatetest::ReadAll(d / "b.bin"), std::string(20, 'x'));
  unsetenv("SSL_CERT_FILE");
}

}  // namespace
