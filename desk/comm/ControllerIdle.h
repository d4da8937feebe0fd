#pragma once
// The question every action asks before it writes to the controller: does the maintenance
// service run an upgrade there? A write that meets one could reach a board being flashed, the
// control software being installed or the folders being staged, and a desk that opened after
// the run began has nothing else to know it by. GUI thread only (one protocol call).
//
// The check is the desk's own. While a run goes on the service refuses another upgrade, the
// kernel update, every fault repair and the saved-position import, but not the desk's other
// writes (files copied over SSH, settings, servo parameters through the control service); the
// check keeps those off too, and tells the user before anything is sent.
// A run that another computer begins between the check and the write is not seen, so each
// action asks right before it writes (ControllerWriteGuard).
#include <QString>

#include <functional>

class VelmoProtocol;

namespace ControllerIdle {

// What would be written, for the wording of a refusal.
enum class Action {
    OneKeyUpgrade,  // the one-key upgrade
    Upgrade,        // a single board or the main control board
    Write,          // anything else that writes to the controller
};

// Empty when the service on ip says it is idle. Otherwise why nothing may be written now: an
// upgrade runs (the service names any other activity than idle), or the service did not answer.
QString refusal(VelmoProtocol *protocol, const QString &ip, Action action);

// refusal(), with the refusal handed to refuse: true when the write may go on.
bool allows(VelmoProtocol *protocol, const QString &ip, const std::function<void(const QString &)> &refuse,
            Action action = Action::Write);

// The refusal's texts (context "MainWidget2").
QString runningText(Action action);
QString noAnswerText();

} // namespace ControllerIdle
