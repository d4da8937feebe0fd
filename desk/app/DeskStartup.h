#pragma once
// PraxaDesk's start-up and shutdown around the event loop.

// The program's main function: application, scaling, logger, font, main window, style
// sheet, event loop; afterwards the logger is stopped and a requested restart started.
// Always returns 0.
int qMain(int argc, char **argv);

namespace DeskStartup {

// Scale factor for screens below 96 logical dots per inch (1 or more means no change).
double scaleFactorForDpi(double logicalDpi);

// After the event loop: stops the logger and, when a restart was asked for, starts a
// detached copy of the program with the same arguments.
void afterEventLoop();

} // namespace DeskStartup
