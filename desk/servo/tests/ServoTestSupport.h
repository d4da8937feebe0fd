#pragma once
// Shared pieces of the servo page tests: a servo template written as the maker ships it, the
// simulated drive store that matches it, a page on a small host window (no main window), and
// snapshots of the table.
#include "DeskTestSupport.h"
#include "ServoParamsPage.h"
#include "WindowTestSupport.h"

#include <QColor>
#include <QComboBox>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class VelmoProtocol;
class VelmoTableView;

inline void PrintTo(const QColor &c, std::ostream *os) { *os << c.name(QColor::HexArgb).toStdString(); }
inline void PrintTo(const QVariant &v, std::ostream *os) { *os << v.typeName() << ":" << v.toString().toStdString(); }

namespace ServoTest {

// One data line of a servo template: the 13 fields in file order.
struct Row {
    QString marker, group, level, index, value, min, max, unit, byDefault, name, mapIndex, bits, readOnly;
    QStringList fields() const;
    QString key() const;  // "addr" + address text, as sent
};

// 46 parameter lines (45 with an address, one index without "."): PID rows H08.00..H08.05,
// read-only rows by the flag (H00.00, flag " true ") and by the address list (H00.01), a row
// with an empty read-only text (H09.03), mixed dot-divided bits. Chinese names.
QList<Row> standardRows();
// Index of the row with that parameter index in standardRows().
int rowOf(const QString &index);
// The entry of config/servoReadOnlyAddress.txt that makes H00.01 read-only.
QString readOnlyListEntry();

enum class Encoding { Gb2312, Utf8Bom };
// A table file: a version line, the header, the rows, plus extraLines (raw, after the rows).
QByteArray tableFile(const QList<Row> &rows, Encoding encoding = Encoding::Gb2312, const QStringList &extraLines = {});
QStringList headerFields();

// Drive value of a row in the simulated store: distinct per joint and row (joint 1..7).
int storedValue(int joint, int row);
// {"servo": {"params": {"J1": {...}, ...}}} for the joints 1..joints.
std::string storeState(const QList<Row> &rows, int joints);

// Every cell's display, user and background data and the header labels, to compare a table
// before and after.
QList<QVariant> snapshot(const QAbstractItemModel *model);

// The servo page on a plain window, as the main window wires it.
class PageHost {
public:
    PageHost();
    ~PageHost();
    QWidget window;
    QWidget *page;
    QComboBox *combo;
    VelmoTableView *view;
    QPushButton *readAll, *writeAll, *readPid, *exportButton, *importButton, *connectButton;
    std::unique_ptr<VelmoProtocol> protocol;
    std::unique_ptr<ServoParamsPage> servo;
};

} // namespace ServoTest

#include "ctrlsim_control.h"

class FormServoParamButton;
class FormServoUpdateComfirm;
class FormServoWriteProgress;
class QStandardItemModel;
class ServoParamBubbleTipWidget;
class Widget2ServoParamsProgress;

namespace ServoTest {

// The update script of the servo tests: the template folder name, 5 ms per read or write
// entry (unless perEntryWait is false), and the given extra lines.
QByteArray script(const QStringList &extra = {}, bool perEntryWait = true);

// The whole main window connected to the simulated control service on 192.168.5.1 (inside
// the virtual controller), with the servo template of its servo1 version in the program
// folder and the drive store filled for every joint.
class ServoWindow : public MainWindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the template tree of servo version 5.1.0 (none: rows empty and removeTemplate).
    void writeTemplate(const QList<Row> &rows);
    void removeTemplate();
    // The folder searched for the template.
    QString templateFolder() const;
    // Builds the window in the given environment and connects it; false when that failed.
    bool connectWindow(bool debugEnv = true);
    // Opens the servo page (debug environment) and paints the table.
    void openServoPage();

    QStandardItemModel *model();
    VelmoTableView *view();
    // Rows ticked through the model, all others unticked.
    void tick(const QList<int> &rows);
    void setValue(int row, const QVariant &value);
    QVariant value(int row);
    // Messages now shown (wrapped lines joined), closed afterwards.
    QStringList takeMessages();
    // The progress dialog of the last operation and what it shows: its message, ok, the list.
    Widget2ServoParamsProgress *progress();
    QString outcome(bool *ok = nullptr, QStringList *list = nullptr);
    void closeProgress();
    // Presses a row's "btnRead" or "btnWrite" as the user does; the operation runs once the
    // press is handled.
    void pressRowButton(int row, const char *name);
    // The result bubble now shown, if any.
    static ServoParamBubbleTipWidget *visibleBubble();
    static void closeBubbles();
    // Requests of a method and path recorded by the simulator, and their "body" entries.
    std::vector<ctrlsim::Request> requests(const char *method, const char *path);
    static QStringList entryKeys(const ctrlsim::Request &post);
    static QStringList entryJoints(const ctrlsim::Request &post);
    // A stored drive value (NaN when missing).
    double stored(const QString &joint, const QString &key);

    ctrlsim::Control sim;
    // The device search runs only when the test calls it: the window's own tick (every 9 s while
    // connected) would find a controller the test has made lost, and clear the page, at a moment
    // that depends on the machine's load.
    bool searchOnlyWhenAsked = false;
    QByteArray updateScript = script();  // written for both environments by connectWindow
    bool english = false;                 // the language connectWindow starts the window in
};

// The whole window with an upgrade package to choose: family 5.2, package Halm5.2.0.0 (control
// 4.5.0-beta, servo 5.2.0) with the template of servo 5.2.0 and joint files whose values are the
// drives'. The update script names the arm folder "Arm_" + servo version, the key parameters
// H02.00, H02.01, H08.03 and H0C.06, and the package versions.
class PackageWindow : public ServoWindow {
protected:
    void SetUp() override;
    void TearDown() override;

    static const char *const kFamily;
    static const char *const kPackage;
    static const char *const kPackageServo;
    // Lines of the test script that give the key parameter groups.
    static QStringList keyGroupsScript();
    // Connects (debug environment) and writes the package for the connected arm's series.
    bool connectWithPackage(int joints = 7);
    // The package's joint file n and its folder (series and arm folder below servoCSV/).
    QString jointFolder() const;
    QString jointFile(int joint) const;
    // Joint file n: every addressed template row with the drive's value, read-only FALSE unless
    // its index is in readOnly; then the extra lines (raw CSV).
    void writeJointFile(int joint, const QStringList &extraLines = {}, const QStringList &readOnly = {});
    // Restarts the update script with the package lines and these instead of the key groups.
    void restartScript(const QStringList &lines);
    QStringList packageScript() const;
    // Display value of template row r of joint n as written into the joint file.
    static QString packageValue(int joint, int row);
    // Sets a drive value (drive units, lower-case key).
    void setDrive(int joint, const QString &key, double value);
    // Chooses the package (by default the test's) in the version menu, as the user does; the
    // automatic check runs.
    void choosePackage();
    void choosePackage(const QString &family, const QString &package);

    FormServoParamButton *card();
    // A button of the card by object name.
    QPushButton *cardButton(const char *name);
    // The confirmation now shown (nullptr: none).
    FormServoUpdateComfirm *confirmation();
    // The dialog of a write from the card (nullptr: none yet).
    FormServoWriteProgress *writeProgress();
    // What the card shows: state text ("(hidden)" when hidden), explanation, checking.
    QString cardState();
    QString cardInfo();
    bool cardChecking();
    // Visible toasts and tips.
    QStringList toasts();
    QStringList tips();
    void closeTips();

    QString series;  // of the connected arm
};

} // namespace ServoTest
