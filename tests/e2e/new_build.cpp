// Stands for a newer build in the self-update test: it records that it was started, and
// where, in the file "new_build_started" of its working folder.
#include <unistd.h>

#include <climits>
#include <fstream>

int main() {
  char cwd[PATH_MAX] = {0};
  if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
  std::ofstream out("new_build_started");
  out << cwd << "\n";
  return out ? 0 : 1;
}
