// The system tools that talk to the services rather than move files over SSH, inside the
// virtual controller: the power-off save point against the real PraxaServer and redis, the
// factory default file from the update server with the recovery handed to the update script,
// the factory zero-calibration mode against the simulated control service, and the clearing
// script of the controller script archive.
#include "CLuaApi.h"
#include "CommonData.h"
#include "ControllerScriptRun.h"
#include "DeskSettings.h"
#include "DlgMsgBox.h"
#include "FileChooser.h"
#include "FolderChoice.h"
#include "LoadingUI.h"
#include "MessageWidget.h"
#include "Overlay.h"
#include "PowerOffPointParamsWidget.h"
#include "SystemToolTestSupport.h"
#include "WidgetSystemToolTip.h"
#include "ctrlsim_control.h"
#include "vc_testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace SystemToolTest;

namespace {

const char kJoints[] = "1.5,-2.0,30.25,90.0,0.0,-45.5";

std::string redisJoint() { return vc::run({"redis-cli", "--raw", "-n", "12", "GET", "joint"}).output; }

class Services : public ConnectedWindow {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        ASSERT_TRUE(folder.isValid());
        sim.reset();
        updates.reset();
        vc::run({"redis-cli", "FLUSHALL"});
        vc::run({"mkdir", "-p", "/home/ftp/PlcLogic/Recipe"});
        vc::run({"rm", "-f", "/home/ftp/PlcLogic/Recipe/SavePos.txt"});
        if (vc::ctl({"status", "server"}).output.rfind("running", 0) != 0) {
            ASSERT_EQ(vc::ctl({"start", "server"}).status, 0);
        }
        ControllerScriptRun::setTimeLimitMs(10 * 60 * 1000);
    }
    void TearDown() override
    {
        ConnectedWindow::TearDown();
        vc::shell("umount " + folder.path().toStdString() + "/full 2>/dev/null");
    }

    // Opens the save-point dialog of the mode, chooses path (and names the export) and starts;
    // the popup's status, and the cause it gave for a failure.
    // answer: the button pressed on the question about a file of the export's name, which must
    // come; after "btnNo" the dialog is closed and 0 returned.
    int savePoint(PowerOffPointParamsWidget::Mode mode, const QString &path, const QString &name = QString(),
                  QString *cause = nullptr, const char *answer = nullptr)
    {
        // The row is shown in the debug environment only: its button is pressed all the same.
        emit btn(mode == PowerOffPointParamsWidget::ExportMode ? "btnPowerOffPointParamsExport"
                                                               : "btnPowerOffPointParamsImport")
            ->clicked();
        auto *dialog = shown<PowerOffPointParamsWidget>(window.get());
        if (!dialog || dialog->mode() != mode)
            return -100;
        if (mode == PowerOffPointParamsWidget::ExportMode)
            FolderChoice::setNext(path);
        else
            FileChooser::answerNext(path);
        click(dialog, "btnBrowse");
        if (!name.isEmpty())
            part<QLineEdit>(dialog, "lineFileName")->setText(name);
        click(dialog, "btnStart");
        if (answer) {
            if (!click(shown<DlgMsgBox>(dialog), answer))
                return -101;
            if (dialog->isVisible()) {
                dialog->close();
                return 0;
            }
        }
        auto *tip = window->findChild<WidgetSystemToolTip *>();
        const int status = tip ? tip->repairStatus() : -100;
        if (cause)
            *cause = tip ? text(tip, "labelCause") : QString();
        if (tip)
            tip->close();
        return status;
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.path() + QLatin1Char('/') + name;
        DeskTest::writeFile(path, bytes);
        return path;
    }
    // Connects with the update script given (empty: none) and the state merged into the
    // simulated controller.
    void connectWith(const QByteArray &lua, const std::string &state = std::string())
    {
        if (!lua.isEmpty())
            WindowTest::writeScript(lua);
        if (!state.empty())
            sim.setState(state);
        connectController();
        for (DlgMsgBox *box : window->findChildren<DlgMsgBox *>())
            box->close();
    }
    QStringList messages()
    {
        QStringList texts = WindowTest::shownMessages(window.get());
        texts.replaceInStrings(QStringLiteral("\n"), QString());
        WindowTest::closeMessages(window.get());
        return texts;
    }
    std::vector<std::string> calibrationBodies()
    {
        std::vector<std::string> bodies;
        for (const ctrlsim::Request &r : sim.requests())
            if (r.path == "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]")
                bodies.push_back(r.body);
        return bodies;
    }
    static DlgMsgBox *box(QWidget *w) { return shown<DlgMsgBox>(w); }

    QTemporaryDir folder;
    ctrlsim::Control sim;
    ctrlsim::Control updates{22180};
};

const QByteArray kNeedsSerial = "function isNeedCheckSNCode() return true end\n";

TEST_F(Services, SavePointExportAndImportRoundTrip)
{
    connectWith(QByteArray());
    vc::run({"redis-cli", "-n", "12", "SET", "joint", kJoints});
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path(), QStringLiteral("point")), 24);
    const QByteArray written = DeskTest::readFile(folder.path() + QStringLiteral("/point.json"));
    // The service's two members as it gave them and the arm's serial number, keys in this order,
    // four spaces a level.
    const QJsonObject expected{
        {QStringLiteral("redis"),
         QJsonObject{{QStringLiteral("data"), QJsonArray{1.5, -2, 30.25, 90, 0, -45.5}}, {QStringLiteral("key"), QStringLiteral("joint")}}},
        {QStringLiteral("savePos"), QJsonObject{{QStringLiteral("data"), QJsonArray()}}},
        {QStringLiteral("sn"), QJsonObject{{QStringLiteral("data"), QStringLiteral("RA2024000233")}}}};
    EXPECT_EQ(QJsonDocument::fromJson(written).object(), expected) << written.toStdString();
    EXPECT_TRUE(written.startsWith("{\n    \"redis\": {\n        \"data\": [\n            1.5,")) << written.toStdString();
    EXPECT_LT(written.indexOf("\"savePos\""), written.indexOf("\"sn\""));

    // Again under that name: asked first. Kept, or asked for without the consent (the dialog's
    // request alone, as when the file appears meanwhile), the file stays; replaced, it is the new one.
    const QString point = folder.path() + QStringLiteral("/point.json");
    vc::run({"redis-cli", "-n", "12", "SET", "joint", "0,0,0,0,0,0"});
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path(), QStringLiteral("point"), nullptr, "btnNo"), 0);
    EXPECT_EQ(DeskTest::readFile(point), written);
    emit btn("btnPowerOffPointParamsExport")->clicked();
    auto *dialog = shown<PowerOffPointParamsWidget>(window.get());
    ASSERT_NE(dialog, nullptr);
    emit dialog->signalPowerOffPointParamsExport(folder.path(), QStringLiteral("point"));
    dialog->close();
    auto *tip = window->findChild<WidgetSystemToolTip *>();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->repairStatus(), 50);
    EXPECT_EQ(text(tip, "labelCause"), point + QStringLiteral(" 已存在，未被替换"));
    tip->close();
    EXPECT_EQ(DeskTest::readFile(point), written);
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path(), QStringLiteral("point"), nullptr, "btnYes"), 24);
    EXPECT_TRUE(DeskTest::readFile(point).contains("\"data\": [\n            0,")) << DeskTest::readFile(point).toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("point.json")});
    vc::run({"redis-cli", "-n", "12", "SET", "joint", kJoints});
    ASSERT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path(), QStringLiteral("point"), nullptr, "btnYes"), 24);
    ASSERT_EQ(DeskTest::readFile(point), written);

    // The controller's position changes; the import puts the saved one back.
    vc::run({"redis-cli", "-n", "12", "SET", "joint", "0,0,0,0,0,0"});
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ImportMode, folder.path() + QStringLiteral("/point.json")), 23);
    EXPECT_EQ(redisJoint(), "1.500000,-2.000000,30.250000,90.000000,0.000000,-45.500000\n");

    // A file of another arm.
    QJsonObject other = QJsonDocument::fromJson(written).object();
    other.insert(QStringLiteral("sn"), QJsonObject{{QStringLiteral("data"), QStringLiteral("RA-OTHER")}});
    const QString foreign = writeFile(QStringLiteral("foreign.json"), QJsonDocument(other).toJson());
    vc::run({"redis-cli", "-n", "12", "SET", "joint", "0,0,0,0,0,0"});
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ImportMode, foreign), 46);
    EXPECT_EQ(redisJoint(), "0,0,0,0,0,0\n");
}

// Every outcome of the two handlers against the real service (the update script asks for the
// serial-number check where a row says so).
TEST_F(Services, SavePointStatusTable)
{
    const QByteArray valid = R"({"redis": {"data": [1,2,3,4,5,6], "key": "joint"}, "savePos": {"data": []}, "sn": {"data": "RA2024000233"}})";
    const QByteArray noSerial = R"({"redis": {"data": [1,2,3,4,5,6], "key": "joint"}, "savePos": {"data": []}})";
    const QByteArray numberSerial = R"({"redis": {"data": [1,2,3,4,5,6], "key": "joint"}, "savePos": {"data": []}, "sn": {"data": 12}})";
    const QByteArray badJoints = R"({"redis": {"data": [1,2], "key": "joint"}, "savePos": {"data": []}, "sn": {"data": "RA2024000233"}})";
    struct Case {
        const char *what;
        bool needsSerial;
        std::string state; // merged into the controller before connecting
        QByteArray file;   // written and imported
        int status;
        QString cause{};
    } cases[] = {
        {"valid", false, "", valid, 23},
        {"empty", false, "", QByteArray(), 42},
        {"blank", false, "", " \n\t ", 42},
        {"array", false, "", "[1,2,3]", 43},
        {"not JSON", false, "", "{redis", 43},
        {"bytes after a NUL", false, "", valid + QByteArray("\0garbage", 8), 23},
        {"no serial, no check", false, "", noSerial, 23},
        {"serial a number, no check", false, "", numberSerial, 23},
        {"serial a number, check", true, "", numberSerial, 44},
        {"no serial, check", true, "", noSerial, 44},
        {"arm without serial, check", true, R"({"productInfo": {"RealArmSNCode": ""}})", valid, 45},
        {"refused by the service", false, "", badJoints, 47, "HTTP 400: the key redis is error."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        WindowTest::resetProcessState();
        window.reset();
        connectWith(c.needsSerial ? kNeedsSerial : QByteArray(), c.state);
        QString cause;
        EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ImportMode, writeFile(QStringLiteral("case.json"), c.file), {}, &cause),
                  c.status);
        EXPECT_EQ(cause, c.cause);
    }
    // A file that cannot be read or written says why.
    QString cause;
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ImportMode, folder.path() + QStringLiteral("/missing.json"), {}, &cause), 41);
    EXPECT_EQ(cause, QStringLiteral("No such file or directory"));

    // Exports: a folder that does not exist, a full disk, an arm without serial under the check,
    // a service that does not answer. No file is left half-written.
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path() + QStringLiteral("/none"), QStringLiteral("p"), &cause), 50);
    EXPECT_EQ(cause, QStringLiteral("No such file or directory"));
    const QString full = folder.path() + QStringLiteral("/full");
    QDir().mkpath(full);
    ASSERT_EQ(vc::shell("set -e; mount -t tmpfs -o size=8k tmpfs '" + full.toStdString() + "'; head -c 8192 /dev/zero > '" +
                        full.toStdString() + "/filler' || true")
                  .status,
              0);
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, full, QStringLiteral("p.JSON"), &cause), 51);
    EXPECT_EQ(cause, QStringLiteral("No space left on device"));
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});

    sim.setState(R"({"productInfo": {"RealArmSNCode": ""}})");
    WindowTest::writeScript(kNeedsSerial);
    CLuaApi::getInstance()->startLua();
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path(), QStringLiteral("q")), 45);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/q.json")));
    ASSERT_EQ(vc::ctl({"stop", "server"}).status, 0);
    EXPECT_EQ(savePoint(PowerOffPointParamsWidget::ExportMode, folder.path(), QStringLiteral("q")), 48);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/q.json")));
}

TEST_F(Services, FactoryDefaultFileAndRecovery)
{
    // The script reports the file it was handed.
    connectWith("function execRecoveryFactory(file)\n"
                "  local f = io.open(file, 'rb'); if not f then return false, 'no file' end\n"
                "  local text = f:read('a'); f:close(); return true, 'restored from ' .. text\n"
                "end\n",
                R"({"versions": {"control": "3.5.7.2"}})");
    const std::string served = std::string(qgetenv("VC_SCRATCH").constData()) + "/updsrv/PraxaSuiteRelease/3.5.7/backdefault.json";
    vc::writeFile(served, "defaults-3.5.7");
    updates.clearRequests();
    emit btn("btnDownloadRecovery")->clicked();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("下载成功")});
    ASSERT_EQ(updates.requests().size(), 1u);
    EXPECT_EQ(updates.requests().at(0).path, "/PraxaSuiteRelease/3.5.7/backdefault.json");
    EXPECT_EQ(DeskTest::readFile(getFactoryRecoveryFile()), QByteArray("defaults-3.5.7"));

    // "否" runs nothing; "是" hands the file to the script.
    const auto recover = [this](bool yes) {
        UiScript script(window.get());
        script.then(QStringLiteral("confirmation"), [this] { return box(window.get()) != nullptr; },
                    [this, yes] { click(box(window.get()), yes ? "btnYes" : "btnNo"); });
        script.start();
        emit btn("btnRecoveryFactory")->clicked();
        EXPECT_TRUE(script.finished()) << script.pending();
        return messages();
    };
    EXPECT_EQ(recover(false), QStringList());
    EXPECT_EQ(recover(true), QStringList{QStringLiteral("restored from defaults-3.5.7")});

    // A failed download says why and leaves no file; a version that is no version asks for nothing.
    const QString url = QStringLiteral("http://127.0.0.1:22080/PraxaSuiteRelease/3.5.7/backdefault.json");
    // The one message shown, as given (not as its lines broke it).
    const auto failure = [this] {
        QStringList shown;
        for (MessageWidget *box : window->findChildren<MessageWidget *>())
            if (box->isVisible())
                shown << Overlay::unwrappedText(box->findChild<QLabel *>(QStringLiteral("labelMessage")));
        WindowTest::closeMessages(window.get());
        return shown.join(QStringLiteral(" | "));
    };
    updates.fault(R"({"path": "/PraxaSuiteRelease/3.5.7/backdefault.json", "status": 404})");
    emit btn("btnDownloadRecovery")->clicked();
    EXPECT_EQ(failure(), QStringLiteral("下载失败\n服务器答复HTTP 404 Error：\n") + url);
    EXPECT_FALSE(QFileInfo::exists(getFactoryRecoveryFile()));
    updates.clearFaults();
    updates.fault(R"({"path": "/PraxaSuiteRelease/3.5.7/backdefault.json", "truncateAt": 4})");
    emit btn("btnDownloadRecovery")->clicked();
    EXPECT_TRUE(failure().startsWith(QStringLiteral("下载失败\n下载中断：")));
    EXPECT_TRUE(QDir(QFileInfo(getFactoryRecoveryFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(recover(true), QStringList{QStringLiteral("no file")});
    updates.clearFaults();
    // The update server down: nothing listens where it should.
    const QString prefix = g_strHttpVelmoPrefix;
    g_strHttpVelmoPrefix = QStringLiteral("http://127.0.0.1:1/PraxaSuiteRelease");
    emit btn("btnDownloadRecovery")->clicked();
    g_strHttpVelmoPrefix = prefix;
    const QString down = failure();
    EXPECT_TRUE(down.startsWith(QStringLiteral("下载失败\n无法连接服务器127.0.0.1:1："))) << down.toStdString();
    EXPECT_GT(down.size(), QStringLiteral("下载失败\n无法连接服务器127.0.0.1:1：").size()) << "the transport's own words follow";

    updates.clearRequests();
    VelmoType::SettingsVersion versions = CommonData::getCurrentSettingsVersion();
    versions.control = QStringLiteral("V3.5.7/../..");
    CommonData::setCurrentSettingsVersion(versions);
    emit btn("btnDownloadRecovery")->clicked();
    EXPECT_EQ(failure(), QStringLiteral("下载失败\n控制版本V3.5.7/../..不是有效的版本号"));
    EXPECT_TRUE(updates.requests().empty());
}

TEST_F(Services, RecoveryWithoutScriptFails)
{
    connectWith(QByteArray());
    UiScript script(window.get());
    script.then(QStringLiteral("confirmation"), [this] { return box(window.get()) != nullptr; },
                [this] { click(box(window.get()), "btnYes"); });
    script.start();
    emit btn("btnRecoveryFactory")->clicked();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("恢复出厂默认标准失败")});
}

TEST_F(Services, ZeroCalibrationEntersAndLeavesTheMode)
{
    connectWith("function isSupportFactoryCalibration() return true end\n");
    sim.clearRequests();
    emit btn("btnFactoryZeroPreparation")->clicked();
    EXPECT_TRUE(btn("btnFactoryZeroPreparation")->isEnabled());
    DlgMsgBox *mode = box(window.get());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(text(mode, "labelTitleNo"), QStringLiteral("已进入工厂标零模式"));
    EXPECT_FALSE(part(mode, "btnYes")->isVisible());
    EXPECT_EQ(calibrationBodies().size(), 1u);

    // Leaving fails (the controller is away): the box closes all the same, with the warning;
    // entering again brings it back, and then leaving works.
    sim.fault(R"({"path": "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]", "status": 500, "times": 1})");
    click(mode, "btnNo");
    EXPECT_EQ(messages(), QStringList{QStringLiteral("退出工厂标零模式失败，请检查后重试")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(box(window.get()), nullptr);
    emit btn("btnFactoryZeroPreparation")->clicked();
    mode = box(window.get());
    ASSERT_NE(mode, nullptr);
    click(mode, "btnNo");
    EXPECT_TRUE(messages().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(box(window.get()), nullptr);
    const std::vector<std::string> bodies = calibrationBodies();
    ASSERT_EQ(bodies.size(), 4u);
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(bodies[i])).object().value(QStringLiteral("value")).toInt(),
                  i % 2 == 0 ? 1 : 0);

    // Entering fails: a warning, no box.
    sim.fault(R"({"path": "/operatePDO/m_GeneralIOParams/m_iGeneralIORxRev[5]", "status": 500, "times": 1})");
    emit btn("btnFactoryZeroPreparation")->clicked();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("进入工厂标零模式失败，请检查后重试")});
    EXPECT_EQ(box(window.get()), nullptr);
}

TEST_F(Services, ZeroCalibrationNeedsTheScriptsYes)
{
    for (const QByteArray &lua : {QByteArray(), QByteArray("function isSupportFactoryCalibration() return false end\n"),
                                  QByteArray("function isSupportFactoryCalibration() return 'yes' end\n")}) {
        SCOPED_TRACE(lua.toStdString());
        WindowTest::resetProcessState();
        window.reset();
        connectWith(lua);
        sim.clearRequests();
        emit btn("btnFactoryZeroPreparation")->clicked();
        EXPECT_EQ(messages(), QStringList{QStringLiteral("当前控制器版本不支持该功能")});
        EXPECT_TRUE(btn("btnFactoryZeroPreparation")->isEnabled());
        EXPECT_TRUE(calibrationBodies().empty());
    }
}

TEST_F(Services, ClearingRunsTheArchivesScriptOnce)
{
    connectWith(QByteArray());
    const QString dir = getControllerScriptDir();
    const QString script = dir + QStringLiteral("delete.sh");
    const QString record = folder.path() + QStringLiteral("/args");
    const auto runClearing = [this] {
        emit btn("btnSystemLaserCab")->clicked();
        waitFor([this] { return !WindowTest::shownMessages(window.get()).isEmpty(); }, 30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shown<LoadingUI>(window.get()), nullptr);
        return messages();
    };

    // No script yet, a folder or a link of that name: nothing runs.
    QDir(dir).removeRecursively();
    EXPECT_EQ(runClearing(), QStringList{QStringLiteral("清空脚本及日志失败，没有找到批处理文件")});
    QDir().mkpath(script);
    EXPECT_EQ(runClearing(), QStringList{QStringLiteral("清空脚本及日志失败，没有找到批处理文件")});
    QDir(script).removeRecursively();
    const QString elsewhere = writeFile(QStringLiteral("real.sh"), "echo ran > '" + record.toUtf8() + "'\n");
    QFile::link(elsewhere, script);
    EXPECT_EQ(runClearing(), QStringList{QStringLiteral("清空脚本及日志失败，没有找到批处理文件")});
    EXPECT_FALSE(QFileInfo::exists(record));
    QFile::remove(script);

    struct {
        int exitCode;
        QString message;
    } cases[] = {{0, QStringLiteral("清空脚本及日志成功")}, {3, QStringLiteral("清空脚本及日志失败")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exitCode);
        QFile::remove(record);
        DeskTest::writeFile(script, "printf '%s|' \"$0\" \"$@\" > '" + record.toUtf8() + "'; pwd >> '" + record.toUtf8() +
                                        "'; IFS= read -r password; printf %s \"$password\" > '" + record.toUtf8() +
                                        ".in'; exit " + QByteArray::number(c.exitCode) + "\n");
        EXPECT_EQ(runClearing(), QStringList{c.message});
        EXPECT_EQ(DeskTest::readFile(record), "delete.sh|127.0.0.1|" + QDir(dir).canonicalPath().toUtf8() + "\n");
        // The root password comes on its input, never on its command line.
        EXPECT_EQ(DeskTest::readFile(record + QStringLiteral(".in")), DeskSettings::controllerRootPassword().toUtf8());
    }

    // A script that does not end is ended at the limit with what it started, with one failure message.
    // The limit leaves a busy machine the time to start the script and its child.
    ControllerScriptRun::setTimeLimitMs(3000);
    const QString child = folder.path() + QStringLiteral("/child");
    DeskTest::writeFile(script, "sleep 30 & echo $! > '" + child.toUtf8() + "'; wait\n");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runClearing(), QStringList{QStringLiteral("清空脚本及日志失败")});
    EXPECT_GE(clock.elapsed(), 2950);
    EXPECT_LT(clock.elapsed(), 25000);
    const QByteArray pid = DeskTest::readFile(child).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Gone, or a zombie waiting for its new parent.
    const auto gone = [&] {
        const QByteArray stat = DeskTest::readFile(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
        return stat.isEmpty() || stat.contains(") Z ");
    };
    EXPECT_TRUE(waitFor(gone, 10000)) << "sleep " << pid.toStdString() << " still runs";
}

} // namespace
