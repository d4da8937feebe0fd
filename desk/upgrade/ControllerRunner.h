#pragma once
// The SSH and SCP runner set up for the connected controller: user root, the root password
// setting, the controller's address, the programs beside PraxaDesk and the accepted host key.
class PlinkCmd;
class QString;

namespace ControllerRunner {

void setUp(PlinkCmd *runner);

// The runner's last failure for the user: what it copied and why it failed, with the files
// below the program folder named from there.
QString failureText(const PlinkCmd *runner);

} // namespace ControllerRunner
