/*
 * Lays out update material for a scripted server, builds the main window against it and reads back
 * what the window asked for and what it shows. SetUp() clears the program folder and the server's
 * release folder, so a test first publishes files, scripts faults or writes a catalogue and then
 * calls one of the build methods. The helpers for menu, dialog, toasts and messages look their
 * widgets up below the window at the moment of the call, so they need a built window.
 */
#include "MaterialWindow.h"

#include "CommonData.h"
#include "Define.h"
#include "DeskTestSupport.h"
#include "DlgMsgBox.h"
#include "PackageImport.h"
#include "PackageStore.h"
#include "ProgressDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace WindowTest;
using namespace UpgradeTest;

namespace UpgradeTest {

// Offered on a Tarn162 cabinet whatever its servo version.
const QString kFamily = QStringLiteral("5.1");
const QString kPackage = QStringLiteral("Halm5.1.0.0");
const QString kRelease = QStringLiteral("/PraxaSuiteRelease/");
const char *const kUnpackHint = "解压失败，请尝试手动解压以下压缩包：";

// Without VC_SCRATCH in the environment qgetenv() gives an empty text and the root becomes
// /updsrv.
QString serverRoot() { return QString::fromLocal8Bit(qgetenv("VC_SCRATCH")) + QStringLiteral("/updsrv"); }

QString md5Of(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()); }

QByteArray updateConfig(int scriptVersion, const QString &scriptMd5, int serviceVersion, const QString &serviceMd5)
{
    // arg() fills the lowest marker still open, so the order of the four calls matters:
    // updateConfig(3, "ab", 7, "cd") gives version 3 with "ab" to the script and version 7 with
    // "cd" to the service package.
    return QStringLiteral(R"({"updatefirmware": {"version": %1, "filemd5": "%2", "url": "http://127.0.0.1:22080/PraxaSuiteRelease/material/updatefirmware.lua"},
 "startServer": {"version": %3, "filemd5": "%4", "url": "http://127.0.0.1:22080/PraxaSuiteRelease/material/startServer.zip"}})")
        .arg(scriptVersion)
        .arg(scriptMd5)
        .arg(serviceVersion)
        .arg(serviceMd5)
        .toUtf8();
}

} // namespace UpgradeTest

void MaterialWindow::SetUp()
{
    MainWindowFixture::SetUp();
    // The retry waits of 300 ms keep several attempts within the 15 s of expectRetries() and stay
    // well above the 100 ms within which it counts requests as one attempt.
    writeConfig({"[Upgrade]", "catalogueRetryMs=300", "updateConfigRetryMs=300", "templateRetryMs=300",
                 "materialRetryMs=300", "controllerScriptRetryMs=300", "stallTimeoutMs=1500"});
    cleanProgramFolder();
    placeZLibWrap(Library::Present);
    // Removed and made anew, so a file published by the test before is not there for this one.
    QDir(serverRoot() + kRelease).removeRecursively();
    QDir().mkpath(serverRoot() + kRelease);
    server.reset();
    sim.reset();
    ASSERT_TRUE(work.isValid());
}

void MaterialWindow::TearDown()
{
    // PackageImport is reached through static calls and not through this fixture, so a folder set
    // for an import does not go away with the test; it is set empty and asked for once here.
    PackageImport::setNextChosenFolder(QString());
    PackageImport::chooseFolder();
    MainWindowFixture::TearDown();
    cleanProgramFolder();
}

void MaterialWindow::publish(const QString &path, const QByteArray &bytes) { DeskTest::writeFile(serverRoot() + kRelease + path, bytes); }

QByteArray MaterialWindow::published(const QString &path) { return DeskTest::readFile(serverRoot() + kRelease + path); }

void MaterialWindow::fault(const QString &path, const QString &members)
{
    // members is JSON pasted in as it stands, without braces: fault("a.zip", "\"status\": 404")
    // sends {"path": "/PraxaSuiteRelease/a.zip", "status": 404}. The three texts go in with one
    // arg() call, so a percent sign in one of them is not taken for a marker.
    server.fault(QStringLiteral(R"({"path": "%1%2", %3})").arg(kRelease, path, members).toStdString());
}

std::vector<ctrlsim::Request> MaterialWindow::requestsFor(const QString &path)
{
    std::vector<ctrlsim::Request> out;
    // The path is compared whole, with kRelease already ending in a slash: path comes without a
    // leading one. The order is that of the server's list, which expectRetries() relies on for its
    // gaps.
    for (const ctrlsim::Request &r : server.requests())
        if (QString::fromStdString(r.path) == kRelease + path)
            out.push_back(r);
    return out;
}

void MaterialWindow::expectRetries(const QString &path, size_t count, int gapMs)
{
    // Qt sends a request once more at once when the server closes the connection before it read
    // any answer (a cut transfer on a busy machine): requests within 100 ms are one attempt.
    const auto attempts = [&] {
        // The 100 ms count from the first request of an attempt, not from the latest one: requests
        // at 0, 60 and 120 ms give attempts at 0 and 120.
        std::vector<int64_t> at;
        for (const ctrlsim::Request &r : requestsFor(path))
            if (at.empty() || r.atMs - at.back() >= 100)
                at.push_back(r.atMs);
        return at;
    };
    // A failed ASSERT leaves just this helper; the calling test runs on unless it checks for the
    // failure itself.
    ASSERT_TRUE(waitFor([&] { return attempts().size() >= count; }, 15000)) << path;
    const std::vector<int64_t> seen = attempts();
    // Gaps beyond count are checked too, and a single attempt has none. With gapMs 300, attempts
    // at 0, 310 and 640 pass with gaps of 310 and 330.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i] - seen[i - 1], gapMs) << path << " attempt " << i;
}

void MaterialWindow::buildQuiet()
{
    build();
    window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"))->stop();
    // The language the window installed while it was built reaches it with its first event
    // turn and re-texts its dialogs: delivered now, as a started program does before any click,
    // and not in the middle of a test's first wait.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::LanguageChange);
}

void MaterialWindow::buildAndDownload()
{
    // The question comes with the window's first event turn, so it is not there yet when
    // buildQuiet() returns; the next call waits for it.
    buildQuiet();
    answerLowResolution();
}

void MaterialWindow::answerLowResolution()
{
    ASSERT_TRUE(waitFor([&] { return window->findChild<DlgMsgBox *>(QStringLiteral("dlgLowResolution")) != nullptr; }));
    child<QPushButton>(window->findChild<DlgMsgBox *>(QStringLiteral("dlgLowResolution")), "btnYes")->click();
}

void MaterialWindow::rebuild()
{
    // Only takes the window down; a build method has to follow for a new one. With a null receiver
    // the deferred deletes of all objects are delivered, so what the window left to deleteLater()
    // is gone before the next one is built.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MaterialWindow::connectController()
{
    ASSERT_TRUE(waitFor([&] { return !btn("btnConnect")->isHidden() && btn("btnConnect")->isEnabled(); }, 15000));
    // In a box that cannot be edited setCurrentText() picks an existing entry and does nothing
    // without one, so the address has to be listed by now; hence the wait for the connect button
    // first.
    w<QComboBox>("boxDevice")->setCurrentText(QStringLiteral("192.168.5.1"));
    btn("btnConnect")->click();
    ASSERT_TRUE(waitFor([&] { return connectState() == 2; }, 20000));
}

void MaterialWindow::facts(const QString &cabinet, const QString &controller, const QString &servo1, int axes)
{
    VelmoType::CabinetType c;
    c.name = cabinet;
    CommonData::setStrPropertiesCabinetType(c);
    VelmoType::ControllerType t;
    t.name = controller;
    CommonData::setControllerType(t);
    // Every board reported, as a connected controller does.
    VelmoType::SettingsVersion v;
    for (QString *board : {&v.safeio, &v.feedback, &v.unio, &v.servo2, &v.servo3, &v.servo4, &v.servo5, &v.servo6})
        *board = QStringLiteral("1.0.0.0");
    // With six axes servo7 stays as constructed, so the board versions agree with the axis count
    // set below.
    if (axes == 7)
        v.servo7 = QStringLiteral("1.0.0.0");
    v.servo1 = servo1;
    v.terminal = QStringLiteral("2.0.0.0");
    v.control = QStringLiteral("4.5.0.0");
    CommonData::setCurrentSettingsVersion(v);
    CommonData::setAxisCount(axes);
}

// Writes the local copy, past the server; what the server offers is set with publish().
void MaterialWindow::catalogue(const QByteArray &ini) { DeskTest::writeFile(PackageStore::catalogueCopy(), ini); }

QMenu *MaterialWindow::menu() { return window->findChild<QMenu *>(QStringLiteral("catalogueMenu")); }

QStringList MaterialWindow::titles()
{
    QStringList out;
    // A family is an entry with a submenu; plain entries of the menu are left out.
    for (QAction *a : menu()->actions())
        if (a->menu())
            out << a->menu()->title();
    return out;
}

QAction *MaterialWindow::item(const QString &family, const QString &package)
{
    // Null when the family or the package is missing: choose() makes a failure of it, and a test
    // can use it to show that something is not offered.
    for (QAction *a : menu()->actions())
        if (a->menu() && a->menu()->title() == family)
            for (QAction *p : a->menu()->actions())
                if (p->text() == package)
                    return p;
    return nullptr;
}

QStringList MaterialWindow::items(const QString &family)
{
    // An unknown family and one without packages both give an empty list.
    QStringList out;
    for (QAction *a : menu()->actions())
        if (a->menu() && a->menu()->title() == family)
            for (QAction *p : a->menu()->actions())
                out << p->text();
    return out;
}

void MaterialWindow::choose(const QString &family, const QString &package)
{
    QAction *a = item(family, package);
    ASSERT_NE(a, nullptr) << family << "/" << package;
    a->trigger();
}

ProgressDialog *MaterialWindow::dialog() { return window->findChild<ProgressDialog *>(); }

QString MaterialWindow::dialogTitle() { return child<QLabel>(dialog(), "labelTitle")->text(); }

QString MaterialWindow::importFolder(const QString &folder, QStringList *toastsAtConfirm)
{
    QString ended;
    QTimer clicker;
    // The lambda holds locals by reference, which works because clicker and its connection end
    // with this function. The title is stored before the click, so a tick that comes while the
    // click is being handled finds ended filled and does not click again.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        QPushButton *ok = child<QPushButton>(dialog(), "btnConfirm");
        if (!ended.isEmpty() || !dialog()->isVisible() || ok->isHidden())
            return;
        // Read before the click, since confirming can change what is on screen.
        if (toastsAtConfirm)
            *toastsAtConfirm = toasts();
        ended = dialogTitle();
        ok->click();
    });
    // Started before the import, because the slot may turn its own event loop and return only once
    // the dialog is confirmed.
    clicker.start(20);
    PackageImport::setNextChosenFolder(folder);
    window->slot_importTempVersion();
    // A refused or cancelled import returns without the dialog; an accepted one ends within the wait.
    if (dialog()->isVisible())
        waitFor([&] { return !ended.isEmpty(); }, 10000);
    return ended;
}

QStringList MaterialWindow::toasts()
{
    QStringList out;
    // Toasts that are hidden but not yet deleted are still children of the window, hence the look
    // at isVisible().
    for (QWidget *t : window->findChildren<QWidget *>(QStringLiteral("WidgetToast")))
        if (t->isVisible())
            out << child<QLabel>(t, "labelInfo")->text();
    return out;
}

// cleanPath() drops a trailing slash and doubled ones, so the path can be compared as text and
// extended with "/name".
QString MaterialWindow::templateDir() { return QDir::cleanPath(getServoParamTemplateDir()); }

QStringList MaterialWindow::messages()
{
    QStringList out = shownMessages(window.get());
    // The break is removed without a space in its place: "ab\ncd" becomes "abcd", and expected
    // texts have to be written that way.
    for (QString &text : out)
        text.remove(QLatin1Char('\n'));
    return out;
}

