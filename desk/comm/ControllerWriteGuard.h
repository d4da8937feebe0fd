#pragma once
// The window's guard of every write to the connected controller (g_strCurrentIP): each action
// that writes there (stages files, posts to the maintenance service, writes settings, files or
// servo parameters) asks it right before it writes. It asks the service what it is busy with
// (ControllerIdle) and lets the write go on only when the service says it is idle; otherwise the
// refusal is shown and nothing is written. GUI thread only (one protocol call per question).
#include "ControllerIdle.h"

#include <QString>

#include <functional>

class VelmoProtocol;

class ControllerWriteGuard {
public:
    // refuse shows a refusal to the user; protocol outlives the guard.
    ControllerWriteGuard(VelmoProtocol *protocol, std::function<void(const QString &)> refuse);

    // Empty when the service is idle; else why nothing may be written, shown by nobody (for a
    // caller that shows it in a dialog of its own).
    QString refusal(ControllerIdle::Action action = ControllerIdle::Action::Write) const;
    // True when the write may go on; otherwise the refusal has been shown.
    bool allows(ControllerIdle::Action action = ControllerIdle::Action::Write) const;

private:
    VelmoProtocol *m_protocol;
    std::function<void(const QString &)> m_refuse;
};
