#pragma once
// GLFW, GL, windows, views and their objects belong to the main thread. Debug builds stop the
// program when another thread reaches them; hand such work to runtime::MainQueue instead.

namespace app {

// True on the thread that ran the program's static initialisation (the process's first thread).
bool OnMainThread();

#ifdef NDEBUG
inline void CheckMainThread(const char*) {}
#else
// Stops the program with a message naming `what` when called off the main thread.
void CheckMainThread(const char* what);
#endif

}  // namespace app
