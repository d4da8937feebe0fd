#pragma once
// The main window connected to a controller inside a virtual controller for the one-key
// upgrade tests: the simulated control service on 22000 (ctrlsim, control port 22100), sshd
// for plink and pscp, and on 22002 either a scripted recorder (ctrlsim --recorder, control
// port 22102) or the real PraxaServer. Packages of the catalogue laid out in the program
// folder, the one-key window and its rows, the requests the service got.
#include "UpgradeTestSupport.h"
#include "WindowTestSupport.h"
#include "ctrlsim_control.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class DlgMsgBox;
class QTimer;
class Upgrade2Widget;

namespace OneKeyTest {

// A scripted reply of the service: the next `times` requests of path get it (-1: all).
QString reply(const QString &path, const QString &body, int times = 1);
// A status reply with these slot lists and error code.
QString status(const QList<int> &firmware, const QList<int> &xml, int errorCode = 0, int times = 1);
QList<int> all(int value, int size);
QList<int> with(QList<int> list, int idx, int value);
// A request of path that waits delayMs, then gets no reply (the connection dropped).
QString stall(const QString &path, int delayMs, int times = 1);
QString drop(const QString &path, int times = 1);
// The service's word on what it is busy with: "idle", "allUpdate", "singleUpdate".
QString toolStatus(const QString &activity, int times = -1);
// The protocol-version reply naming the three controller folders.
QString protocolVersion(const QString &slave = QStringLiteral("/tmp/tUpdate/slave/"),
                        const QString &control = QStringLiteral("/tmp/tUpdate/control/"),
                        const QString &kernel = QStringLiteral("/tmp/tUpdate/kernel/"));

// A package below upgradeFiles/family/name: its upgrade INI ([version] group from iniVersion),
// the files (content: their name) and a control-software entry with its files below src/.
struct Package {
    QString family;
    QString name;
    QString iniVersion;  // lines of the [version] group
    QStringList files;
    QString controlEntry{};       // empty: none
    QStringList controlFiles{};   // below controlEntry/src/
    QList<QPair<QString, QByteArray>> images{};  // more files with their content
};
QString makePackage(const Package &p);

// files, followed by those of a package for the cabinet that are not among them, so that every
// board of the robot finds its images among the staged files (the run is refused otherwise):
// "Tarn162" (Halm V1, big cabinet), "Tarn262" (Halm V2; the controller's terminal and J1 of
// version 6), "TarnBOX" (Halm V1, small cabinet; terminal of version 6), "Orvik Jet6" (Tesk6; J1
// of version 2).
QStringList withEveryBoard(QStringList files, const QString &cabinet);

// Names of the files below a controller folder (recursively, relative, sorted).
QStringList controllerFiles(const QString &folder);

// The files the simulated slaves took completely, in the order they came: slave and name.
std::vector<std::pair<int, QString>> arrivals();

} // namespace OneKeyTest

class OneKeyFixture : public MainWindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Merges into the simulated controller's state (JSON text).
    void controller(const QString &json);
    // A controller of this cabinet, controller type, control and servo1 versions, every other
    // board reported.
    void controllerOf(const QString &cabinet, const QString &type, const QString &control, const QString &servo1,
                      int axes = 6);
    // The service's replies: the status of a service that has run nothing since its start (for
    // the check before a run; left out with freshStatus false), these, in their order, then the
    // defaults (protocol version, an idle service, idle partition, disk check success, kernel
    // "same", start "success", status all done).
    void serve(const QStringList &faults = {}, bool freshStatus = true);
    std::vector<ctrlsim::Request> requestsOf(const QString &path);
    int count(const QString &path) { return static_cast<int>(requestsOf(path).size()); }

    // Builds the window when needed and connects it to 127.0.0.1 (no service start); the host
    // key of the controller's sshd is the accepted one.
    void connectController();
    // Puts the package and the catalogue offering it (read by the window when it is built).
    void offer(const OneKeyTest::Package &p);
    // Chooses an offered package in the menu.
    void choosePackage(const OneKeyTest::Package &p);
    void clickUpgrade();

    Upgrade2Widget *oneKey();
    QString rowText(const char *name);
    bool shownIn(QWidget *root, const char *name);
    QStringList messages();
    // The box after a long outage runs a loop of its own, so it is answered from a timer: once the
    // box shows, seen gets it, its OK is pressed and the timer stops.
    void answerRestartBox(QTimer &timer, const std::function<void(DlgMsgBox *)> &seen);

    ctrlsim::Control sim{ctrlsim::kControlPort};
    ctrlsim::Control service{22102};
    // The window's watch for runs that another computer begins (a question of the service every
    // few seconds) runs only where a test sets this before connecting: elsewhere it would take
    // the scripted replies meant for the flow under test.
    bool watchRuns = false;
};
