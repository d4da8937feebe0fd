/*
 * Scripts the replies of the upgrade service, lays packages out on disk and takes the main window
 * from the connection to a one-key run. The reply helpers return one JSON rule each; serve() joins
 * them into the list for the recorder, the test's own ahead of the defaults. A test sets up the
 * controller, the package and the replies, then calls connectController(), choosePackage() and
 * clickUpgrade() in that order. Afterwards requestsOf() tells what the service was asked and
 * arrivals() what the simulated slaves took.
 */
#include "OneKeyTestSupport.h"

#include "CLuaApi.h"
#include "CommonData.h"
#include "DeskTestSupport.h"
#include "DlgMsgBox.h"
#include "HostKeys.h"
#include "PackageStore.h"
#include "Upgrade2Widget.h"
#include "vc_testsupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <sstream>

using namespace WindowTest;

namespace OneKeyTest {

namespace {

QString json(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QJsonArray array(const QList<int> &values)
{
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

} // namespace

QString reply(const QString &path, const QString &body, int times)
{
    // body is JSON carried as a string, so its quotes are escaped on the way: {"result":"idle"}
    // travels as "{\"result\":\"idle\"}".
    return json({{"path", path}, {"status", 200}, {"body", body}, {"times", times}});
}

QString status(const QList<int> &firmware, const QList<int> &xml, int errorCode, int times)
{
    // The lists go out in the length given here; serve() uses twelve firmware slots and nine XML
    // slots.
    const QJsonObject body{{"fwUpdateResult", array(firmware)}, {"xmlUpdateResult", array(xml)}, {"errorCode", errorCode}};
    return reply(QStringLiteral("/update/Halm/status"), json(body), times);
}

QList<int> all(int value, int size) { return QVector<int>(size, value).toList(); }

QList<int> with(QList<int> list, int idx, int value)
{
    // list is a copy, so the caller's stays as it was. idx has to lie within it, as the operator
    // does not extend a list: with(all(2, 12), 3, 9) is twelve slots of 2 with a 9 at index 3.
    list[idx] = value;
    return list;
}

QString stall(const QString &path, int delayMs, int times)
{
    return json({{"path", path}, {"delayMs", delayMs}, {"close", true}, {"times", times}});
}

QString drop(const QString &path, int times) { return json({{"path", path}, {"close", true}, {"times", times}}); }

QString toolStatus(const QString &activity, int times)
{
    return reply(QStringLiteral("/tool/status"), json(QJsonObject{{"status", activity}}), times);
}

QString protocolVersion(const QString &slave, const QString &control, const QString &kernel)
{
    const QJsonObject body{{"toolVersion", "2.1.0.7"},
                           {"pathInfo", QJsonObject{{"slave", slave}, {"control", control}, {"kernel", kernel}}}};
    // Answers without limit, so a test that wants other folders passes its own call to serve(),
    // where it comes ahead of the default one.
    return reply(QStringLiteral("/protocol/version"), json(body), -1);
}

QString makePackage(const Package &p)
{
    const QString dir = PackageStore::packageDir(p.family, p.name);
    // Starts from nothing, so two calls for the same family and name do not mix their files.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/files"));
    QDir().mkpath(dir + QStringLiteral("/servoCSV"));
    DeskTest::writeFile(dir + QLatin1Char('/') + p.name + QStringLiteral("upgrade.ini"), "[version]\n" + p.iniVersion.toUtf8() + "\n");
    for (const char *notes : {"detailChinese.txt", "detailEnglish.txt"})
        DeskTest::writeFile(dir + QLatin1Char('/') + p.name + QLatin1String(notes), "notes\n");
    // Its own name as content gives each file different bytes; where the bytes themselves matter,
    // images brings them.
    for (const QString &f : p.files)
        DeskTest::writeFile(dir + QStringLiteral("/files/") + f, f.toUtf8());
    for (const auto &image : p.images)
        DeskTest::writeFile(dir + QStringLiteral("/files/") + image.first, image.second);
    // Without an entry name no control folder is made, and controlFiles is not looked at.
    if (!p.controlEntry.isEmpty()) {
        QDir().mkpath(dir + QLatin1Char('/') + p.controlEntry + QStringLiteral("/src"));
        for (const QString &f : p.controlFiles)
            DeskTest::writeFile(dir + QLatin1Char('/') + p.controlEntry + QStringLiteral("/src/") + f, f.toUtf8());
    }
    return dir;
}

QStringList withEveryBoard(QStringList files, const QString &cabinet)
{
    // Built once, at the first call, and only read after that.
    static const QHash<QString, QStringList> boards{
        {QStringLiteral("Tarn162"),
         {"Halm_TerminalIO_ST_XML_v1.bin", "Halm_Servo_ST_XML_3.0.0_v1.bin", "Halm_SafeIO_ST_XML_v1.bin",
          "Halm_UniIO_ST_XML_v1.bin", "Halm_TerminalIO_ST_FOE_v2.1.bin", "Halm5_Servo_ST_FOE_V4_v4.1.3.3.bin",
          "Halm_SafeIO_ST_FOE_v2.1.bin", "Halm_FeedBack_FOE_v2.1.bin", "Halm_UniIO_ST_FOE_v2.1.bin"}},
        {QStringLiteral("Tarn262"),
         {"Halm_TerminalIO_RX_XML_v1.bin", "Halm_Servo_RX_XML_V2_v1.bin", "HalmV2_SCB_ST_XML_v1.bin",
          "HalmV2_UniIO_RX_XML_v1.bin", "Halm_TerminalIO_RX_FOE_v6.2.efw", "Halm_Servo_RX_FOE_v6.2.bin",
          "HalmV2_SCBA_ST_FOE_v2.1.bin", "HalmV2_SCBB_ST_FOE_v2.1.bin", "Halm_FeedBack_FOE_v2.1.bin",
          "HalmV2_UniIO_RX_FOE_v2.1.bin"}},
        {QStringLiteral("TarnBOX"),
         {"SVX_TerminalIO_ST_XML_v1.bin", "SVX_Halm_Servo_ST_XML_V2_v1.bin", "TarnBOX_IO_XML_v1.bin",
          "SVX_TerminalIO_RX_FOE_v6.1.efw", "Svx_Servo_RX_FOE_v5.2.bin", "TarnBOX_IO_FOE_v3.2.bin"}},
        {QStringLiteral("Orvik Jet6"),
         {"Tesk6_TerminalIO_RX_XML_v1.bin", "Tesk6_Servo_RX_XML_V2_v1.bin", "Tesk6_UniIO_RX_XML_v1.bin",
          "Tesk6_TerminalIO_RX_FOE_v1.1.efw", "Tesk6_Servo_RX_FOE_V2_v2.2.efw", "Tesk6_UniIO_RX_FOE_v1.2.efw"}},
    };
    // Names are compared whole, version included: with "Halm_SafeIO_ST_FOE_v2.2.bin" in files, the
    // v2.1 image is still added beside it. The caller's files keep their place at the front, and a
    // cabinet that is not in the table gives them back unchanged.
    for (const QString &f : boards.value(cabinet))
        if (!files.contains(f))
            files << f;
    return files;
}

QStringList controllerFiles(const QString &folder)
{
    QStringList out;
    // Hidden and System bring in dot files and special entries as well, so leftovers of a transfer
    // show up too.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to be comparable. A file
    // /tmp/tUpdate/slave/a/b.bin is listed as "a/b.bin" for the slave folder.
    out.sort();
    return out;
}

std::vector<std::pair<int, QString>> arrivals()
{
    std::vector<std::pair<int, QString>> out;
    std::istringstream in(vc::readFile(vc::scratch() + "/ecsim/files.log"));
    int slave, board, size, packets;
    std::string name, how;
    // A log line has six fields parted by blanks: "3 1 a.bin 2048 complete 4" adds slave 3 with
    // a.bin, another word in the fifth field adds nothing. Reading ends at the first field that
    // does not fit, so a name with a blank in it would cut the list short.
    while (in >> slave >> board >> name >> size >> how >> packets)
        if (how == "complete")
            out.push_back({slave, QString::fromStdString(name)});
    return out;
}

} // namespace OneKeyTest

using namespace OneKeyTest;

void OneKeyFixture::SetUp()
{
    MainWindowFixture::SetUp();
    UpgradeTest::cleanProgramFolder();
    // Holds for the class and not for one window, so TearDown() has to put the 10000 back.
    Upgrade2Widget::setSettleWaitMs(0);
    sim.reset();
    // The disable prompt of the connect sequence is not what these tests look at.
    controller(R"({"exchange": {"controlMode": "disable"}})");
    // The service's update folders, as PraxaServer makes them at its start.
    QDir(QStringLiteral("/tmp/tUpdate")).removeRecursively();
    // These are the folders protocolVersion() names by default. They are made anew, so
    // controllerFiles() lists what this test sent and nothing older.
    for (const char *folder : {"/tmp/tUpdate/slave", "/tmp/tUpdate/control", "/tmp/tUpdate/kernel"})
        QDir().mkpath(QLatin1String(folder));
    // The kernel archive of the service package.
    UpgradeTest::copyTree(UpgradeTest::fixture(QStringLiteral("startServer")), getStartServerZipFileDir() + QStringLiteral("startServer"));
}

void OneKeyFixture::TearDown()
{
    MainWindowFixture::TearDown();
    Upgrade2Widget::setSettleWaitMs(10000);
    UpgradeTest::cleanProgramFolder();
    // connectController() accepts the key of the test's sshd through a static call; an empty text
    // takes that back.
    QSsh::HostKeys::setAccepted(QString());
}

void OneKeyFixture::controller(const QString &json) { sim.setState(json.toStdString()); }

void OneKeyFixture::controllerOf(const QString &cabinet, const QString &type, const QString &control, const QString &servo1,
                                 int axes)
{
    QJsonObject versions;
    for (const char *board : {"safeio", "feedback", "unio", "terminal", "servo2", "servo3", "servo4", "servo5", "servo6"})
        versions.insert(QLatin1String(board), QStringLiteral("2.5.0.0"));
    // Written even when empty: controller() merges into the state, so a servo7 left out could keep
    // the version an earlier call gave it.
    versions.insert(QStringLiteral("servo7"), axes == 7 ? QStringLiteral("2.5.0.0") : QString());
    versions.insert(QStringLiteral("control"), control);
    versions.insert(QStringLiteral("servo1"), servo1);
    const QJsonObject state{{"axis", axes},
                            {"cabinetType", QJsonObject{{"name", cabinet}, {"power", "1000"}}},
                            {"controllerType", QJsonObject{{"name", type}, {"controllerTypeExt", ""}, {"version", 3}}},
                            {"versions", versions}};
    controller(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
}

void OneKeyFixture::serve(const QStringList &faults, bool freshStatus)
{
    service.reset();
    QStringList list;
    // Goes to the first status request alone. After serve({status(all(1, 12), all(1, 9))}) the
    // status requests get zeros, then ones, then the default twos for as long as they come.
    if (freshStatus)
        list << status(all(0, 12), all(0, 9), 0, 1);
    list << faults;
    // These defaults answer their paths without limit, so they have to stay last: a later rule for
    // the same path would never have its turn.
    list << protocolVersion() << toolStatus("idle") << reply("/update/checkPartitionOccupancy", R"({"result":"idle"})", -1)
         << reply("/update/diskCheck", R"({"result":"success"})", -1)
         << reply("/update/checkKernelVersion", R"({"result":"same"})", -1)
         << reply("/update/kernel", R"({"result":"success"})", -1)
         << reply("/update/Halm/fwAndXml", R"({"result":"success"})", -1) << status(all(2, 12), all(2, 9), 0, -1);
    service.fault(("[" + list.join(',') + "]").toStdString());
}

std::vector<ctrlsim::Request> OneKeyFixture::requestsOf(const QString &path)
{
    std::vector<ctrlsim::Request> out;
    for (const ctrlsim::Request &r : service.requests())
        if (QString::fromStdString(r.path) == path)
            out.push_back(r);
    return out;
}

void OneKeyFixture::connectController()
{
    g_isRestartServer = false;
    if (!window)
        build();
    // The timer gives way to the one search started by hand below, with the address entered
    // through the manual list, so no further search falls into the connecting.
    window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"))->stop();
    QCoreApplication::sendPostedEvents(window.get(), QEvent::LanguageChange);
    window->slot_saveIpsFromManual({QStringLiteral("127.0.0.1")});
    window->slot_searchDevice();
    // Bounds for a busy machine: the device search and the connect sequence ask the service a few questions each.
    ASSERT_TRUE(waitFor([&] { return !btn("btnConnect")->isHidden() && btn("btnConnect")->isEnabled(); }, 60000))
        << "the controller was not found";
    // Stopped before connecting: a tick between the connection and the wait's next look would ask
    // the service a question the test scripted for later.
    if (!watchRuns)
        window->findChild<QTimer *>(QStringLiteral("runWatchTimer"))->stop();
    btn("btnConnect")->click();
    ASSERT_TRUE(waitFor([&] { return connectState() == 2; }, 60000)) << "not connected";
    // Stopped once more, so that it is off whatever the connect sequence did with it; stopping an
    // idle timer changes nothing.
    window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"))->stop();
    // Boxes of the connect sequence go away here, so messages() later shows those of the flow
    // under test.
    closeMessages(window.get());
    const QString fingerprint =
        QString::fromStdString(vc::readFile(vc::scratch() + "/sshd/host_key.sha256")).trimmed();
    // An empty text is what TearDown() sets to accept no key, so a missing fingerprint ends the
    // connection step here and not in a later copy.
    ASSERT_FALSE(fingerprint.isEmpty());
    QSsh::HostKeys::setAccepted(fingerprint);
}

void OneKeyFixture::offer(const Package &p)
{
    makePackage(p);
    DeskTest::writeFile(PackageStore::catalogueCopy(), QStringLiteral("[%1]\n%2=1\n").arg(p.family, p.name).toUtf8());
}

void OneKeyFixture::choosePackage(const Package &p)
{
    window->searchMenuItems();
    QMenu *menu = window->findChild<QMenu *>(QStringLiteral("catalogueMenu"));
    ASSERT_NE(menu, nullptr);
    for (QAction *family : menu->actions())
        if (family->menu() && family->menu()->title() == p.family)
            for (QAction *item : family->menu()->actions())
                if (item->text() == p.name) {
                    item->trigger();
                    // Leaves both loops, so the failure below is reached only when no entry
                    // matched.
                    return;
                }
    FAIL() << "not offered: " << p.family << "/" << p.name;
}

void OneKeyFixture::clickUpgrade()
{
    // click() on a disabled button does nothing and on a hidden one still works, so both are
    // checked first: otherwise a test would wait for a run that never began, or start one the user
    // could not.
    ASSERT_FALSE(btn("btnUpgrade")->isHidden());
    ASSERT_TRUE(btn("btnUpgrade")->isEnabled());
    btn("btnUpgrade")->click();
}

Upgrade2Widget *OneKeyFixture::oneKey() { return window->findChild<Upgrade2Widget *>(); }

QString OneKeyFixture::rowText(const char *name) { return child<QLabel>(oneKey(), name)->text(); }

// isHidden() looks at the widget's own state, so a row counts as shown even while root itself is
// not on screen.
bool OneKeyFixture::shownIn(QWidget *root, const char *name) { return !child<QWidget>(root, name)->isHidden(); }

QStringList OneKeyFixture::messages()
{
    QStringList texts = shownMessages(window.get());
    for (QString &t : texts)
        t.remove(QLatin1Char('\n'));
    return texts;
}

void OneKeyFixture::answerRestartBox(QTimer &timer, const std::function<void(DlgMsgBox *)> &seen)
{
    // The connection lasts as long as timer, so timer must not outlive the fixture, and one timer
    // serves one call: a second would add a second handler. seen is copied into the lambda and may
    // be a temporary.
    QObject::connect(&timer, &QTimer::timeout, [this, &timer, seen] {
        auto *box = window->findChild<DlgMsgBox *>(QStringLiteral("dlgRestartCabinet"));
        if (!box || !box->isVisible())
            return;
        // Stopped before seen runs, so a tick that comes while it or the click turns the event
        // loop cannot answer the box twice.
        timer.stop();
        seen(box);
        child<QPushButton>(box, "btnYes")->click();
    });
    timer.start(200);
}
