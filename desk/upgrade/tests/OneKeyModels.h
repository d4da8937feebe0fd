#pragma once
// The robots of the one-key runs against the real PraxaServer, with the update material the
// demonstration uses (tools/updmaterial): the controller the window connects to, the arm the
// service detects, a package whose files meet both the window's staging rules and the
// engine's names, and what the simulated slaves hold afterwards; with the texts the window
// ends with.
#include "OneKeyTestSupport.h"
#include "material.h"

#include <string>
#include <utility>
#include <vector>

namespace OneKeyTest {

struct Model {
    material::Robot robot;
    const char *successText;
    const char *kernelLine = nullptr;  // the kernel step's line, when the kernel is updated
};

// Tarn262 (Halm V2) on the big cabinet or its seven-axis variant; topology is a name of
// tools/ecsim/topologies or a path.
Model tarn262(const std::string &topology, int axes);
// Tarn162 (Halm V1, control software 3 with its kernel) on the big cabinet.
Model tarn162();
// The small cabinet: TarnBOX (Halm V1) and Orvik Jet6 (the Tesk6 arm).
Model tarnBox();
Model orvikJet6();

// The robot's controller as the simulated control service reports it (JSON of a state).
QString controllerState(const material::Robot &r);
// The package in the program folder and a catalogue offering it.
void offerPackage(const material::Package &p);
// The package's family and name, as the menu offers them.
Package menuEntry(const material::Package &p);
// The package files' names.
QStringList fileNames(const material::Package &p);

// The files the simulated slaves took completely: slave and name, sorted.
std::vector<std::pair<int, QString>> sortedArrivals();
// Restarts PraxaServer detecting the arm, its engine waits scaled (1: as on a controller).
void restartService(const std::string &arm, double scale);

} // namespace OneKeyTest
