#pragma once
// The cabinets of the one-key runs against the real PraxaServer: the controller the window
// connects to, the arm the service detects, a package whose files meet both the window's
// staging rules and the engine's names, and what the simulated slaves hold afterwards.
#include "OneKeyTestSupport.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace OneKeyTest {

struct Model {
    const char *what;
    const char *cabinet, *type, *control, *servo1, *terminal;
    int axes;
    const char *arm;  // the arm the service detects
    Package package;
    QStringList staged;                        // the package's files in the slave folder afterwards
    std::vector<std::pair<int, QString>> fw;   // slave, firmware file it takes
    std::map<int, QString> eeproms;            // slave -> XML image in its EEPROM
    const char *successText;
    const char *kernelLine = nullptr;          // the kernel step's line, when the kernel is updated
};

// Tarn262 (Halm V2) on the big cabinet or its seven-axis variant; topology is a name of
// tools/ecsim/topologies or a path.
Model tarn262(const std::string &topology, int axes);
// Tarn162 (Halm V1, control software 3 with its kernel) on the big cabinet.
Model tarn162();
// The small cabinet: TarnBOX (Halm V1) and Orvik Jet6 (the Tesk6 arm).
Model tarnBox();
Model orvikJet6();

// The files the simulated slaves took completely: slave and name, sorted.
std::vector<std::pair<int, QString>> sortedArrivals();
// Restarts PraxaServer detecting the arm, its engine waits scaled (1: as on a controller).
void restartService(const char *arm, double scale);

} // namespace OneKeyTest
