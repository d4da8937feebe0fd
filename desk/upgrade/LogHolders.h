#pragma once
// Ending the processes that hold the controller's log partition, once the engineer has agreed:
// PraxaServer names them (it signals no process of another user on a request); PraxaDesk ends
// them as root over SSH, each only while its pid is still the process that was named (same
// start time).
#include "Define.h"

#include <QList>
#include <QString>

namespace LogHolders {

// The shell command that ends the named processes on the controller: each one that is still
// the process named (same start time, not ended) is held still (STOP), so that none brings
// another back meanwhile, then sent TERM and let go (CONT); those still there after 3 s get
// KILL. It prints one line per process: "ended PID", "gone PID" (not that process any more:
// not signalled) or "left PID" (still there after KILL), and exits 0. Only numbers of the
// holders go into it.
QString endCommand(const QList<VelmoType::PartitionHolder> &holders);

// What the command reported.
struct Outcome {
    QList<int> ended;
    QList<int> gone;
    QList<int> left;
};
Outcome outcomeOf(const QString &output);

} // namespace LogHolders
