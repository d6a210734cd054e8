// Download hosts that hold the update back: one that goes quiet, one that keeps a trickle
// going, one that answers an error with a body without end; and a stop signal that comes while
// the update runs. These wait for real time to pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/update/platform.h"
#include "modules/runtime/stop_signals.h"
#include "testutil/https_server.h"
#include "testutil/wait.h"
#include "tools/fakehub/test_cert.h"
#include "update_fixture.h"

namespace {

using namespace std::chrono_literals;
using testutil::HttpReply;
using SteadyClock = std::chrono::steady_clock;

// The test certificate, trusted through SSL_CERT_FILE while the object lives.
class TrustedCert {
 public:
  explicit TrustedCert(const updatetest::TempDir& d) {
    auto cert = fakehub::MakeTestCert();
    ok_ = !cert.err && !fakehub::WritePemFile(d / "ca.pem", cert.value.ca_pem);
    cert_ = cert.value;
    setenv("SSL_CERT_FILE", (d / "ca.pem").c_str(), 1);
  }
  ~TrustedCert() { unsetenv("SSL_CERT_FILE"); }
  bool Ok() const { return ok_; }
  const fakehub::TestCert& Cert() const { return cert_; }

 private:
  fakehub::TestCert cert_;
  bool ok_ = false;
};

// The lines every update prints before its download.
std::string Preamble(const testutil::HttpsServer& srv, const std::string& dir) {
  return "Директория приложения: " + dir + "\nПлатформа: linux/" +
         std::string(update::platform::ArchName()) +
         "\nСкачивание: " + srv.Url(update::platform::ArchivePath()) + "\nВ папку: " + dir + "\n";
}

std::string ArchiveName() {
  return update::platform::ArchivePath().substr(std::string("/downloads/").size());
}

// body in n pieces after a header announcing its length, one piece every pauseMs.
HttpReply InPieces(const std::string& body, size_t n, int pauseMs) {
  HttpReply r("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n");
  const size_t step = (body.size() + n - 1) / n;
  for (size_t at = 0; at < body.size(); at += step) r.pieces.push_back(body.substr(at, step));
  r.pauseMs = pauseMs;
  return r;
}

TEST(StalledHost, AbortsAfterTheStallBoundButWaitsForASlowOne) {
  updatetest::TempDir d;
  TrustedCert cert(d);
  ASSERT_TRUE(cert.Ok());

  testutil::HttpsServer srv(cert.Cert(), [](const std::string& path) {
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

  const auto t0 = SteadyClock::now();
  const ext::Error stalled = h.Make().downloadFile(srv.Url("/stall"), d / "a.bin");
  const auto took = SteadyClock::now() - t0;
  EXPECT_EQ(stalled.message(), "загрузка прервана: нет данных дольше 1000 мс");
  EXPECT_EQ(updatetest::ReadAll(d / "a.bin"), "0123456789");  // the part that came stays
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::seconds(20));

  const ext::Error slow = h.Make().downloadFile(srv.Url("/slow"), d / "b.bin");
  EXPECT_FALSE(slow) << slow.message();
  EXPECT_EQ(updatetest::ReadAll(d / "b.bin"), std::string(20, 'x'));
}

// An error answer's body is no archive: however long it is, the download ends with the status
// and does not read on (here 16 MiB, and a body far longer, both against a 64 KiB limit).
TEST(StalledHost, EndlessBodyOfAnErrorAnswerIsNotReadWithoutBound) {
  updatetest::TempDir d;
  TrustedCert cert(d);
  ASSERT_TRUE(cert.Ok());
  const std::string block(64 * 1024, 'e');
  const std::string chunk = "10000\r\n" + block + "\r\n";  // 64 KiB in chunked coding
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"/busy", "ошибка сервера: 503 Service Unavailable"},
      {"/gone", "ошибка сервера: 404 Not Found"},
  };
  // "/busy": 16 MiB and the last chunk; "/gone": 256 MiB with no last chunk.
  testutil::HttpsServer srv(cert.Cert(), [&](const std::string& path) {
    const bool busy = path == "/busy";
    HttpReply r(busy ? "HTTP/1.1 503 Service Unavailable\r\n" : "HTTP/1.1 404 Not Found\r\n");
    r.bytes += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (busy) {
      r.pieces.assign(256, chunk);
      r.pieces.push_back("0\r\n\r\n");
    } else {
      r.pieces = {chunk};
      r.rounds = 4096;
    }
    return r;
  });
  ASSERT_TRUE(srv.Listening());
  updatetest::Harness h(d.Path(), srv.Url(""));
  h.downloadLimit = 64 * 1024;
  for (const Case& tc : cases) {
    const ext::Error err = h.Make().downloadFile(srv.Url(tc.path), d / "a.bin");
    EXPECT_EQ(err.message(), tc.error) << tc.path;
    EXPECT_EQ(updatetest::ReadAll(d / "a.bin"), "") << tc.path;
  }
  // The client left long before the end: what went out fits in the sockets' buffers. (The
  // server notes an answer once its write has failed.)
  ASSERT_TRUE(testutil::Eventually([&] { return srv.Sent().size() == 2; }, 20'000));
  const std::vector<uint64_t> sent = srv.Sent();
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_LT(sent[i], uint64_t{16} << 20) << cases[i].path;
  }
}

// A host that sends a byte now and then never stalls, but the whole update has its bound: then
// nothing is installed and the terminal goes on as it is.
TEST(StalledHost, TricklingHostEndsAtTheUpdateBound) {
  updatetest::TempDir d;
  TrustedCert cert(d);
  ASSERT_TRUE(cert.Ok());
  // A hundred bytes, one every 200 ms: twenty seconds, never a gap near the stall bound.
  testutil::HttpsServer srv(
      cert.Cert(), [](const std::string&) { return InPieces(std::string(100, 'x'), 100, 200); });
  ASSERT_TRUE(srv.Listening());
  updatetest::Harness h(d.Path(), srv.Url(""));
  h.stallMs = 1000;
  h.updateMs = 1500;
  updatetest::WriteAll(h.exe, "OLD PROGRAM", 0755);

  const auto t0 = SteadyClock::now();
  h.Make().DownloadUpdate();
  const auto took = SteadyClock::now() - t0;

  EXPECT_EQ(h.Output(),
            Preamble(srv, d.Path()) + "Ошибка скачивания: update took longer than 1500 ms\n");
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 4s);
  EXPECT_EQ(updatetest::ReadAll(h.exe), "OLD PROGRAM");
  EXPECT_TRUE(h.started.empty());
  EXPECT_FALSE(h.exitStatus.has_value());
}

// Where the stop signal comes.
enum class StopAt { kDownload, kApply, kSwap, kWatch };

// True while this process has a child process, ended or not.
bool HasChild() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// In a process of its own (the stop flag is the whole process's): the update with the stop
// handlers on, against a host that sends a sound archive in 50 pieces 100 ms apart; SIGTERM
// comes once the archive's first bytes are on disk, once the new program is found in the
// unpacked archive, inside the swap's first rename, or once the new program runs (for that one the
// archive holds cat, started for real, which reads a standard input that never ends). Ends the
// process with status 0 when the update ended within two seconds of the signal with the program in
// place as it was, nothing started or left running and nothing of the update left; otherwise with
// status 1 and what went wrong on standard error.
[[noreturn]] void UpdateStoppedBySignal(StopAt at) {
  std::string failed;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) failed += what + "\n";
  };
  {
    updatetest::TempDir d;
    TrustedCert cert(d);
    const std::string program =
        at == StopAt::kWatch ? updatetest::ReadAll("/bin/cat") : updatetest::NativeProgram("new");
    const std::string archive = updatetest::ZipBytes({{"quilmon", program, 0755}});
    int input[2] = {-1, -1};
    // Its writing end closes when this process ends, so a cat left running ends then too.
    check(::pipe2(input, O_CLOEXEC) == 0 && ::dup2(input[0], 0) == 0, "no standard input for cat");
    testutil::HttpsServer srv(cert.Cert(), [&](const std::string& path) {
      if (path != update::platform::ArchivePath()) {
        return HttpReply(testutil::HttpResponse(404, "Not Found", ""));
      }
      return InPieces(archive, 50, 100);
    });
    updatetest::Harness h(d.Path(), srv.Url(""));
    h.realStart = at == StopAt::kWatch;
    updatetest::WriteAll(h.exe, "OLD PROGRAM", 0755);
    runtime::InstallStopSignals();

    std::atomic<int64_t> signalledNs{0};
    auto signal = [&] {
      signalledNs = SteadyClock::now().time_since_epoch().count();
      raise(SIGTERM);
    };
    update::Options o = h.Options();
    if (at == StopAt::kApply) {
      o.print = [signal, inner = o.print](std::string_view line) {
        if (line.starts_with("Новый файл: ")) signal();
        inner(line);
      };
    }
    if (at == StopAt::kSwap) {
      o.rename = [signal, inner = o.rename](const std::string& from, const std::string& to) {
        if (!runtime::StopRequested()) signal();
        return inner(from, to);
      };
    }
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      if (at == StopAt::kSwap || at == StopAt::kApply) return;
      struct stat st {};
      auto due = [&] {
        if (at == StopAt::kWatch) return HasChild();
        return ::stat((d / ArchiveName()).c_str(), &st) == 0 && st.st_size > 0;
      };
      while (!done && !due()) std::this_thread::sleep_for(1ms);
      if (!done) signal();
    });
    update::Updater(o).DownloadUpdate();
    const int64_t endedNs = SteadyClock::now().time_since_epoch().count();
    done = true;
    watcher.join();

    check(runtime::StopRequested(), "no signal came");
    check(endedNs - signalledNs < int64_t{2'000'000'000},
          "ended " + std::to_string((endedNs - signalledNs) / 1'000'000) + " ms after the signal");
    check(updatetest::ReadAll(h.exe) == "OLD PROGRAM", "the program was replaced");
    check(h.started.empty(), "a program was started");
    check(!HasChild(), "a program was left running");
    check(!h.exitStatus.has_value(), "the process was ended as after an update");
    for (const std::string& name : {ArchiveName(), std::string("update"),
                                    std::string(".quilmon.old"), std::string(".quilmon.new")}) {
      check(!updatetest::Exists(d / name), name + " left behind");
    }
    if (!failed.empty()) failed += h.Output();
  }
  std::fputs(failed.c_str(), stderr);
  std::fflush(stderr);
  _exit(failed.empty() ? 0 : 1);
}

// The first stop signal ends the update at once: during the download, or before the swap, it
// is abandoned, during the swap the previous program is put back and nothing is started, and a new
// program already started ends with the terminal, the previous one put back.
TEST(StopDuringUpdate, EndsItPromptlyWithTheProgramInPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const StopAt at : {StopAt::kDownload, StopAt::kApply, StopAt::kSwap, StopAt::kWatch}) {
    EXPECT_EXIT(UpdateStoppedBySignal(at), ::testing::ExitedWithCode(0), "")
        << "stop at " << static_cast<int>(at);
  }
}

}  // namespace
