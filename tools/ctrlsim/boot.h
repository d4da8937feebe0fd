// What the control service finds when the controller starts: the versions on the boards and of
// the installed control software, and what the cabinet kept from before its restart.
#pragma once

#include <string>

namespace ctrlsim {

// A profile ({"versions": {...}}) with the versions of the boards as the EtherCAT segment's boot
// record tells them (tools/ecsim: what each slave runs since its power-on) and the control
// software's version (controlVersion, "" for none). The drives are the slaves whose device name
// holds "Servo", J1 first in bus order; their "Servo" images give servo1.. . Other images give
// the version of their board by kind: TerminalIO terminal, SafeIO and SCBA safeio, FeedBack
// feedback, UniIO and TarnBOX unio, Boost boost. A version the record does not tell is left out.
// False with the line when the record cannot be read.
bool bootVersions(const std::string& bootRecord, const std::string& controlVersion, std::string& profile,
                  std::string& error);

// What the cabinet keeps over a restart, as a profile: the serial numbers, the access point's
// name, password and switch, and the drives' parameters. state is the model's state (JSON).
std::string keptOverRestart(const std::string& state);

}  // namespace ctrlsim
