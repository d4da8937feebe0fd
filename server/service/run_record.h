// What a running update leaves behind for the next start of the service: the marker file
// /tmp/isDoingUpdate holds the service's process, the kind of run, the slot of a single run and
// the processes the run started (the frame recorder, the control script's process group). A
// service that ends during a run (killed, crashed) leaves it; the next start finds it there.
#pragma once

#include <string>
#include <sys/types.h>

struct RunRecord {
    pid_t service = 0;
    long long serviceStart = 0;
    std::string kind;  // "whole", "single" or "control"
    int fwSlot = 0;    // slot of a single run, 1-based; 0 none
    int xmlSlot = 0;
    pid_t recorder = 0;  // tcpdump
    long long recorderStart = 0;
    pid_t script = 0;  // process group of the control script
    long long scriptStart = 0;
};

namespace runrecord {

// Start time of a process (clock ticks since boot, from /proc); -1 when it does not exist or is
// a zombie.
long long startTime(pid_t pid);
// True while the process runs and is the one started at `start`.
bool alive(pid_t pid, long long start);
// True while any process of the group runs and the group is the one whose leader started at
// `start` (a leader that has ended leaves its group behind).
bool groupAlive(pid_t group, long long start);

// Writes the record as the marker file (a new file renamed into place). False when it could
// not be written.
bool write(const RunRecord& record);
// Reads the marker file; false when there is none. An empty or unreadable marker gives a record
// without fields (kind empty).
bool read(RunRecord& record);

// Ends a process that is not a child of this one: TERM, then KILL when it is still there after
// `graceMs`. True once it is gone.
bool endProcess(pid_t pid, long long start, int graceMs);
// The same for a process group.
bool endGroup(pid_t group, long long start, int graceMs);

}  // namespace runrecord
