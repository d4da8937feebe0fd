// The controller's processes as the service reads them from /proc, and the signals the service
// sends to processes it picks there.
//
// It signals the PLC runtime alone: root's live processes named codesyscontrol that run a
// program of root's (stopPlcRuntime). Each is signalled through a descriptor of the process
// itself (pidfd) after its start time was found the one seen when it was picked, so never a
// process that took its pid since. It never signals a process of another user, a zombie, or a
// process of root's that runs another user's program, whatever the name.
//
// Processes the service started itself (the frame recorder, the keeper of a control script) are
// ended through the run record that names them (run_record.h).
#pragma once

#include <sys/types.h>

namespace processes {

// State and start time (clock ticks after boot) of a process, from /proc/PID/stat; false when
// it is gone.
bool readStat(pid_t pid, char& state, long long& start);

// Stops the PLC runtime: root's live processes named codesyscontrol that run a program of
// root's, each signalled by its pid (never another process that took the pid since), looked
// for again after each round of kills, at most ten rounds. Another user's process of that
// name, a zombie and a process running another user's program neither block it nor are
// signalled (logged). 0 when none is left, -1 when one still ran after the tenth round.
// Redis is asked to save its data first.
int stopPlcRuntime();
extern int plcStopPauseMs;  // pause after each round of kills of the PLC runtime
// Called, when set, with each runtime's pid between the look that found it and its signal: a
// test lets the pid pass to another process there.
extern void (*beforePlcSignal)(pid_t pid);

}  // namespace processes
