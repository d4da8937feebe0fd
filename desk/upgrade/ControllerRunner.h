#pragma once
// The SSH and SCP runner set up for the connected controller: user root, the root password
// setting, the controller's address, the programs beside PraxaDesk and the accepted host key.
class PlinkCmd;

namespace ControllerRunner {

void setUp(PlinkCmd *runner);

} // namespace ControllerRunner
