// What a running update leaves behind for the next start of the service and for its starter:
// the marker file /tmp/isDoingUpdate holds the boot, the service's process, the kind of run, the
// slot of a single run and the processes the run started (the frame recorder, the keeper of the
// control script). A service that ends during a run (killed, crashed) leaves it; the next start
// finds it there.
//
// /tmp is open to every user: a marker counts only when this service wrote it (a regular file,
// not a link, owned by root, not writable by others), and a process it names counts only while
// it is the one the service started (same boot, start time and program). The starter checks the
// marker the same way (server/service/control/runRecordCheck.sh).
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// A process as the record names it.
struct RecordedProcess {
    pid_t pid = 0;
    long long start = 0;  // clock ticks after boot, from /proc/PID/stat
    std::string program;  // the program file it runs
};

struct RunRecord {
    std::string boot;  // the boot the processes were started in
    RecordedProcess service;
    std::string kind;  // "whole", "single" or "control"
    int fwSlot = 0;    // slot of a single run, 1-based; 0 none
    int xmlSlot = 0;
    RecordedProcess recorder;  // tcpdump
    RecordedProcess script;    // keeper of the control script and of everything it started
};

namespace runrecord {

// Held by the service while it takes a start and writes its record, and by the starter while
// it checks for a run and replaces the service. Root's alone (0600, one name): one that another
// user could open, and so hold, is replaced by a fresh one by whoever takes the lock.
constexpr const char* kStartLockFile = "/PraxaServer/runRecord.lock";
// Why a start is refused while the starter holds the lock.
constexpr const char* kStarterBusy = "the service's starter is checking for a run or replacing the service";

// Puts the new file or folder `temp` of this service at `path` in one step, whatever lies there
// (any user may put anything at a path of /tmp at any time), never writing through it: what lay
// there is removed, a directory left at `temp`'s name instead, and logged unless `own` says it
// was the service's own. False, with errno, when it could not be put there.
bool putOwnInPlace(const char* temp, const char* path, bool (*own)(const struct stat&) = nullptr);

// Makes the service's folder root's and writable by root alone (logged): the service runs what
// lies in it and takes its start lock there. At start-up.
void keepFolderOwn();

// Start time of a process; -1 when it does not exist or has ended (a zombie).
long long startTime(pid_t pid);
// The program file a process runs; empty when unknown.
std::string programOf(pid_t pid);

// True while the process named by the record runs and is the one the record names. Process 1
// and below are never one of them.
bool alive(const RunRecord& record, const RecordedProcess& process);

enum class Found {
    None,     // no marker
    Ours,     // written by this service
    Foreign,  // not written by this service: never acted on
};
// Reads the marker; `reason` tells why it is foreign.
Found read(RunRecord& record, std::string& reason);

// The record of this process's run: written as the marker before the run starts. False, with
// the reason, when it could not be written: the run must not start then.
bool begin(const std::string& kind, int fwSlot, int xmlSlot, std::string& reason);
// Takes over the run of an ended service whose control script still runs: the marker names this
// process and that script.
bool adopt(const RunRecord& dead, std::string& reason);
// Names the frame recorder (0: none any more). False, with the reason, when the marker could
// not be written.
bool noteRecorder(pid_t pid, const std::string& program, std::string& reason);
// Forgets the run (the caller removes the marker).
void end();

enum class Withdrawn {
    Removed,  // the marker this process wrote is gone
    Absent,   // nothing lay at the marker's path
    Kept,     // what lies there is not the marker this process wrote: left as it is (logged)
    Failed,   // it could not be looked at or moved (errno)
};
// Forgets the run and takes back the marker this process wrote: it is removed only while the
// object at the marker's path is the file this process put there, never what another put in its
// place meanwhile.
Withdrawn withdraw();

// Runs the shell command in a keeper process that holds everything the command starts, also
// what leaves its process group or session: the keeper ends once all of it has ended (what is
// left 30 minutes after the command itself ended is ended then). The keeper is named in the
// marker before the command starts. output (not -1): the command's standard output, its errors
// going where the service's output goes. Returns the command's exit status; -1, with the reason,
// when it could not be run.
int runScript(const std::string& cmd, int output, std::string& reason);

// Ends a process the record names, never another one and never this process: TERM, then KILL
// when it is still there after `graceMs`. True once it is gone.
bool endProcess(const RunRecord& record, const RecordedProcess& process, int graceMs);

// The start lock, tried once without waiting.
class StartLock {
public:
    StartLock();
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // Still the lock in place: a starter that found the lock file unfit may have replaced it
    // (and taken the new one) meanwhile. Asked once the run is recorded, before it starts.
    bool stillHeld() const;
    // Why it is not held.
    const std::string& reason() const { return m_reason; }

private:
    int m_fd = -1;
    std::string m_reason;
};

}  // namespace runrecord
