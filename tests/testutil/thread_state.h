#pragma once
// What another thread of this process is doing, read from the kernel: for tests that hold one
// thread at a lock while another acts.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace testutil {

// True once thread tid sleeps in the kernel, as a thread blocked on a lock does.
inline bool Blocked(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(f, line);
  const size_t name = line.rfind(')');  // the state follows the parenthesised name
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

}  // namespace testutil
