#pragma once
// The window's guard of every write to the connected controller (g_strCurrentIP): each action
// that writes there (stages files, posts to the maintenance service, writes settings, files or
// servo parameters) asks it right before it writes. It asks the service what it is busy with
// (ControllerIdle) and lets the write go on only when the service says it is idle; otherwise the
// refusal is shown and nothing is written. GUI thread only (one protocol call per question).
#include "ControllerIdle.h"

#include <QElapsedTimer>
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

// The guard of a write in steps (servo parameters joint by joint, in batches), which may take
// minutes: another computer may begin an upgrade meanwhile. Asked before each step, it stops the
// write once the window shows a run, or the service names one or does not answer. It asks the
// service before a step that begins a new part (a joint), and before any other step only once
// minGapMs have passed since it last asked: a long write asks about once a second at most.
// Made right after the write's own first question was answered idle. GUI thread only.
class SteppedWriteGuard {
public:
    enum class Stop { None, RunBegun, NoAnswer };
    static constexpr int kMinGapMs = 1000;

    // runShown: whether the window shows or follows a run (empty: not asked).
    explicit SteppedWriteGuard(VelmoProtocol *protocol, std::function<bool()> runShown = {}, int minGapMs = kMinGapMs);

    // None while the next step may write.
    Stop beforeStep(bool newPart);

    // Why a write stopped, as its end says it (context "MainWidget2").
    static QString stoppedText(Stop stop);

private:
    VelmoProtocol *m_protocol;
    std::function<bool()> m_runShown;
    int m_minGapMs;
    QElapsedTimer m_sinceAsked;
};
