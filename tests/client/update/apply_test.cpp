// Finding the new program in the unpacked folder, the swap with its roll-back, and the apply
// step around it, all in temporary folders with the process-level effects recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modules/runtime/clock.h"
#include "update_fixture.h"

namespace {

using updatetest::Exists;
using updatetest::ForeignProgram;
using updatetest::Harness;
using updatetest::NativeProgram;
using updatetest::ReadAll;
using updatetest::TempDir;
using updatetest::WriteAll;

// One entry to lay out under the unpack folder; the mode defaults to 0755, so an entry is
// executable unless a case gives another mode.
struct File {
  std::string name;  // below the unpack folder; a trailing "/" makes a folder
  std::string content;
  mode_t mode = 0755;
};

// Creates the folder even for an empty list, then writes each entry in list order with its content
// and mode.
void Populate(const std::string& dir, const std::vector<File>& files) {
  std::filesystem::create_directories(dir);
  for (const File& f : files) {
    const std::string path = dir + "/" + f.name;
    // A name ending in "/" becomes an empty folder; its content and mode are ignored.
    if (f.name.ends_with("/")) {
      std::filesystem::create_directories(path);
      continue;
    }
    // Parent folders come first so that nested names such as "bin/sub/prog" can be written in one
    // step.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteAll(path, f.content, f.mode);
  }
}

// The cases pin the search order. Listed names come first, in list order rather than name order; a
// listed entry needs no execute bit but must be a native program, not a folder, script or library.
// Next come top-level files with any execute bit. Last come files below, in name order.
TEST(FindExecutable, ListOrderThenTopThenBelow) {
  const std::string native = NativeProgram("n");
  const std::string foreign = ForeignProgram("f");
  // The library cases mean nothing without a real shared object, so an empty path stops the test.
  const std::string library = updatetest::SharedLibrary();
  ASSERT_FALSE(library.empty());
  struct Case {
    const char* name;
    std::vector<File> files;
    // A path relative to the unpack folder, compared against dir + "/" + found.
    std::string found;  // below the unpack folder; empty: not found
  };
  const std::vector<Case> cases = {
      {"own_name_first", {{"app", native}, {"terminal", native}}, "terminal"},
      {"list_order_not_name_order", {{"quilmon", native}, {"server", native}}, "server"},
      {"listed_name_needs_no_execute_bit", {{"x", native}, {"main", native, 0644}}, "main"},
      {"listed_folder_passed_over", {{"app/", ""}, {"zz", native}}, "zz"},
      {"listed_foreign_program_passed_over", {{"app", foreign}, {"main", native}}, "main"},
      {"top_needs_execute_bit",
       {{"a", native, 0644}, {"b", native, 0700}, {"c", native, 0701}},
       "b"},
      {"group_or_other_bit_is_enough", {{"a", native, 0610}}, "a"},
      {"top_script_passed_over", {{"a.sh", "#!/bin/sh\n"}, {"b", native}}, "b"},
      {"searched_below", {{"aaa/readme", "text", 0644}, {"bin/sub/prog", native}}, "bin/sub/prog"},
      {"below_in_name_order", {{"b/y", native}, {"a/x", native}}, "a/x"},
      {"below_foreign_passed_over", {{"a/x", foreign}, {"b/y", native}}, "b/y"},
      {"nothing_executable", {{"readme", "text", 0644}, {"lib/data", native, 0644}}, ""},
      {"only_foreign", {{"quilmon", foreign}, {"bin/x", foreign}}, ""},
      {"listed_library_passed_over", {{"app", library}, {"main", native}}, "main"},
      {"only_libraries", {{"quilmon", library}, {"lib/libz.so.1", library}}, ""},
  };
  // Each case gets a fresh temporary folder, so files from one case never reach the next.
  for (const Case& tc : cases) {
    TempDir d;
    const std::string dir = d / "update";
    Populate(dir, tc.files);
    Harness h(d.Path());
    // The second argument is the current program's path; it need not exist, and in
    // "own_name_first" its base name "terminal" is picked over the listed "app".
    auto r = h.Make().findExecutableInUpdate(dir, d / "terminal");
    // The not-found error ends with the searched folder's full path.
    if (tc.found.empty()) {
      EXPECT_EQ(r.err.message(), "исполняемый файл не найден в " + dir) << tc.name;
    } else {
      EXPECT_FALSE(r.err) << tc.name << ": " << r.err.message();
      EXPECT_EQ(r.value, dir + "/" + tc.found) << tc.name;
    }
  }
}

// Starts every test with an old program at h_.exe and one native program at update/quilmon. The
// umask is pinned to 022 so the 0755 check does not depend on the runner's umask, and it is
// restored afterwards.
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    oldMask_ = ::umask(022);
    WriteAll(h_.exe, "OLD PROGRAM", 0755);
    Populate(d_ / "update", {{"quilmon", NativeProgram("new")}});
  }
  void TearDown() override { ::umask(oldMask_); }

  // The last argument, "quilmon", gives the names of the staged ".quilmon.new" and the kept
  // ".quilmon.old" beside the current program.
  ext::Error Run() {
    return h_.Make().applyUpdateFromLibrary(h_.exe, d_ / "update/quilmon", d_.Path(), "quilmon");
  }

  TempDir d_;
  Harness h_{d_.Path()};
  mode_t oldMask_ = 0;
};

// A success leaves the new content at h_.exe with mode 0755. The staging file and the update
// folder are gone, and one success line is printed.
TEST_F(Swap, PutsTheNewFileInPlaceAndKeepsTheOldOne) {
  ASSERT_FALSE(Run());
  EXPECT_EQ(ReadAll(h_.exe), NativeProgram("new"));
  struct stat st {};
  ASSERT_EQ(::stat(h_.exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(ReadAll(d_ / ".quilmon.old"), "OLD PROGRAM");  // until the new one has started
  EXPECT_FALSE(Exists(d_ / ".quilmon.new"));
  EXPECT_FALSE(Exists(d_ / "update"));
  EXPECT_EQ(h_.Output(), "Обновление выполнено успешно!\n");
}

// renameFailures makes the Nth rename fail with the given text. The expected messages show that
// rename 2 moves the staged copy onto the current path and rename 3 moves ".old" back. Rename 1
// fails for real when ".old" is a non-empty folder.
TEST_F(Swap, FailuresLeaveTheCurrentProgramInPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> renameFailures;
    bool oldIsBusyFolder;  // a non-empty folder where ".old" goes
    std::string error;
  };
  const std::string cur = h_.exe;
  const std::string staged = d_ / ".quilmon.new";
  const std::string old = d_ / ".quilmon.old";
  const Case cases[] = {
      {"current_cannot_move",
       {},
       true,
       "ошибка переименования текущего файла: rename " + cur + " " + old + ": Is a directory"},
      {"new_cannot_move",
       {{2, "device busy"}},
       false,
       "ошибка переименования нового файла: rename " + staged + " " + cur + ": device busy"},
      {"new_cannot_move_nor_old_back",
       {{2, "device busy"}, {3, "no space"}},
       false,
       "критическая ошибка: не удалось восстановить: rename " + old + " " + cur +
           ": no space (оригинальная ошибка: rename " + staged + " " + cur + ": device busy)"},
  };
  // Everything a case changes is reset first: ".old", the current program, the rename counter, the
  // planned failures and the captured output.
  for (const Case& tc : cases) {
    std::filesystem::remove_all(old);
    if (tc.oldIsBusyFolder) Populate(old, {{"keep", "x", 0644}});
    WriteAll(cur, "OLD PROGRAM", 0755);
    h_.renames = 0;
    h_.renameFailures = tc.renameFailures;
    h_.lines.clear();
    const ext::Error err = Run();
    EXPECT_EQ(err.message(), tc.error) << tc.name;
    // Whatever failed, the staged copy is removed, the update folder stays for another try and
    // nothing is printed.
    EXPECT_FALSE(Exists(staged)) << tc.name;
    EXPECT_TRUE(Exists(d_ / "update/quilmon")) << tc.name;
    EXPECT_EQ(h_.Output(), "") << tc.name;
    // When both the forward and the restoring rename fail, the old program is found only under
    // ".old".
    if (tc.renameFailures.size() == 2) {
      // Neither rename back worked: the previous program waits under ".old".
      EXPECT_EQ(ReadAll(old), "OLD PROGRAM") << tc.name;
    } else {
      EXPECT_EQ(ReadAll(cur), "OLD PROGRAM") << tc.name;
    }
  }
}

// A missing new file fails at open, before any rename, so the current program is untouched.
TEST_F(Swap, UnreadableNewFile) {
  const ext::Error err =
      h_.Make().applyUpdateFromLibrary(h_.exe, d_ / "update/gone", d_.Path(), "quilmon");
  EXPECT_EQ(err.message(), "ошибка чтения нового файла: open " + (d_ / "update/gone") +
                               ": no such file or directory");
  EXPECT_EQ(ReadAll(h_.exe), "OLD PROGRAM");
}

// The apply step with a fake clock, so its one-second wait costs nothing.
class Apply : public Swap {
 protected:
  // The fake clock is installed after the base setup and removed before the base teardown, so no
  // later test sees it.
  void SetUp() override {
    Swap::SetUp();
    clock_.SetAutoAdvance(true);
    runtime::SetClock(&clock_);
  }
  void TearDown() override {
    runtime::SetClock(nullptr);
    Swap::TearDown();
  }
  // The start time in ms; with auto-advance every read moves it on, so waits pass at once.
  runtime::FakeClock clock_{1'000'000};
};

// The starter is wrapped to record when it ran and the watch length, then it forwards to the
// harness's own starter so h_.started still logs the call.
TEST_F(Apply, InstallsStartsTheNewProgramThenDropsTheOldOne) {
  int64_t startedAt = 0;
  auto opts = h_.Options();
  auto record = opts.start;
  int64_t watchMs = 0;
  opts.start = [&](const std::string& path, const std::string& dir, int64_t watch) {
    startedAt = clock_.NowMs();
    watchMs = watch;
    EXPECT_TRUE(Exists(d_ / ".quilmon.old"));  // the way back is kept while it is watched
    return record(path, dir, watch);
  };
  update::Updater u(opts);
  ASSERT_FALSE(u.ApplyUpdate());
  EXPECT_EQ(h_.Output(), "Текущий файл: " + h_.exe + "\nНовый файл: " + (d_ / "update/quilmon") +
                             "\nОбновление выполнено успешно!\n"
                             "Обновление успешно! Перезапускаю программу...\n"
                             "Старый файл успешно удален\n");
  // 1,000,000 plus 1,000: the new program is started only once the clock is a second past the
  // fixture's start.
  EXPECT_EQ(startedAt, 1'001'000);
  EXPECT_EQ(watchMs, update::kWatchMs);
  ASSERT_EQ(h_.started.size(), 1u);
  EXPECT_EQ(h_.started[0].first, h_.exe);
  EXPECT_EQ(h_.started[0].second, d_.Path());
  // After a successful start the updater asks the process to exit with status 0.
  EXPECT_EQ(h_.exitStatus, 0);
  EXPECT_EQ(ReadAll(h_.exe), NativeProgram("new"));
  EXPECT_FALSE(Exists(d_ / ".quilmon.old"));
}

// Outcomes use the wait-status encoding: 127 << 8 is exit code 127, and a bare SIGSEGV is a stop
// by signal 11. Only a program still running or ending with 0 keeps the update.
TEST_F(Apply, NewProgramThatDoesNotRunIsRolledBack) {
  const std::string& exe = h_.exe;
  const std::string old = d_ / ".quilmon.old";
  struct Case {
    const char* name;
    std::optional<std::string> startFailure;
    update::Started outcome;
    std::vector<std::pair<int, std::string>> renameFailures;
    std::string error;  // empty: the update stands
  };
  const Case cases[] = {
      {"still_running", {}, {.running = true}, {}, ""},
      {"ended_with_0", {}, {.status = 0}, {}, ""},
      {"cannot_start",
       "fork/exec " + exe + ": exec format error",
       {},
       {},
       "не удалось запустить новую версию: fork/exec " + exe + ": exec format error"},
      {"loader_failed",
       {},
       {.status = 127 << 8},
       {},
       "не удалось запустить новую версию: программа завершилась с кодом 127"},
      {"crashed",
       {},
       {.status = SIGSEGV},
       {},
       "не удалось запустить новую версию: программа остановлена сигналом 11"},
      {"restore_failed",
       {},
       {.status = 1 << 8},
       {{3, "no space"}},
       "критическая ошибка: не удалось восстановить: rename " + old + " " + exe +
           ": no space (оригинальная ошибка: программа завершилась с кодом 1)"},
  };
  // A successful case deletes the update folder and ".old", so both are rebuilt for each case.
  for (const Case& tc : cases) {
    std::filesystem::remove_all(old);
    WriteAll(exe, "OLD PROGRAM", 0755);
    Populate(d_ / "update", {{"quilmon", NativeProgram("new")}});
    h_.startFailure = tc.startFailure;
    h_.outcome = tc.outcome;
    h_.renames = 0;
    h_.renameFailures = tc.renameFailures;
    // Cleared so a failing case can prove that no exit was requested.
    h_.exitStatus.reset();
    EXPECT_EQ(h_.Make().ApplyUpdate().message(), tc.error) << tc.name;
    EXPECT_FALSE(Exists(d_ / "update")) << tc.name;
    EXPECT_FALSE(Exists(d_ / ".quilmon.new")) << tc.name;
    // The update stands: the new program stays, the old one is deleted and the process exits with
    // 0.
    if (tc.error.empty()) {
      EXPECT_EQ(ReadAll(exe), NativeProgram("new")) << tc.name;
      EXPECT_FALSE(Exists(old)) << tc.name;
      EXPECT_EQ(h_.exitStatus, 0) << tc.name;
      continue;
    }
    EXPECT_FALSE(h_.exitStatus.has_value()) << tc.name;
    // After a rollback the old program is back in place; if the restoring rename (the third)
    // fails, it stays under ".old".
    if (tc.renameFailures.empty()) {
      EXPECT_EQ(ReadAll(exe), "OLD PROGRAM") << tc.name;
      EXPECT_FALSE(Exists(old)) << tc.name;
    } else {
      EXPECT_EQ(ReadAll(old), "OLD PROGRAM") << tc.name;  // kept where it can be found
    }
  }
}

// The real start and watch: on the system clock, as a broken build ends within it.
TEST(ApplyStarted, ProgramThatCannotLoadIsRolledBackOneThatRunsStays) {
  // A program whose loader fails, which the real start reports as exit code 127.
  const std::string broken = updatetest::ProgramThatCannotLoad();
  ASSERT_FALSE(broken.empty());
  // The bytes of /bin/true serve as a program that starts and ends with 0 within the watch.
  const std::string runs = ReadAll("/bin/true");
  struct Case {
    const char* name;
    std::string program;
    bool installed;
  };
  const Case cases[] = {
      {"missing_library", broken, false},
      {"runs", runs, true},
  };
  for (const Case& tc : cases) {
    TempDir d;
    Harness h(d.Path());
    // A real process start and watch instead of the harness's planned outcome.
    h.realStart = true;
    WriteAll(h.exe, "OLD PROGRAM", 0755);
    Populate(d / "update", {{"quilmon", tc.program}});
    const ext::Error err = h.Make().ApplyUpdate();
    // ".old" is gone both ways: deleted after a success, moved back after a rollback.
    EXPECT_FALSE(Exists(d / ".quilmon.old")) << tc.name;
    if (tc.installed) {
      EXPECT_FALSE(err) << tc.name << ": " << err.message();
      EXPECT_TRUE(ReadAll(h.exe) == tc.program) << tc.name;
      EXPECT_EQ(h.exitStatus, 0) << tc.name;
    } else {
      EXPECT_EQ(err.message(),
                "не удалось запустить новую версию: программа завершилась с кодом 127")
          << tc.name;
      EXPECT_EQ(ReadAll(h.exe), "OLD PROGRAM") << tc.name;
      EXPECT_FALSE(h.exitStatus.has_value()) << tc.name;
    }
  }
}

// Each case fails before any file is touched: no output, the old program in place and nothing
// started.
TEST_F(Apply, NothingToInstall) {
  struct Case {
    const char* name;
    std::vector<File> update;  // empty: no update folder
    // Makes the harness's lookup of the current program's path fail.
    bool exePathFails;
    std::string error;
  };
  const Case cases[] = {
      {"no_folder", {}, false, "папка с обновлением не найдена: " + (d_ / "update")},
      {"only_foreign_program",
       {{"quilmon", ForeignProgram("x")}},
       false,
       "не найден исполняемый файл в обновлении: исполняемый файл не найден в " + (d_ / "update")},
      {"no_executable_path",
       {{"quilmon", NativeProgram("x")}},
       true,
       "не удалось получить путь к исполняемому файлу: cannot find executable path"},
  };
  for (const Case& tc : cases) {
    // The folder is removed and only rebuilt for a non-empty list, so "no_folder" really finds
    // none.
    std::filesystem::remove_all(d_ / "update");
    if (!tc.update.empty()) Populate(d_ / "update", tc.update);
    h_.exePathFails = tc.exePathFails;
    h_.lines.clear();
    EXPECT_EQ(h_.Make().ApplyUpdate().message(), tc.error) << tc.name;
    EXPECT_EQ(h_.Output(), "") << tc.name;
    EXPECT_EQ(ReadAll(h_.exe), "OLD PROGRAM") << tc.name;
    EXPECT_TRUE(h_.started.empty()) << tc.name;
  }
}

}  // namespace
