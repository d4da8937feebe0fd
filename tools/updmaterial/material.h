#pragma once
// The update material of the modelled robots, made from sources in the repository: upgrade
// packages (firmware, SII images valid for the robot's EtherCAT segment, control software,
// servo parameter tables, release notes), what each slave holds after a one-key upgrade, and
// the bundles the update server hands out beside them. The demonstration (scripts/run.sh) and
// the end-to-end tests take their material from here.
#include "archive.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace material {

// An upgrade package: the folder N below upgradeFiles/F/ and, on the server, F/N.zip.
struct Package {
    std::string family;
    std::string name;
    std::vector<std::pair<std::string, std::string>> versions;  // group [version] of N + "upgrade.ini"
    std::vector<Entry> files;          // below files/
    std::string controlEntry;          // the main-control update folder; empty: none
    std::vector<Entry> controlFiles;   // below controlEntry/src/
    std::vector<Entry> servoCsv;       // below servoCSV/
    std::string notesZh, notesEn;

    std::string ini() const;
    std::string version(const std::string &key) const;
    const Entry *file(const std::string &name) const;
    // The package folder's content, relative to the folder.
    std::vector<Entry> entries() const;
};

// A robot of one model: its controller as the control service reports it, the arm PraxaServer
// detects, its EtherCAT segment, one package for it, and what a one-key upgrade leaves.
struct Robot {
    std::string what;       // "Tarn162"
    std::string cabinet, type, arm, topology;
    int axes = 6;
    // Versions the controller reports before an upgrade (servo: all joints alike; unio: the
    // cabinet IO board on a TarnBOX).
    std::string control, servo, terminal;
    std::string safeio = "2.0.0.0", feedback = "2.0.0.0", unio = "2.0.0.0";
    Package package;
    std::vector<std::string> staged;                // package files in the slave folder afterwards
    std::vector<std::pair<int, std::string>> fw;    // slave, firmware file it takes
    std::map<int, std::string> eeproms;             // slave -> SII image in its EEPROM
    // The control service's version keys the package's [version] keys stand for (servo for
    // every joint): what the controller reports of them once the boards run the package.
    std::vector<std::pair<std::string, std::string>> reports;

    // The control service's state for this robot (a profile of tools/ctrlsim): facts, versions,
    // servo parameters of the drives, no alarm, control mode off.
    std::string controllerProfile() const;
    // What the control service reports after a one-key upgrade to the package and a restart of
    // the cabinet, for the versions the package names: "KEY VERSION" lines (servo1.., control
    // without its V).
    std::string upgradedVersions() const;
};

// The modelled robots with a package of the release (1, 2, ...: later ones carry newer
// firmware; every one newer than what the robot holds). topology: a name of
// tools/ecsim/topologies or the path of a description file.
constexpr int kNewest = 2;
Robot tarn262(const std::string &topology = "big", int axes = 6, int release = kNewest);
Robot tarn162(int release = kNewest);
Robot tarnBox(int release = kNewest);
Robot orvikJet6(int release = kNewest);

// The controller's own files of a robot (paths relative to its root), as a controller of its
// control version holds them: the control software with its start script and network settings,
// the arm's configuration templates with the user project's copies, a user project with scripts
// and logs, and the maintenance service's lists of files of the control version it runs and of
// the one its package installs. The checks and repairs of the maintenance service work on them.
std::vector<Entry> controllerFiles(const Robot &r);

// The maintenance service's file check of a control version ("3.5.8.2", "V3.5.8.2"): the name
// of its list in /PraxaServer/control/fileLists/ ("3.5.8.list", as checkFiles.sh looks for it)
// and the list, every file of that control software on the controller.
std::string fileListName(const std::string &control);
std::string fileList(const std::string &control);

// The first three parts of a control version ("3.5.6.0" -> "3.5.6"): the folder of the update
// server's factory default file backdefault.json.
std::string controlFamily(const std::string &control);

// A whole file written (its folders made, mode 0644 or 0755) or read; false on failure.
bool writeFile(const std::string &path, const std::string &bytes, bool executable = false);
bool readFile(const std::string &path, std::string *bytes);

// Writes the package folder (its content below dir); false on a write failure.
bool writePackage(const Package &p, const std::string &dir);

// The servo template bundle (ServoTemplateJointConfig.zip) for these robots: a template of every
// servo version they report or their packages bring, the joint table of each controller type
// and the all-write's leave list; paths as below the program's servoParamTemplate folder.
std::vector<Entry> servoTemplates(const std::vector<Robot> &robots);

// The update server's tree below root for these robots (each with its packages, oldest
// first): for the release and the debug prefix the client version info, the catalogue, the
// update configuration naming the update script and the service package, the servo template
// and controller script bundles and one ZIP per package. serviceDir is the laid-out
// startServer/ folder of the build, serviceVersion its version number; sourceDir holds the
// update script and the controller scripts; serverUrl is the server's scheme and host, as
// the update configuration names it. Empty text when all is written, else what failed.
std::string writeServer(const std::string &root, const std::vector<Robot> &robots, const std::string &serviceDir,
                        int serviceVersion, const std::string &sourceDir, const std::string &serverUrl);

// The kernel package of the service package (kernel0804.tar.gz) from its run.sh.
std::string kernelArchive(const std::string &runSh);

} // namespace material
