// The controller's processes as the service reads them from /proc, and the signals the service
// sends to processes it picks there. What each entry point signals, and who asks:
//
// - stopPlcRuntime signals the PLC runtime alone: root's live processes named codesyscontrol
//   that run a program of root's. An update run asks for it before its EtherCAT work (the desk
//   starts the run over the network), and so does the overturn repair of /fault/repair. Each
//   is signalled through a descriptor of the process itself (pidfd) after its start time was
//   found the one seen when it was picked, so never a process that took its pid since; where
//   the kernel has no process descriptors (before 5.3) or refuses one, by its pid right after
//   that check, which leaves another process a moment to take the pid. It never signals a
//   process of another user, a zombie, or a process of root's that runs another user's
//   program, whatever the name.
// - holdersOf signals nothing: it names the processes that hold a folder. The partition check
//   (GET /update/checkPartitionOccupancy, asked by the desk before an upgrade) and the end of
//   the partition's processes (POST /update/killAllProcess, which the desk does not ask) name
//   with it what holds /velmo/log. Ending another user's process is the engineer's decision,
//   which the desk carries out as root over SSH once they agreed.
// - Not here: POST /update/killAllProcess ends the holders of /velmo/log that are root's through
//   the controller's script operatePO.sh (killAll), each only while its pid is still the
//   process found (its start time); any peer that reaches port 22002 may ask for it. The
//   processes the service started itself (the frame recorder, the keeper of a control script)
//   are ended through the run record that names them (run_record.h). root's pos_monitor is
//   ended by name, `pkill -U 0 pos_monitor` (another user's process of that name is left), by
//   two network requests: POST /file/savepos before it imports a position (save_pos.cpp), and
//   the overturn repair of POST /fault/repair in the mode "redis" (handlers_fault.cpp, with -9);
//   any peer that reaches port 22002 may ask for either, and the desk asks for both.
//
// A process's start time is read from /proc/PID/stat (the twentieth field after the last ") ")
// in four places that cannot share one reader: here (readStat, in the service's own process);
// in operatePO.sh, a controller script that runs without the service (killAll checks each pid
// with it before its signal); in the shell text of the desk's LogHolders.cpp, which runs over SSH
// in the controller's shell, where no program of the service may be running at all; and in
// runRecordCheck.sh, the text the service starter carries to check a run before it replaces the
// service. Each is a shell or a process of its own on the controller; a change to the fields read
// goes into all four.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace processes {

// What /proc/PID/stat says of a process. The one reader of that file: it allocates nothing, so a
// child forked from the service's threads may call it.
struct Stat {
    char state = 0;       // R, S, D, Z, X, ...
    pid_t parent = 0;
    long long start = 0;  // clock ticks after boot: with the pid, this very process
};
// False when the process is gone (or the file unreadable).
bool readStat(pid_t pid, Stat& stat);

// Stops the PLC runtime: root's live processes named codesyscontrol that run a program of
// root's, each signalled as the process seen (see above for kernels before 5.3), looked
// for again after each round of kills, at most ten rounds. Another user's process of that
// name, a zombie and a process running another user's program neither block it nor are
// signalled (logged). 0 when none is left, -1 when one still ran after the tenth round.
// Redis is asked to save its data first.
int stopPlcRuntime();
extern int plcStopPauseMs;  // pause after each round of kills of the PLC runtime
// Called, when set, with each runtime's pid between the look that found it and its signal: a
// test lets the pid pass to another process there.
extern void (*beforePlcSignal)(pid_t pid);
// False: the runtime is signalled by its pid after the start-time check, as on kernels without
// process descriptors (tests take that path on purpose).
extern bool plcSignalByPidfd;

// A process that holds a folder: its working folder, its root folder or a file it has open lies
// at or below the folder (what makes the folder's file system busy).
struct Holder {
    pid_t pid = 0;
    long long start = 0;        // clock ticks after boot: with pid, this very process
    uid_t uid = 0;              // its real user
    std::string user;           // that user's name, else the number
    std::string command;        // its command line for people (printable)
    pid_t parent = 0;
    std::string parentCommand;  // the parent's command line; empty for process 1
};
constexpr size_t kCommandBytes = 200;

struct Holders {
    std::vector<Holder> named;
    size_t more = 0;       // found beyond those named
    bool ranOut = false;   // the look ended before it had seen every process
};
// The processes that hold `folder` (an absolute path, no trailing '/'): those working there or
// rooted there first, then those with a file open there, each in the order /proc lists them; at
// most `limit` named, the others counted. The look ends after `budgetMs` (logged): a process may
// hold a million descriptors, so the open files are looked at last.
Holders holdersOf(const std::string& folder, size_t limit, int budgetMs = 3000);

// Text as people may read it in a reply or a prompt: UTF-8 of printable characters (a byte that
// starts no valid character, a control, a line or paragraph separator, a zero-width character
// or a direction mark or override becomes '?'), at most maxBytes (at least 4), a cut one ending
// in "...".
std::string printable(const std::string& text, size_t maxBytes);

}  // namespace processes
