#pragma once
// SIGTERM, SIGINT and SIGHUP (a kill, a service stop, a logout, Ctrl-C) ask the program to end
// the way closing its window does: the handler only raises a flag that the main loop watches.
// A second such signal ends the process at once, by the signal's default action.

namespace runtime {

// Installs the handlers; called once by the entry routine.
void InstallStopSignals();

// True once one of those signals has arrived. Safe from any thread.
bool StopRequested();

}  // namespace runtime
