#pragma once
// How many bytes the TCP connections of a process have moved so far: bytes it sent that the
// peer acknowledged plus bytes it received, summed over the sockets it holds. A transfer program
// that prints nothing while its connection still moves bytes is alive; one whose count stands
// still is not. Read from the kernel's socket table (sock_diag), so the process need not be ours
// to ask, only visible in /proc.
#include <QtGlobal>

namespace ProcessTraffic {

// -1 when it cannot be told (no such process, no socket table); 0 for a process without TCP
// connections.
qint64 tcpBytes(qint64 pid);

} // namespace ProcessTraffic
