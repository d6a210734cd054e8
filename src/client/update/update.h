#pragma once
// The self-update: when a newer build is published, download the archive for this machine,
// unpack it into "update" beside the executable, put the new executable in place of the
// running one (keeping the old one until the new one has shown that it runs), start it and
// end.
// Every step is reported in Russian on standard output, one line each.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "modules/ext/error.h"

namespace update {

// A download that receives no byte for this long is abandoned.
inline constexpr int64_t kStallMs = 60'000;
// The download and unpack, counted from the updater's construction: a host that keeps a
// trickle going cannot hold the terminal back longer than this (the swap and the new
// program's watch have bounds of their own).
inline constexpr int64_t kUpdateMs = 300'000;
// Unpacking stops once the entries written pass this many bytes in total.
inline constexpr uint64_t kUnpackLimit = uint64_t{1} << 30;
// An archive larger than what may be unpacked from it is not downloaded further.
inline constexpr uint64_t kDownloadLimit = kUnpackLimit;
// More entries than any build of the program holds: such an archive is not unpacked.
inline constexpr uint64_t kEntryLimit = 10'000;
// How long the new program is watched after its start: one that is still running then (or
// has ended with status 0) has shown that it runs, and the previous one is let go.
inline constexpr int64_t kWatchMs = 3000;

// Tells the program an update starts which published version it was installed for.
inline constexpr const char* kInstalledForEnv = "QUILMON_INSTALLED_FOR";

// The start's decision on a published version found newer than the build's (due): true
// when the update runs, and then the program it starts is told the version through
// kInstalledForEnv. A program that an update started for this very version does not install
// it again (the archive's program announces an older version than the host, so every copy
// would install the next): print gets one line saying so, and the session opens instead.
bool UpdateAtStart(bool due, const std::string& published,
                   const std::function<void(std::string_view line)>& print);

// One line on standard output, flushed.
void PrintLine(std::string_view line);

// How the new program fared while it was watched.
struct Started {
  bool running = false;  // still running when the watch ended
  int status = 0;        // otherwise its wait status
};

// Everything a test may replace; null members and empty texts take the built-in behaviour.
struct Options {
  std::string downloadHost;  // empty: addresses::DownloadHost()
  // The running executable's path (default: asks the system).
  std::function<ext::Result<std::string>()> executablePath;
  // One line of output without its line end (default: standard output, flushed).
  std::function<void(std::string_view line)> print;
  // Renames a file; the error reads "rename <from> <to>: <reason>".
  std::function<ext::Error(const std::string& from, const std::string& to)> rename;
  // Starts the program at path in folder dir with this process's output and environment and
  // watches it for up to watchMs or until it ends; an error when it could not be started.
  std::function<ext::Result<Started>(const std::string& path, const std::string& dir,
                                     int64_t watchMs)>
      start;
  // Ends the process (default: standard output flushed, then the process ends at once). The
  // update calls it only after the new program has shown that it runs.
  std::function<void(int status)> exit;
  int64_t stallMs = kStallMs;
  int64_t updateMs = kUpdateMs;
  uint64_t unpackLimit = kUnpackLimit;
  uint64_t downloadLimit = kDownloadLimit;
  uint64_t entryLimit = kEntryLimit;
  int64_t watchMs = kWatchMs;
};

class Updater {
 public:
  explicit Updater(Options opts = {});

  // The whole self-update. Returns only when nothing was installed (or when a test's exit
  // hook returns). Without the executable's path it downloads nothing: nothing could be
  // installed, and the working folder is not the program's to fill. A stop signal
  // (runtime::StopRequested) ends it at its next check, at most about a second away: nothing
  // of the download is kept, a swapped program is put back, and nothing is started (a new
  // program already being watched is ended too, and kept only when it ends with status 0). The
  // update's time bound ends the download or unpack as any other failure of theirs does.
  // However it ends without installing, nothing it downloaded or unpacked stays behind.
  void DownloadUpdate();

  // Download into folder, unpack into folder/update (emptied first), delete the archive;
  // reports every step. True when the archive was downloaded and unpacked completely; a
  // failed download or unpack leaves nothing of the archive nor of what it unpacked.
  bool runDownload(const std::string& folder);
  // The archive's full address on the download host.
  std::string getDownloadURL() const;
  // GET url into the file at path (created or truncated first; it stays, empty or partial,
  // when the download fails, except when it grew past the download limit: then it is removed).
  ext::Error downloadFile(const std::string& url, const std::string& path);
  // Unpacks every entry of the archive below dest; an entry whose path leaves dest, too many
  // entries or too many bytes stop it. On failure every file and folder it made is removed.
  ext::Error unzip(const std::string& archive, const std::string& dest);

  // Installs the executable found in "update" beside the running one, starts it and, once it
  // has shown that it runs, removes the previous one and ends the process through the exit
  // hook. Returns the reason when nothing was installed; a new program that did not run is
  // replaced by the previous one again.
  ext::Error ApplyUpdate();
  // The new executable: a listed name at the top of dir, else the first executable file at
  // its top, else the first one found below it; only programs this machine runs qualify.
  ext::Result<std::string> findExecutableInUpdate(const std::string& dir,
                                                  const std::string& current);
  // The first executable file of this machine's format in dir or below, in name order.
  ext::Result<std::string> searchForExecutable(const std::string& dir);
  // Puts newPath's bytes in place of current through "."+base+".new" and keeps the previous
  // file as "."+base+".old"; a failed swap puts the previous file back.
  ext::Error applyUpdateFromLibrary(const std::string& current, const std::string& newPath,
                                    const std::string& folder, const std::string& base);

 private:
  void print(std::string_view line) const;
  bool isInstallable(const std::string& path) const;
  // Why the update must end now: a stop signal, or the update's time is up; none otherwise.
  ext::Error interruption() const;
  // Puts the previous program back after a swap; the error says both reasons when it cannot.
  ext::Error putBack(const std::string& old, const std::string& current,
                     const ext::Error& why) const;

  Options opts_;
  int64_t deadlineNs_ = 0;  // on runtime::clock()'s monotonic count
};

}  // namespace update
