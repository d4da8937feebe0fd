/*
 * Drives the single-upgrade dialogs by clicking their buttons, then reads back what the notice
 * shows and what the scripted service got. A test calls openPage first; the choose and import
 * helpers then go through clickKey, fill the dialog and press its upgrade button. Once outcome has
 * seen the end of the run, failureText and closeNotice apply. File and folder choices go through
 * static setters that outlive a test, so TearDown clears them.
 */
#include "SingleTestSupport.h"

#include "DeskTestSupport.h"
#include "MainWidget2.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgradeMainControl.h"
#include "WidgetSingleUpgrading.h"
#include "FolderChoice.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

using namespace WindowTest;

namespace SingleTest {

const char kRequest[] = "/update/Halm/singleFwAndXml";
const char kStatus[] = "/update/singleStatus";

QString requestReply(const QString &result, int times)
{
    const QJsonObject body{{"result", result}};
    return OneKeyTest::reply(QLatin1String(kRequest), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), times);
}

QString statusReply(int result, int errorCode, int times)
{
    const QJsonObject body{{"result", result}, {"errorCode", errorCode}};
    return OneKeyTest::reply(QLatin1String(kStatus), QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), times);
}

QStringList localFiles(const QString &dir, const QStringList &names)
{
    // Clears what an earlier call left there. With no names the folder is gone afterwards and the
    // list is empty.
    QDir(dir).removeRecursively();
    QStringList paths;
    for (const QString &name : names) {
        paths << dir + QLatin1Char('/') + name;
        DeskTest::writeFile(paths.last(), name.toUtf8());
    }
    return paths;
}

} // namespace SingleTest

namespace {

// The page's button of each key.
const char *buttonOf(const QString &key)
{
    static const QHash<QString, const char *> buttons = {
        {"", "btnSingleMainControl"},       {"ServoJALL", "btnSingleServoUpgradeAllFW"},
        {"ServoJALLXML", "btnSingleServoUpgradeAllXML"}, {"TarnBOX", "btnSingleIOFW"},
        {"TarnBOXXML", "btnSingleIOFWXML"}, {"SafeIO", "btnSingleSafeIO"},
        {"SafeIOXML", "btnSingleSafeIOXML"}, {"FeedBack", "btnSingleFeedback"},
        {"UniIO", "btnSingleUniIO"},        {"UniIOXML", "btnSingleUniIOXML"},
        {"Terminal", "btnSingleTerminal"},  {"TerminalXML", "btnSingleTerminalXML"},
    };
    // Keys outside the table count as joints: ServoJ3 gives btnSingleServoJ3. The built names stay
    // in a static hash because the returned pointer has to outlive the call.
    static QHash<QString, QByteArray> joints;
    if (buttons.contains(key))
        return buttons.value(key);
    if (!joints.contains(key))
        joints.insert(key, "btnSingle" + key.toLatin1());
    return joints[key].constData();
}

// Compares the submenu title and the entry text exactly and gives the first match, or null, which
// the callers report as a package that is not offered.
QAction *itemOf(QMenu *menu, const QString &family, const QString &package)
{
    for (QAction *f : menu->actions())
        if (f->menu() && f->menu()->title() == family)
            for (QAction *item : f->menu()->actions())
                if (item->text() == package)
                    return item;
    return nullptr;
}

} // namespace

void SingleFixture::SetUp()
{
    OneKeyFixture::SetUp();
    MainWidget2::setSingleStartWaitMs(0);
    files = QDir::tempPath() + QStringLiteral("/single-files");
    // The alarm table of the service package, with the codes the tests provoke.
    DeskTest::writeFile(getStartServerZipFileDir() + QStringLiteral("startServer/tool_alarms.json"),
                        R"([{"id": 32769, "en": {"description": "The slave refused the firmware file", "solution": "Check the servo firmware of the package"},
  "zh_CN": {"description": "从站拒绝固件文件", "solution": "检查升级包中的伺服固件"}},
 {"id": 3, "en": {"description": "The control package check failed", "solution": "Download the package again"},
  "zh_CN": {"description": "主控升级包校验失败", "solution": "重新下载升级包"}}])");
}

void SingleFixture::TearDown()
{
    OneKeyFixture::TearDown();
    MainWidget2::setSingleStartWaitMs(10000);
    // A test that stops before its import click may leave a path or folder set; clearing both
    // keeps it out of the next test.
    WidgetSingleUpgrade::setNextFile(QString());
    FolderChoice::clearNext();
    QDir(files).removeRecursively();
}

void SingleFixture::openPage()
{
    btn("btnSingleFunc")->click();
    ASSERT_EQ(w<QStackedWidget>("stackedWidget")->currentIndex(), 5);
}

// Needs the page open, since the button must be visible. The expander is a toggle, so it is
// clicked only when unchecked; rows opened for an earlier joint would otherwise be folded again.
void SingleFixture::clickKey(const QString &key)
{
    QPushButton *b = btn(buttonOf(key));
    ASSERT_NE(b, nullptr);
    // The joint rows are folded until the expander opens them.
    if (!b->isVisible() && !btn("btnServoAll6J")->isChecked())
        btn("btnServoAll6J")->click();
    ASSERT_TRUE(b->isVisible()) << buttonOf(key);
    b->click();
}

WidgetSingleUpgrade *SingleFixture::dialog() { return window->findChild<WidgetSingleUpgrade *>(); }
WidgetSingleUpgradeMainControl *SingleFixture::mainDialog() { return window->findChild<WidgetSingleUpgradeMainControl *>(); }
WidgetSingleUpgrading *SingleFixture::notice() { return window->findChild<WidgetSingleUpgrading *>(); }

void SingleFixture::importFiles(const QString &key, const QStringList &paths)
{
    clickKey(key);
    ASSERT_TRUE(dialog()->isVisible());
    child<QRadioButton>(dialog(), "btnRadioImport")->click();
    const char *rows[] = {"btnImportFile", "btnImportFile2", "btnImportFile3", "btnImportFile4", "btnImportFile5", "btnImportFile6"};
    // Path i goes to row i and is set before the click that asks for it. There are six rows, so
    // paths may hold six entries at most.
    for (int i = 0; i < paths.size(); ++i) {
        WidgetSingleUpgrade::setNextFile(paths.at(i));
        child<QPushButton>(dialog(), rows[i])->click();
    }
    child<QPushButton>(dialog(), "btnSingleUpgrade")->click();
}

// Clicks no radio button, unlike chooseMainControl, so it relies on the mode the dialog is already
// in. click() does nothing on a disabled button: a choice that leaves the upgrade button disabled
// starts nothing.
void SingleFixture::choose(const QString &key, const QString &family, const QString &package)
{
    clickKey(key);
    ASSERT_TRUE(dialog()->isVisible());
    QAction *item = itemOf(child<QPushButton>(dialog(), "btnSelectMenu")->menu(), family, package);
    ASSERT_NE(item, nullptr) << "not offered: " << family << "/" << package;
    item->trigger();
    child<QPushButton>(dialog(), "btnSingleUpgrade")->click();
}

void SingleFixture::chooseMainControl(const QString &family, const QString &package)
{
    clickKey(QString());
    ASSERT_TRUE(mainDialog()->isVisible());
    child<QRadioButton>(mainDialog(), "btnRadioSelect")->click();
    QAction *item = itemOf(child<QPushButton>(mainDialog(), "btnSelectMenu")->menu(), family, package);
    ASSERT_NE(item, nullptr) << "not offered: " << family << "/" << package;
    item->trigger();
    child<QPushButton>(mainDialog(), "btnSingleUpgrade")->click();
}

void SingleFixture::importMainControl(const QString &folder)
{
    clickKey(QString());
    ASSERT_TRUE(mainDialog()->isVisible());
    child<QRadioButton>(mainDialog(), "btnRadioImport")->click();
    FolderChoice::setNext(folder);
    child<QPushButton>(mainDialog(), "btnImportDir")->click();
    child<QPushButton>(mainDialog(), "btnSingleUpgrade")->click();
}

int SingleFixture::outcome(int ms)
{
    // isHidden tells a widget's own state, whatever its parents do: a panel left from an earlier
    // run can count as not hidden inside a closed notice. Hence the notice must be visible too.
    const auto shown = [&](const char *panel) { return notice()->isVisible() && !child<QWidget>(notice(), panel)->isHidden(); };
    // The result of the wait is not needed: the panels are asked again below, and neither shown
    // after ms gives 0.
    waitFor([&] { return shown("widgetOk") || shown("widgetFail"); }, ms);
    return shown("widgetOk") ? 2 : shown("widgetFail") ? -1 : 0;
}

// Empty unless both the failure panel and its label are unhidden. The notice itself is not asked,
// so call outcome first.
QString SingleFixture::failureText()
{
    QLabel *text = child<QLabel>(notice(), "labetUpgradeText");
    return child<QWidget>(notice(), "widgetFail")->isHidden() || text->isHidden() ? QString() : text->text();
}

// Presses btnFail whenever the success panel is hidden, also while a run goes on; call it once
// outcome gave 2 or -1.
void SingleFixture::closeNotice()
{
    child<QPushButton>(notice(), child<QWidget>(notice(), "widgetOk")->isHidden() ? "btnFail" : "btnOk")->click();
    ASSERT_FALSE(notice()->isVisible());
}

QList<QJsonObject> SingleFixture::bodies()
{
    QList<QJsonObject> out;
    // A body that is no JSON object becomes an empty one, so the list keeps one entry per request.
    for (const ctrlsim::Request &r : requestsOf(QLatin1String(SingleTest::kRequest)))
        out << QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    return out;
}

QList<int> SingleFixture::slaveIds()
{
    // -99 marks a body whose slaveId is missing or no whole number, so the ids stay in step with
    // bodies().
    QList<int> ids;
    for (const QJsonObject &o : bodies())
        ids << o.value(QStringLiteral("slaveId")).toInt(-99);
    return ids;
}
