// The download and the whole self-update against a loopback HTTPS download host with a test
// certificate (trusted through SSL_CERT_FILE), in temporary folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/update/platform.h"
#include "modules/runtime/clock.h"
#include "testutil/https_server.h"
#include "tools/fakehub/test_cert.h"
#include "update_fixture.h"

namespace {

using testutil::HttpReply;
using testutil::HttpResponse;
using testutil::HttpsServer;
using updatetest::Exists;
using updatetest::Harness;
using updatetest::NativeProgram;
using updatetest::ReadAll;
using updatetest::TempDir;

// Each test gets a fresh temporary folder holding a newly made test CA, trusted through
// SSL_CERT_FILE, and a fake clock installed as the runtime clock. TearDown puts the clock, the
// working folder and the variable back, so no test sees another's state.
class DownloadNet : public ::testing::Test {
 protected:
  // The CA file is written before SSL_CERT_FILE points at it. The working folder is saved here
  // because a successful update leaves the process in the application folder, as
  // DownloadsUnpacksInstallsAndStarts checks.
  void SetUp() override {
    auto cert = fakehub::MakeTestCert();
    ASSERT_FALSE(cert.err) << cert.err.message();
    cert_ = cert.value;
    ASSERT_FALSE(fakehub::WritePemFile(d_ / "ca.pem", cert_.ca_pem));
    setenv("SSL_CERT_FILE", (d_ / "ca.pem").c_str(), 1);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    // The update's time bound is read from this clock, so a test can run the bound out on purpose
    // by advancing it (see timeUp below) instead of waiting.
    clock_.SetAutoAdvance(true);
    runtime::SetClock(&clock_);
  }
  void TearDown() override {
    // The clock is reset first, so nothing later reads the clock_ member of a fixture that is
    // being destroyed.
    runtime::SetClock(nullptr);
    // Needed because a successful update changes into d_. Without this, later tests would run from
    // inside a folder owned by this fixture's TempDir.
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    unsetenv("SSL_CERT_FILE");
  }

  // A download host answering the archive's path with archive and anything else with 404.
  std::unique_ptr<HttpsServer> Host(std::function<HttpReply()> archive) {
    // The archive callback runs only for the exact archive path of this build's system and
    // processor, so a request for any other archive name gets 404. It is called on every request,
    // so a case can build its reply, or move the clock, at the moment the host answers.
    auto srv = std::make_unique<HttpsServer>(cert_, [archive](const std::string& path) {
      if (path == update::platform::ArchivePath()) return archive();
      return HttpReply(HttpResponse(404, "Not Found", "no such file"));
    });
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(srv->Listening());
    return srv;
  }
  static HttpReply Ok(const std::string& body) { return HttpReply(HttpResponse(200, "OK", body)); }
  // The server's base URL with an empty path, which Harness takes as the update host.
  static std::string HostOf(const HttpsServer& srv) { return srv.Url(""); }

  // The lines every run prints before the download.
  std::string Preamble(const HttpsServer& srv, const std::string& folder) const {
    // The platform line, the full archive URL and the target folder. Callers put the
    // application-folder line in front themselves.
    return "Платформа: linux/" + std::string(update::platform::ArchName()) +
           "\nСкачивание: " + srv.Url(update::platform::ArchivePath()) + "\nВ папку: " + folder +
           "\n";
  }
  std::string ArchiveFile() const {
    // The archive is saved in the folder under its bare file name, which is ArchivePath without
    // "/downloads/". For example, "/downloads/quilmon_linux_intel.zip" gives
    // d_/quilmon_linux_intel.zip.
    return d_ / update::platform::ArchivePath().substr(std::string("/downloads/").size());
  }

  TempDir d_;
  fakehub::TestCert cert_;
  std::string cwd_;
  runtime::FakeClock clock_{1'000'000};
};

// The whole successful path: the archive is downloaded into d_, unpacked into update/ and removed.
// The new program is then swapped in over h.exe, started once, and the process ends with status 0.
TEST_F(DownloadNet, DownloadsUnpacksInstallsAndStarts) {
  const std::string archive = updatetest::ZipBytes({
      {"app", NativeProgram("new"), 0755},
      {"lib/", "", 0755, true},
      {"lib/data.txt", "data", 0644},
  });
  auto srv = Host([&] { return Ok(archive); });
  Harness h(d_.Path(), HostOf(*srv));
  updatetest::WriteAll(h.exe, "OLD PROGRAM", 0755);
  // A leftover from an earlier attempt is not installed, though its name comes first.
  std::filesystem::create_directories(d_ / "update");
  // The expected "Новый файл" line names update/app, not this quilmon, which shows the folder was
  // emptied before unpacking.
  updatetest::WriteAll(d_ / "update/quilmon", NativeProgram("stale"), 0755);

  h.Make().DownloadUpdate();

  const std::string dir = d_.Path();
  // The old file's removal is reported last, after the restart message, so the previous program is
  // deleted only once the new one has been started.
  EXPECT_EQ(h.Output(), "Директория приложения: " + dir + "\n" + Preamble(*srv, dir) +
                            "Архив успешно скачан\n"
                            "Архив успешно распакован в папку: " +
                            dir +
                            "/update\n"
                            "Архив удален\n"
                            "Готово!\n"
                            "Текущий файл: " +
                            h.exe +
                            "\n"
                            "Новый файл: " +
                            dir +
                            "/update/app\n"
                            "Обновление выполнено успешно!\n"
                            "Обновление успешно! Перезапускаю программу...\n"
                            "Старый файл успешно удален\n");
  EXPECT_EQ(ReadAll(h.exe), NativeProgram("new"));
  EXPECT_EQ(h.exitStatus, 0);
  // started records every program the harness launched. Here it is exactly one: the new program,
  // at the executable's own path.
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, h.exe);
  // None of the temporary names is left behind: neither the unpack folder nor the .old and .new
  // names the swap uses next to the executable.
  for (const char* gone : {"update", ".quilmon.old", ".quilmon.new"}) {
    EXPECT_FALSE(Exists(d_ / gone)) << gone;
  }
  EXPECT_FALSE(Exists(ArchiveFile()));
  // The update leaves the working folder set to the application folder. TearDown changes back to
  // the saved folder.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir);
}

// Every way an update ends without installing, the bounds among them: the program stays in
// place, nothing is started for good, and nothing of what the update downloaded stays behind:
// no archive, whole or partial, and nothing unpacked. A previous program that could not be put
// back stays where it can be found.
TEST_F(DownloadNet, EveryEndWithoutInstallLeavesNothingDownloaded) {
  // tail is compared after the preamble. unpacked says update/ must be gone afterwards. started
  // and programAt differ from their defaults only in the cases that get past the swap.
  struct Case {
    const char* name;
    std::function<HttpReply()> archive;
    std::string tail;  // the output after the preamble
    bool unpacked;     // it came to unpacking, which emptied "update"
    // Changes the update's hooks; null: as they are.
    std::function<void(Harness&, update::Options&)> adjust;
    bool started = false;               // the new program was started (and did not run)
    std::string programAt = "quilmon";  // where the previous program is afterwards
  };
  const std::string dir = d_.Path();
  // sound is a correct archive, and each of the others breaks a single rule. foreign holds a
  // program for another machine. slip has an entry that climbs out of the folder. bomb unpacks to
  // more than 2000 bytes though the archive itself is under 2000 (asserted below). crowded has 11
  // entries.
  const std::string sound = updatetest::ZipBytes({{"quilmon", NativeProgram("new"), 0755}});
  const std::string foreign =
      updatetest::ZipBytes({{"quilmon", updatetest::ForeignProgram("new"), 0755}});
  const std::string slip = updatetest::ZipBytes({
      {"quilmon", NativeProgram("new"), 0755},
      {"../evil", "BAD", 0755},
  });
  const std::string bomb = updatetest::ZipBytes({
      {"quilmon", NativeProgram("new"), 0755},
      {"padding", std::string(3000, 'x'), 0644},
  });
  std::vector<updatetest::ZipEntry> many;
  // Eleven empty files: one more than the entryLimit of 10 set below.
  for (int i = 0; i < 11; ++i) many.push_back({"f" + std::to_string(i), "", 0644});
  const std::string crowded = updatetest::ZipBytes(many);
  // The update's time runs out once the host has begun to answer, or once the archive is in.
  auto timeUp = [this] { clock_.AdvanceMs(update::kUpdateMs + 1); };
  // The bound is already passed when the host starts answering. The body has no length and comes
  // slowly in pieces, and the expected message names the time bound, not the 2000-byte size bound.
  const std::function<HttpReply()> answerLate = [timeUp] {
    timeUp();
    HttpReply r("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    r.pieces.assign(10, std::string(10, 'x'));
    r.pauseMs = 50;
    r.rounds = 100;
    return r;
  };
  // Wraps print so the clock jumps past the bound just as the download-success line is printed.
  // Unpacking is therefore the first step to find the time gone.
  auto timeUpOnceDownloaded = [timeUp](Harness&, update::Options& o) {
    o.print = [timeUp, inner = o.print](std::string_view line) {
      if (line == "Архив успешно скачан") timeUp();
      inner(line);
    };
  };
  // installing, found and swapped are the output that comes before the failure in cases that reach
  // applying, finding the new file, and getting past the swap.
  const std::string installing = "Архив успешно скачан\nАрхив успешно распакован в папку: " + dir +
                                 "/update\nАрхив удален\nГотово!\n";
  const std::string found =
      "Текущий файл: " + dir + "/quilmon\nНовый файл: " + dir + "/update/quilmon\n";
  const std::string swapped =
      found + "Обновление выполнено успешно!\nОбновление успешно! Перезапускаю программу...\n";
  // Download errors never reach unpacking, so update/ survives them (unpacked false). Every later
  // failure has already emptied it. endless_body sends no length, while announced_too_long is
  // stopped by the 2001 bytes it announces.
  const Case cases[] = {
      {"not_found", [] { return HttpReply(HttpResponse(404, "Not Found", "missing")); },
       "Ошибка скачивания: ошибка сервера: 404 Not Found\n", false, nullptr},
      {"server_error", [] { return HttpReply(HttpResponse(503, "Service Unavailable", "busy")); },
       "Ошибка скачивания: ошибка сервера: 503 Service Unavailable\n", false, nullptr},
      {"time_up_while_downloading", answerLate,
       "Ошибка скачивания: update took longer than 300000 ms\n", false, nullptr},
      {"time_up_while_unpacking", [&] { return Ok(sound); },
       "Архив успешно скачан\nОшибка распаковки: update took longer than 300000 ms\n", true,
       timeUpOnceDownloaded},
      {"climbing_entry", [&] { return Ok(slip); },
       "Архив успешно скачан\nОшибка распаковки: недопустимый путь в архиве: ../evil\n", true,
       nullptr},
      {"not_an_archive", [] { return Ok("<html>maintenance</html>"); },
       "Архив успешно скачан\nОшибка распаковки: zip: not a zip archive\n", true, nullptr},
      {"endless_body",
       [] {
         // No length and no end but the connection's: more than the bound in pieces.
         HttpReply r("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
         // 3000 bytes in all, against the downloadLimit of 2000.
         r.pieces.assign(30, std::string(100, 'x'));
         return r;
       },
       "Ошибка скачивания: загрузка остановлена: архив больше 2000 байт\n", false, nullptr},
      {"announced_too_long", [] { return Ok(std::string(2001, 'x')); },
       "Ошибка скачивания: загрузка остановлена: архив больше 2000 байт\n", false, nullptr},
      {"unpacks_too_much", [&] { return Ok(bomb); },
       "Архив успешно скачан\nОшибка распаковки: распаковка остановлена: данные архива больше "
       "2000 байт\n",
       true, nullptr},
      {"too_many_entries", [&] { return Ok(crowded); },
       "Архив успешно скачан\nОшибка распаковки: распаковка остановлена: в архиве больше 10 "
       "элементов\n",
       true, nullptr},
      {"program_of_another_machine", [&] { return Ok(foreign); },
       installing +
           "Ошибка применения обновления: не найден исполняемый файл в обновлении: исполняемый "
           "файл не найден в " +
           dir + "/update\n",
       true, nullptr},
      {"swap_refused", [&] { return Ok(sound); },
       installing + found +
           "Ошибка применения обновления: ошибка обновления: ошибка переименования текущего "
           "файла: rename " +
           dir + "/quilmon " + dir + "/.quilmon.old: device busy\n",
       true,
       [](Harness& h, update::Options&) {
         // The first rename fails, the one moving the current program to .quilmon.old, as the
         // expected message shows. The program stays at its own name and nothing is started.
         h.renameFailures = {{1, "device busy"}};
       }},
      {"new_program_does_not_run", [&] { return Ok(sound); },
       installing + swapped +
           "Ошибка применения обновления: не удалось запустить новую версию: программа "
           "завершилась с кодом 127\n",
       true, [](Harness& h, update::Options&) { h.outcome = {.status = 127 << 8}; }, true},
      {"previous_program_not_put_back", [&] { return Ok(sound); },
       installing + swapped + "Ошибка применения обновления: критическая ошибка: не удалось " +
           "восстановить: rename " + dir + "/.quilmon.old " + dir +
           "/quilmon: no space (оригинальная ошибка: программа завершилась с кодом 1)\n",
       true,
       [](Harness& h, update::Options&) {
         // status is a wait status, so 1 << 8 reads as exit code 1 (and 127 << 8 above as code
         // 127). The third rename then fails, the one putting .quilmon.old back, so the previous
         // program stays under .quilmon.old, which programAt checks.
         h.outcome = {.status = 1 << 8};
         h.renameFailures = {{3, "no space"}};
       },
       true, ".quilmon.old"},
  };
  // Both bounds must be reached only while unpacking: these archives download under the 2000-byte
  // limit.
  ASSERT_LE(slip.size(), 2000u);
  ASSERT_LE(bomb.size(), 2000u);
  for (const Case& tc : cases) {
    // Every case starts from the same folder, since earlier cases remove update/ or leave the
    // program under .quilmon.old.
    std::filesystem::remove_all(d_ / "update");
    std::filesystem::remove(d_ / ".quilmon.old");
    // A complete update from an earlier attempt lies ready: it must not be installed either.
    std::filesystem::create_directories(d_ / "update");
    updatetest::WriteAll(d_ / "update/quilmon", NativeProgram("stale"), 0755);
    auto srv = Host(tc.archive);
    Harness h(dir, HostOf(*srv));
    // Small bounds, which the other archives here stay under.
    h.downloadLimit = 2000;
    h.unpackLimit = 2000;
    h.entryLimit = 10;
    updatetest::WriteAll(h.exe, "OLD PROGRAM", 0755);
    // The options are taken before adjust runs, so its wrappers capture the harness's own hooks as
    // inner.
    update::Options o = h.Options();
    if (tc.adjust) tc.adjust(h, o);

    // Built from the adjusted options, so the changed hooks take effect.
    update::Updater(o).DownloadUpdate();

    EXPECT_EQ(h.Output(), "Директория приложения: " + dir + "\n" + Preamble(*srv, dir) + tc.tail)
        << tc.name;
    // OLD PROGRAM is found at programAt: the executable's own name, or .quilmon.old when the
    // program could not be put back.
    EXPECT_EQ(ReadAll(d_ / tc.programAt), "OLD PROGRAM") << tc.name;
    EXPECT_EQ(h.started.size(), tc.started ? 1u : 0u) << tc.name;
    // No case ends the process the way a finished update does.
    EXPECT_FALSE(h.exitStatus.has_value()) << tc.name;
    // evil is where slip's "../evil" entry would land, one level above update/.
    EXPECT_FALSE(Exists(d_ / "evil")) << tc.name;
    EXPECT_FALSE(Exists(ArchiveFile())) << tc.name;
    // The stale update/ survives the cases that never reach unpacking and is gone in all the
    // others, even though they failed.
    EXPECT_EQ(Exists(d_ / "update"), !tc.unpacked) << tc.name;
    EXPECT_FALSE(Exists(d_ / ".quilmon.new")) << tc.name;
    if (tc.programAt == "quilmon") {
      EXPECT_FALSE(Exists(d_ / ".quilmon.old")) << tc.name;
    }
  }
}

// When the executable's path cannot be found, only the working-folder line is printed and the host
// is asked for nothing. A user's own update/ folder there is left as it was.
TEST_F(DownloadNet, WithoutExecutablePathTouchesNothing) {
  const std::string archive = updatetest::ZipBytes({{"quilmon", NativeProgram("new"), 0755}});
  auto srv = Host([&] { return Ok(archive); });
  Harness h(d_.Path(), HostOf(*srv));
  h.exePathFails = true;
  updatetest::WriteAll(h.exe, "OLD PROGRAM", 0755);
  // The user's own folder of that name in the working folder.
  std::filesystem::create_directories(d_ / "update");
  updatetest::WriteAll(d_ / "update/notes.txt", "MINE");
  // Makes d_ the working folder, so the user's update/ sits exactly where an update would unpack.
  ASSERT_EQ(chdir(d_.Path().c_str()), 0);

  h.Make().DownloadUpdate();

  EXPECT_EQ(h.Output(), "Используется рабочая директория: " + d_.Path() + "\n");
  // Paths lists the requests the server received. None means no download was attempted.
  EXPECT_TRUE(srv->Paths().empty());
  EXPECT_EQ(ReadAll(d_ / "update/notes.txt"), "MINE");
  EXPECT_FALSE(Exists(ArchiveFile()));
  EXPECT_EQ(ReadAll(h.exe), "OLD PROGRAM");
  EXPECT_TRUE(h.started.empty());
}

// downloadFile on its own. Redirects within HTTPS are followed, and a redirect to plain http fails
// with a "Get" error. Error statuses give the server-error message with code and reason, and a
// body cut short fails but keeps what came.
TEST_F(DownloadNet, DownloadFileAnswers) {
  std::unique_ptr<HttpsServer> srv;
  // srv is declared before the handler is made, so the handler can use srv->Port() for the
  // plain-http redirect once the server is running.
  srv = std::make_unique<HttpsServer>(cert_, [&](const std::string& path) -> HttpReply {
    if (path == "/ok") return Ok("DATA");
    if (path == "/moved") return HttpResponse(302, "Found", "", "Location: /ok\r\n");
    if (path == "/to-plain") {
      return HttpResponse(302, "Found", "",
                          "Location: http://127.0.0.1:" + std::to_string(srv->Port()) + "/ok\r\n");
    }
    if (path == "/teapot") return HttpResponse(418, "I'm a teapot", "short and stout");
    // The expected error still reads "404 Not Found", so an empty reason is reported with the
    // standard reason for the code.
    if (path == "/no-reason") return HttpResponse(404, "", "gone");
    if (path == "/cut") {
      // Announces 100 bytes, sends 10 and closes. That leaves 100 - 10 = 90 bytes, the number in
      // the expected error, and the file keeps the 10 that came.
      return std::string(
          "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    }
    return HttpResponse(404, "Not Found", "missing");
  });
  struct Case {
    const char* path;
    std::string error;  // start of the error; empty: success
    std::string content;
  };
  const std::string plainUrl = "http://127.0.0.1:" + std::to_string(srv->Port()) + "/ok";
  const Case cases[] = {
      {"/ok", "", "DATA"},
      {"/moved", "", "DATA"},
      {"/to-plain", "Get \"" + srv->Url("/to-plain") + "\": ", ""},
      {"/missing", "ошибка сервера: 404 Not Found", ""},
      {"/no-reason", "ошибка сервера: 404 Not Found", ""},
      {"/teapot", "ошибка сервера: 418 I'm a teapot", ""},
      {"/cut", "transfer closed with 90 bytes remaining", "0123456789"},
  };
  Harness h(d_.Path(), HostOf(*srv));
  for (const Case& tc : cases) {
    const std::string file = d_ / "download.bin";
    // Every call starts from a file with other content. The checks show it is replaced: by the
    // body, by nothing on an error status, or by the part that came.
    updatetest::WriteAll(file, "EARLIER CONTENT");
    const ext::Error err = h.Make().downloadFile(srv->Url(tc.path), file);
    if (tc.error.empty()) {
      EXPECT_FALSE(err) << tc.path << ": " << err.message();
    } else {
      // Only the start is compared, because the messages go on with further details.
      EXPECT_TRUE(err.message().starts_with(tc.error)) << tc.path << ": " << err.message();
    }
    EXPECT_EQ(ReadAll(file), tc.content) << tc.path;
  }
  // Plain http is never used, and a file that cannot be created is the first error.
  EXPECT_TRUE(h.Make().downloadFile(plainUrl, d_ / "x").message().starts_with("Get \""));
  // The target folder does not exist, so the open error is the whole message.
  EXPECT_EQ(h.Make().downloadFile(srv->Url("/ok"), d_ / "no/such/folder").message(),
            "open " + (d_ / "no/such/folder") + ": no such file or directory");
}

}  // namespace
