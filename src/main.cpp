// The entry routine: version check, folders beside the executable, the window framework, the
// client, then the self-update or the interactive session.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/app/app.h"
#include "client/pglobal/pglobal.h"
#include "client/terminal/client.h"
#include "client/update/update.h"
#include "client/update/version.h"
#include "modules/files/files.h"
#include "modules/files/writer.h"
#include "modules/logger/logger.h"
#include "modules/runtime/stop_signals.h"
#include "modules/runtime/task_runner.h"
#include "modules/runtime/timer_service.h"
#include "modules/runtime/worker_pool.h"

namespace {

constexpr const char* kClientVersion = "2026_05_18_14";
// How long shutdown waits for background tasks before the process ends without them.
constexpr int64_t kTaskShutdownBoundMs = 3000;

// Folders of earlier builds. Housekeeping only: a failure here stops nothing.
void deleteOld() {
  auto dir = files::GetExecutableDir();
  if (dir.err) return;
  (void)files::RemoveDirAll(files::JoinPath(dir.value, "cachedata"));
  (void)files::RemoveDirAll(files::JoinPath(dir.value, "conf"));
}

// A folder that cannot be made shows up later, when the first file is written into it.
void createDirs() {
  auto dir = files::GetExecutableDir();
  if (dir.err) return;
  (void)files::CreateDir(files::JoinPath(dir.value, "cache"));
  (void)files::CreateDir(files::JoinPath(dir.value, "config"));
}

}  // namespace

int main() {
  // A write to a closed socket must be an error, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);

  const update::Published published =
      update::CheckPublished(kClientVersion, update::VersionURL(), update::GetVersionFromURL);
  const bool updateDue = update::UpdateAtStart(published.due, published.version, update::PrintLine);

  deleteOld();
  createDirs();

  auto app = app::NewApp();
  if (ext::Error err = app->GlfwInit()) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 2;
  }

  // From here a termination signal ends the update or leaves through the main loop, so what
  // the user changed is still written below.
  runtime::InstallStopSignals();
  auto c = client::NewClient(app.get(), 0, kClientVersion);
  // An update that returns installed nothing: this version opens instead (the next start tries
  // again), unless a termination signal ended the update.
  if (updateDue) c->DownloadUpdate();
  if (!runtime::StopRequested()) {
    if (updateDue) logger::Info("Update not installed, starting version", kClientVersion);
    c->Run();
  }
  app->GlfwTerminate();

  // Background work must not outlive the objects it uses: stop the timers, end the session's
  // tasks, then write what the preferences still hold.
  runtime::Timers().Shutdown();
  int stillRunning = runtime::Tasks().Shutdown(kTaskShutdownBoundMs);
  // Tunings saw the client's cancellation when the session ended and leave at their next
  // check; their jobs use the client.
  stillRunning += runtime::Workers().Shutdown(kTaskShutdownBoundMs);
  // The global preferences' pending save, then every write the background writer holds (the
  // settings file, the instrument's preferences).
  c->p->Flush();
  // What the disk still refuses is lost: say which files.
  for (const files::FailedWrite& f : files::FailedWrites()) logger::Error("not saved:", f.path);
  std::fflush(stdout);
  if (stillRunning > 0) {
    // A task is stuck: end without running destructors under it.
    std::_Exit(0);
  }
  return 0;
}
