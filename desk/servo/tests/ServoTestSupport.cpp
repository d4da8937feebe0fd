/*
 * Builds the surroundings the servo parameter tests run in: a standard table, files and simulated
 * controller values that agree with it, and the page or window under test. Values come from
 * storedValue(), a formula of joint and row, so a test can compute what a read must show. PageHost
 * holds the page alone, ServoWindow drives the whole window against the simulator, and
 * PackageWindow adds an upgrade package to choose. SetUp() prepares the files and the script text
 * that connecting relies on, so it must run before connectWindow(); TearDown() removes the files
 * again.
 */
#include "ServoTestSupport.h"

#include "ServoParamAddress.h"
#include "TableModel.h"
#include "VelmoProtocol.h"
#include "VelmoTableView.h"

#include <QTextCodec>
#include <QVBoxLayout>

namespace ServoTest {

// The order is the column order of the file and must match headerFields(), which has the same 13
// columns.
QStringList Row::fields() const
{
    return {marker, group, level, index, value, min, max, unit, byDefault, name, mapIndex, bits, readOnly};
}

QString Row::key() const { return ServoParamAddress::keyOf(index); }

// Gives 46 rows: four for each of groups 0 to 9, with six in group 8, then three of group 0C and
// one without an address. Fields vary with the row number, so mixed-up rows show in a comparison.
QList<Row> standardRows()
{
    static const QStringList names = {QStringLiteral("电机编号"), QStringLiteral("额定电流"), QStringLiteral("速度增益"),
                                      QStringLiteral("位置增益"), QStringLiteral("积分时间"), QStringLiteral("滤波常数")};
    QList<Row> rows;
    auto add = [&](int group, int index) {
        // Taken before the append, so it is the number the new row will have.
        const int n = rows.size();
        Row r;
        // Rows 3, 10, 17 and so on start unticked, the others ticked.
        r.marker = n % 7 == 3 ? QStringLiteral("false") : QStringLiteral("TRUE");
        r.group = QStringLiteral("P%1").arg(group);
        r.level = QString::number(n % 3);
        r.index = QString::asprintf("H%02X.%02d", group, index);
        r.bits = QString::number(n % 4);
        r.value = QStringLiteral("1");
        r.min = QStringLiteral("-100");
        r.max = QStringLiteral("65535");
        r.unit = QStringLiteral("u");
        r.byDefault = QStringLiteral("1");
        r.name = names.at(n % names.size()) + QString::number(n);
        // Group 2, index 3 gives 0x2000 + 0x200 + 3 + 1, written as 0x2204.
        r.mapIndex = QStringLiteral("0x%1").arg(0x2000 + group * 0x100 + index + 1, 4, 16);
        r.readOnly = QStringLiteral("FALSE");
        rows.append(r);
    };
    for (int group = 0; group <= 9; ++group)
        for (int index = 0; index < (group == 8 ? 6 : 4); ++index)
            add(group, index);
    add(0x0C, 5);
    add(0x0C, 6);
    add(0x0C, 7);
    // From here single rows become special cases. Row 0 has its read-only flag in lower case with
    // spaces around it, H09.03 has an empty flag, which writeTicked() passes over, and H0C.05 has
    // two bits whatever its position.
    rows[0].readOnly = QStringLiteral(" true ");
    rows[rowOf(QStringLiteral("H09.03"))].readOnly = QString();
    rows[rowOf(QStringLiteral("H0C.05"))].bits = QStringLiteral("2");
    // A copy of the last row whose index has no dot; it stands for a parameter without an address.
    Row noDot = rows.last();
    noDot.index = QStringLiteral("H0D00");
    noDot.name = QStringLiteral("无地址");
    rows.append(noDot);
    return rows;
}

// Repeats the order of standardRows() and must change with it. It cannot ask standardRows() for
// the list, because that function calls this one. H08.05 is row 8 * 4 + 5 = 37; an unknown index
// gives -1.
int rowOf(const QString &index)
{
    static QStringList indices;
    if (indices.isEmpty()) {
        for (int group = 0; group <= 9; ++group)
            for (int i = 0; i < (group == 8 ? 6 : 4); ++i)
                indices.append(QString::asprintf("H%02X.%02d", group, i));
        indices << QStringLiteral("H0C.05") << QStringLiteral("H0C.06") << QStringLiteral("H0C.07") << QStringLiteral("H0D00");
    }
    return indices.indexOf(index);
}

// SetUp() writes this entry to the read-only list file. It is row 1, whose own flag in the table
// says FALSE, so only the list makes it read-only.
QString readOnlyListEntry() { return QStringLiteral("H00.01"); }

QStringList headerFields()
{
    return {QStringLiteral("勾选"),   QStringLiteral("参数组"), QStringLiteral("安全等级"), QStringLiteral("参数索引"),
            QStringLiteral("参数值"), QStringLiteral("最小值"), QStringLiteral("最大值"),   QStringLiteral("单位"),
            QStringLiteral("默认值"), QStringLiteral("参数名称"), QStringLiteral("映射索引"), QStringLiteral("小数位"),
            QStringLiteral("只读")};
}

// Joins the fields without quoting, so no field may contain a comma. extraLines go after the rows
// unchanged, which lets a test add lines the row type cannot express.
QByteArray tableFile(const QList<Row> &rows, Encoding encoding, const QStringList &extraLines)
{
    QStringList lines = {QStringLiteral("Version = 100121,,,,,,,,,,,,"), headerFields().join(QLatin1Char(','))};
    for (const Row &r : rows)
        lines.append(r.fields().join(QLatin1Char(',')));
    lines += extraLines;
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // The UTF-8 form starts with a byte order mark; the other form is GB2312 without any mark, so
    // a reader must tell them apart by the first bytes.
    if (encoding == Encoding::Utf8Bom)
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return QTextCodec::codecForName("GB2312")->fromUnicode(text);
}

// Joint 2, row 3 gives 2000 + 21 + 1 = 2022. In the standard table the row part ends at 7 * 45 + 1
// = 316, below 1000, so a value tells both its joint and its row.
int storedValue(int joint, int row) { return 1000 * joint + 7 * row + 1; }

// Builds the simulator's state as JSON, with one object per joint and keys in lower case. Rows
// without an address get no member but still count in i, so the values stay in step with the
// table's row numbers.
std::string storeState(const QList<Row> &rows, int joints)
{
    QStringList jointObjects;
    for (int j = 1; j <= joints; ++j) {
        QStringList members;
        for (int i = 0; i < rows.size(); ++i)
            if (ServoParamAddress::hasAddress(rows.at(i).index))
                members.append(QStringLiteral("\"%1\": %2").arg(rows.at(i).key().toLower()).arg(storedValue(j, i)));
        jointObjects.append(QStringLiteral("\"J%1\": {%2}").arg(j).arg(members.join(QStringLiteral(", "))));
    }
    return QStringLiteral("{\"servo\": {\"params\": {%1}}}").arg(jointObjects.join(QStringLiteral(", "))).toStdString();
}

// Flattens size, titles and three roles of each cell into one list in a fixed order, so comparing
// two snapshots shows whether anything changed. The user role is included because the ticks are
// kept there.
QList<QVariant> snapshot(const QAbstractItemModel *model)
{
    QList<QVariant> cells;
    cells.append(model->rowCount());
    for (int c = 0; c < model->columnCount(); ++c)
        cells.append(model->headerData(c, Qt::Horizontal));
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            for (int role : {int(Qt::DisplayRole), int(Qt::UserRole), int(Qt::BackgroundRole)})
                cells.append(model->index(r, c).data(role));
    return cells;
}

// page must be initialised before the controls that take it as their parent, an order set by the
// declarations in the class. The connect button hangs on the window instead, so it stays usable
// while the page is disabled.
PageHost::PageHost()
    : page(new QWidget(&window))
    , combo(new QComboBox(page))
    , view(new VelmoTableView(page))
    , readAll(new QPushButton(QStringLiteral("read all"), page))
    , writeAll(new QPushButton(QStringLiteral("write all"), page))
    , readPid(new QPushButton(QStringLiteral("read PID"), page))
    , exportButton(new QPushButton(QStringLiteral("export"), page))
    , importButton(new QPushButton(QStringLiteral("import"), page))
    , connectButton(new QPushButton(QStringLiteral("connect"), &window))
    , protocol(std::make_unique<VelmoProtocol>())
{
    window.resize(1280, 800);
    auto *outer = new QVBoxLayout(&window);
    outer->addWidget(connectButton);
    outer->addWidget(page);
    auto *column = new QVBoxLayout(page);
    for (QWidget *w : {static_cast<QWidget *>(combo), static_cast<QWidget *>(readAll), static_cast<QWidget *>(writeAll),
                       static_cast<QWidget *>(readPid), static_cast<QWidget *>(exportButton),
                       static_cast<QWidget *>(importButton), static_cast<QWidget *>(view)})
        column->addWidget(w);
    for (int j = 1; j <= 6; ++j)
        combo->addItem(QStringLiteral("J%1").arg(j));
    connectButton->setProperty("isConnected", -1);
    ServoParamsPage::Widgets widgets;
    widgets.window = &window;
    widgets.page = page;
    widgets.comboServo = combo;
    widgets.view = view;
    widgets.btnReadAll = readAll;
    widgets.btnWriteAll = writeAll;
    widgets.btnReadPID = readPid;
    widgets.btnExport = exportButton;
    widgets.btnImport = importButton;
    widgets.connectButton = connectButton;
    // Built last, since it takes the filled widget list and a plain pointer to the protocol, which
    // PageHost goes on owning.
    servo = std::make_unique<ServoParamsPage>(widgets, protocol.get(), []() { return false; });
    window.show();
}

// Defined here, where VelmoProtocol is a complete type, as unique_ptr needs for deleting it.
PageHost::~PageHost() = default;

} // namespace ServoTest

// ---------------------------------------------------------------- the whole window
#include "ReadAWriteBtnDelegate.h"
#include "ServoDialogs.h"
#include "ServoParamBubbleTipWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtMath>

namespace ServoTest {

namespace {
// The script hands this name to the program and the template paths are built from it, so both must
// use the same constant.
const char kArmFolder[] = "HalmTest";
const char kServoVersion[] = "5.1.0";

QString scriptPath(const char *envFolder)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config/%1/updatefirmware.lua").arg(QLatin1String(envFolder));
}
} // namespace

// The extra lines come last, so a test can replace a function defined above: in Lua the later
// definition of a global wins. Without perEntryWait the script has no wait functions, and the page
// has to manage without their answer.
QByteArray script(const QStringList &extra, bool perEntryWait)
{
    QStringList lines = {QStringLiteral("function isCanUseTool() return true, \"\" end"),
                         QStringLiteral("function isOnekeyServoFuncCanUse() return true, \"\" end"),
                         QStringLiteral("function getServoParamTemplateArmTypeFile() return \"%1\" end").arg(kArmFolder)};
    // Short waits keep the batches quick: 20 entries take 100 ms.
    if (perEntryWait)
        lines << QStringLiteral("function getServoParamReadTimeoutMs() return 5 end")
              << QStringLiteral("function getServoParamWriteTimeoutMs() return 5 end");
    lines += extra;
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

// The simulator's state and the template come from the same rows, so each row with an address has
// a stored value for joints 1 to 7. A test that wants other rows calls writeTemplate() again
// before it connects.
void ServoWindow::SetUp()
{
    MainWindowFixture::SetUp();
    sim.reset();
    sim.setState(storeState(standardRows(), 7));
    writeTemplate(standardRows());
    QFile::remove(ServoParamsPage::readOnlyListFile());
    DeskTest::writeFile(ServoParamsPage::readOnlyListFile(), readOnlyListEntry().toUtf8() + "\n");
}

void ServoWindow::TearDown()
{
    // Bubbles are top-level widgets, so they are closed here separately from the window.
    closeBubbles();
    MainWindowFixture::TearDown();
    removeTemplate();
    for (const char *folder : {"debugtmp", "releasetmp"})
        QFile::remove(scriptPath(folder));
    QFile::remove(ServoParamsPage::readOnlyListFile());
}

// Ends with a slash, so callers can append a name directly.
QString ServoWindow::templateFolder() const
{
    return getServoParamTemplateDir() + QStringLiteral("paramVersion/%1/%2/").arg(kArmFolder, kServoVersion);
}

// Clears the whole paramVersion tree, including the version folder that PackageWindow adds.
void ServoWindow::removeTemplate() { QDir(getServoParamTemplateDir() + QStringLiteral("paramVersion")).removeRecursively(); }

void ServoWindow::writeTemplate(const QList<Row> &rows)
{
    removeTemplate();
    QDir().mkpath(templateFolder() + QStringLiteral("V1"));
    DeskTest::writeFile(templateFolder() + QStringLiteral("V1/servo_template.CSV"), tableFile(rows));
}

// Writes configuration and script, builds the window, searches and connects. Returns false when
// the search offers no connect button or the connection is not up within 20 seconds. Members such
// as updateScript and english must be set before the call, as they are read here.
bool ServoWindow::connectWindow(bool debugEnv)
{
    WindowTest::writeConfig({QStringLiteral("[CFG]"), debugEnv ? QStringLiteral("env=debug") : QStringLiteral("env=release"),
                             QStringLiteral("[language]"), english ? QStringLiteral("style=1") : QStringLiteral("style=0")});
    // The script is read from the folder of the environment in force when it starts.
    for (const char *folder : {"debugtmp", "releasetmp"}) {
        const QString path = scriptPath(folder);
        QFile::remove(path);
        DeskTest::writeFile(path, updateScript);
    }
    build();
    // The timer keeps running but its signals reach nobody, so a search happens only when the test
    // asks for one.
    if (searchOnlyWhenAsked)
        window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"))->blockSignals(true);
    g_isRestartServer = false;  // no service starter program in the test folder
    window->slot_searchDevice();
    // A hidden button means there is nothing to connect to; returning here saves the long wait
    // below.
    if (btn("btnConnect")->isHidden())
        return false;
    btn("btnConnect")->click();
    return WindowTest::waitFor([this] { return connectState() == 2; }, 20000);
}

void ServoWindow::openServoPage()
{
    w<QToolButton>("btnServoParams")->click();
    // grab() renders the view at once, so layout and painting are done before a test looks at rows
    // or clicks them.
    view()->grab();
}

QStandardItemModel *ServoWindow::model() { return qobject_cast<QStandardItemModel *>(view()->model()); }

VelmoTableView *ServoWindow::view() { return w<VelmoTableView>("tableServoParamView"); }

// Sets every row, not just the listed ones, so each call replaces the earlier selection and an
// empty list clears it.
void ServoWindow::tick(const QList<int> &rows)
{
    for (int r = 0; r < model()->rowCount(); ++r)
        model()->setData(model()->index(r, colIsCheck), rows.contains(r), Qt::UserRole);
}

void ServoWindow::setValue(int row, const QVariant &v) { model()->setData(model()->index(row, colValue), v, Qt::EditRole); }

QVariant ServoWindow::value(int row) { return model()->index(row, colValue).data(Qt::EditRole); }

// Reads and then closes the messages, so the next call reports only newer ones. Line breaks are
// removed so that comparisons do not depend on where a text is broken.
QStringList ServoWindow::takeMessages()
{
    QStringList texts;
    for (const QString &t : WindowTest::shownMessages(window.get()))
        texts << QString(t).remove(QLatin1Char('\n'));
    WindowTest::closeMessages(window.get());
    return texts;
}

Widget2ServoParamsProgress *ServoWindow::progress() { return window->findChild<Widget2ServoParamsProgress *>(); }

// Tells the dialog's state from which of its parts is not hidden and returns the matching title.
// Without a dialog, ok and list keep what the caller put in them, so give them a starting value.
QString ServoWindow::outcome(bool *ok, QStringList *list)
{
    Widget2ServoParamsProgress *d = progress();
    if (!d)
        return QStringLiteral("(no progress dialog)");
    // isHidden() looks at the part's own flag, whereas isVisible() would also be false while a
    // parent is not shown.
    const auto shown = [d](const char *name) { return !d->findChild<QWidget *>(QLatin1String(name))->isHidden(); };
    const auto text = [d](const char *name) { return d->findChild<QLabel *>(QLatin1String(name))->text(); };
    if (ok)
        *ok = shown("widgetOk");
    // One entry per line with empty lines dropped; the list is emptied when the failure box is
    // hidden.
    if (list)
        *list = shown("widgetFailMsg") ? d->findChild<QTextEdit *>(QStringLiteral("txtErrMsg"))->toPlainText().split(
                                              QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       : QStringList();
    // Checked first: while the progress part shows, there is no outcome yet.
    if (shown("widgetProgress"))
        return QStringLiteral("(busy)");
    if (shown("widgetOk"))
        return text("labelOkTitle");
    if (shown("widgetFail"))
        return text("labelVersionFail");
    return text("labelErrorTitle");
}

// Clicks where the delegate places the button. With the cell's corner at (0, 90) and the button's
// centre at (60, 15) in the panel, the click lands at (60, 105). The button must be a direct child
// of the panel, because geometry() is relative to the parent.
void ServoWindow::pressRowButton(int row, const char *name)
{
    // A row outside the visible part cannot be clicked, so it is scrolled in and drawn first.
    view()->scrollTo(model()->index(row, 0));
    view()->grab();
    auto *delegate = qobject_cast<ReadAWriteBtnDelegate *>(view()->itemDelegateForColumn(colReadAWirte));
    QWidget *panel = delegate ? delegate->panel(model()->index(row, 0)) : nullptr;
    // A failed ASSERT leaves only this function, not the test, and requires that it return void.
    ASSERT_NE(panel, nullptr) << row;
    const QPoint at = view()->visualRect(model()->index(row, 0)).topLeft()
                      + panel->findChild<QPushButton *>(QLatin1String(name))->geometry().center();
    // The viewport gets the click because visualRect() gives viewport coordinates.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Searches the application's top-level widgets, not the window's children, and returns the first
// visible bubble or null.
ServoParamBubbleTipWidget *ServoWindow::visibleBubble()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<ServoParamBubbleTipWidget *>(w))
            if (b->isVisible())
                return b;
    return nullptr;
}

void ServoWindow::closeBubbles()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<ServoParamBubbleTipWidget *>(w))
            w->close();
    // A widget that deletes itself on close does so through a deferred event. Sending those events
    // now means the next search does not find it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ServoWindow::closeProgress()
{
    // findChildren() returns a list of its own, so closing dialogs does not disturb the loop.
    for (Widget2ServoParamsProgress *d : window->findChildren<Widget2ServoParamsProgress *>())
        d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns copies in the simulator's order; method and path must match exactly.
std::vector<ctrlsim::Request> ServoWindow::requests(const char *method, const char *path)
{
    std::vector<ctrlsim::Request> out;
    for (const ctrlsim::Request &r : sim.requests())
        if (r.method == method && r.path == path)
            out.push_back(r);
    return out;
}

namespace {
// An entry without the field, or with a value that is not text, gives an empty string, so the list
// stays in step with the entries. A body that is not JSON gives an empty list.
QStringList entryField(const ctrlsim::Request &post, const char *field)
{
    QStringList values;
    const QJsonArray body = QJsonDocument::fromJson(QByteArray::fromStdString(post.body)).object().value(QStringLiteral("body")).toArray();
    for (const QJsonValue &e : body)
        values << e.toObject().value(QLatin1String(field)).toString();
    return values;
}
} // namespace

QStringList ServoWindow::entryKeys(const ctrlsim::Request &post) { return entryField(post, "key"); }

QStringList ServoWindow::entryJoints(const ctrlsim::Request &post) { return entryField(post, "servoNum"); }

// Gives NaN when the joint or key is missing or the value is not a number. NaN equals nothing, not
// even itself, so an equality check then fails; test for absence with qIsNaN().
double ServoWindow::stored(const QString &joint, const QString &key)
{
    const QJsonObject params = QJsonDocument::fromJson(QByteArray::fromStdString(sim.state()))
                                   .object()
                                   .value(QStringLiteral("servo"))
                                   .toObject()
                                   .value(QStringLiteral("params"))
                                   .toObject();
    const QJsonValue v = params.value(joint).toObject().value(key);
    return v.isDouble() ? v.toDouble() : qQNaN();
}

} // namespace ServoTest

// ---------------------------------------------------------------- a package to choose
#include "CLuaApi.h"
#include "FormServoParamButton.h"
#include "Overlay.h"
#include "ServoFileNames.h"
#include "ServoPackageParams.h"

#include <QAction>
#include <QMenu>
#include <QMovie>

namespace ServoTest {

const char *const PackageWindow::kFamily = "5.2";
const char *const PackageWindow::kPackage = "Halm5.2.0.0";
// Names the servo version in the package's ini file and in two folder paths. It differs from the
// connected version, so the package has a template folder of its own.
const char *const PackageWindow::kPackageServo = "5.2.0";

QStringList PackageWindow::keyGroupsScript()
{
    // '12' is group 12 (H0C), as the script reads the text; '0x0C' and 'C' would name it too.
    return {QStringLiteral("function getKeyParameterGroup() return {['02'] = {0, '1'}, [8] = {'3'}, ['12'] = {6}} end")};
}

void PackageWindow::SetUp()
{
    // Must come first: the base writes its template by clearing the whole tree, which would take
    // the package's template with it.
    ServoWindow::SetUp();
    // Only stored here; connectWindow() writes it to disk later, so a test may still change it.
    updateScript = script(packageScript() + keyGroupsScript());
    const QString appDir = QCoreApplication::applicationDirPath();
    // The family is a section and the package a key in it, the same two names choosePackage()
    // looks for in the menu.
    DeskTest::writeFile(appDir + QStringLiteral("/upgradeFiles/allVersion.ini.cfg"),
                        QStringLiteral("[%1]\n%2=1\n").arg(QLatin1String(kFamily), QLatin1String(kPackage)).toUtf8());
    const QString packageTemplate =
        getServoParamTemplateDir() + QStringLiteral("paramVersion/%1/%2/T/").arg(QLatin1String(kArmFolder), QLatin1String(kPackageServo));
    DeskTest::writeFile(packageTemplate + QStringLiteral("template.csv"), tableFile(standardRows(), Encoding::Utf8Bom));
}

void PackageWindow::TearDown()
{
    // Done before the base tears the window down, because the tips are found through the window.
    closeTips();
    ServoWindow::TearDown();
    const QString appDir = QCoreApplication::applicationDirPath();
    QDir(appDir + QStringLiteral("/upgradeFiles/") + QLatin1String(kFamily)).removeRecursively();
    QFile::remove(appDir + QStringLiteral("/upgradeFiles/allVersion.ini.cfg"));
    QFile::remove(getServoParamTemplateDir() + QStringLiteral("HalmContinueParam.json"));
    QFile::remove(ServoPackageParams::unfinishedOverwritesFile());
}

// The arm type function puts 'Arm_' before the version, giving Arm_5.2.0 for the package;
// jointFolder() builds the same name and must change with it.
QStringList PackageWindow::packageScript() const
{
    return {QStringLiteral("function isShowSearchMenuItems(family, entries) return true end"),
            QStringLiteral("function isShowSearchSubMenuItems(package) return true end"),
            QStringLiteral("function getUpgradeIniVersion(t) return {control = t.version.mainControl, servo = t.version.servo} end"),
            QStringLiteral("function getServoParamArmTypeFile(v) return 'Arm_' .. v end")};
}

// Swaps the script of a running program. The new one holds the standard and package functions and
// the given lines only, so pass keyGroupsScript() again if the key groups are to stay.
void PackageWindow::restartScript(const QStringList &lines)
{
    updateScript = script(packageScript() + lines);
    for (const char *folder : {"debugtmp", "releasetmp"}) {
        QFile::remove(scriptPath(folder));
        DeskTest::writeFile(scriptPath(folder), updateScript);
    }
    // The file is read when the script starts, so replacing it has no effect without this restart.
    CLuaApi::getInstance()->stopLua();
    CLuaApi::getInstance()->startLua();
}

// Connects first and then writes the package's files, as their folder depends on the connected
// series. With fewer joints than the arm has, the files of the higher ones are missing.
bool PackageWindow::connectWithPackage(int joints)
{
    if (!connectWindow())
        return false;
    // Asked for only after connecting; jointFolder() gives a usable path from here on.
    series = getServoCSVSerialTypeName();
    const QString package = QCoreApplication::applicationDirPath() + QStringLiteral("/upgradeFiles/%1/%2/")
                                                                         .arg(QLatin1String(kFamily), QLatin1String(kPackage));
    DeskTest::writeFile(package + QLatin1String(kPackage) + QStringLiteral("upgrade.ini"),
                        QStringLiteral("[version]\nmainControl=4.5.0-beta\nservo=%1\n").arg(QLatin1String(kPackageServo)).toUtf8());
    for (int j = 1; j <= joints; ++j)
        writeJointFile(j);
    return true;
}

QString PackageWindow::jointFolder() const
{
    return QCoreApplication::applicationDirPath()
           + QStringLiteral("/upgradeFiles/%1/%2/servoCSV/%3/Arm_%4/")
                 .arg(QLatin1String(kFamily), QLatin1String(kPackage), series, QLatin1String(kPackageServo));
}

QString PackageWindow::jointFile(int joint) const { return jointFolder() + QStringLiteral("J%1.csv").arg(joint); }

// The text a joint file needs to agree with the drive. Joint 1, row 2 starts from the stored 1015
// and converts it with that row's 2 bits. Twelve digits avoid the rounding that the default of six
// could bring.
QString PackageWindow::packageValue(int joint, int row)
{
    const Row r = standardRows().at(row);
    return QString::number(ServoParamAddress::dotDividedBitsValue(true, r.bits.toInt(), storedValue(joint, row)), 'g', 12);
}

// Writes the package's shorter form of five columns, with values equal to the simulated drive's. A
// test creates a difference through setDrive() or extraLines; readOnly lists the indices flagged
// TRUE.
void PackageWindow::writeJointFile(int joint, const QStringList &extraLines, const QStringList &readOnly)
{
    QStringList lines = {QStringLiteral("Version = 100121,,,,"), QStringLiteral("ParaIndStr,ParaMapIndStr,ParaName,ParaValue,ReadOnly")};
    const QList<Row> rows = standardRows();
    for (int i = 0; i < rows.size(); ++i)
        if (ServoParamAddress::hasAddress(rows.at(i).index))
            lines << QStringLiteral("%1,%2,%3,%4,%5")
                         .arg(rows.at(i).index, rows.at(i).mapIndex, rows.at(i).name, packageValue(joint, i),
                              readOnly.contains(rows.at(i).index) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    lines += extraLines;
    QFile::remove(jointFile(joint));
    DeskTest::writeFile(jointFile(joint), lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

// The key must be in lower case, as storeState() writes it; another spelling would name a
// different member.
void PackageWindow::setDrive(int joint, const QString &key, double value)
{
    sim.setState(QStringLiteral(R"({"servo": {"params": {"J%1": {"%2": %3}}}})").arg(joint).arg(key).arg(value).toStdString());
}

void PackageWindow::choosePackage() { choosePackage(QLatin1String(kFamily), QLatin1String(kPackage)); }

void PackageWindow::choosePackage(const QString &familyName, const QString &packageName)
{
    // Fills the menu from the files first, so packages written since the last search can be found.
    window->searchMenuItems();
    QMenu *menu = window->findChild<QMenu *>(QStringLiteral("catalogueMenu"));
    ASSERT_NE(menu, nullptr);
    for (QAction *family : menu->actions())
        if (family->menu() && family->menu()->title() == familyName)
            for (QAction *package : family->menu()->actions())
                if (package->text() == packageName) {
                    package->trigger();
                    // Leaves at once after the trigger, so reaching the end means that no item
                    // matched.
                    return;
                }
    FAIL() << "no menu item " << familyName << "/" << packageName;
}

FormServoParamButton *PackageWindow::card() { return w<FormServoParamButton>("btnUpgradeWidgetServoParamAllWrite"); }

QPushButton *PackageWindow::cardButton(const char *name)
{
    return card()->findChild<QPushButton *>(QLatin1String(name));
}

// Looks at visible dialogs only, since a closed one can remain a child of the window until its
// deletion is carried out.
FormServoUpdateComfirm *PackageWindow::confirmation()
{
    for (FormServoUpdateComfirm *d : window->findChildren<FormServoUpdateComfirm *>())
        if (d->isVisible())
            return d;
    return nullptr;
}

FormServoWriteProgress *PackageWindow::writeProgress() { return window->findChild<FormServoWriteProgress *>(); }

// The "(hidden)" text tells a hidden label from one that is shown but empty; cardInfo() does the
// same.
QString PackageWindow::cardState()
{
    auto *l = card()->findChild<QLabel *>(QStringLiteral("labelServoState"));
    return l->isHidden() ? QStringLiteral("(hidden)") : l->text();
}

QString PackageWindow::cardInfo()
{
    auto *l = card()->findChild<QLabel *>(QStringLiteral("labelServoStateInfo"));
    return l->isHidden() ? QStringLiteral("(hidden)") : l->text();
}

// Needs the label shown and its animation running; a stopped animation does not count as checking.
bool PackageWindow::cardChecking()
{
    auto *doing = card()->findChild<QLabel *>(QStringLiteral("labelDoing"));
    return !doing->isHidden() && doing->movie() && doing->movie()->state() == QMovie::Running;
}

QStringList PackageWindow::toasts()
{
    QStringList out;
    for (QWidget *t : window->findChildren<QWidget *>(QStringLiteral("WidgetToast")))
        if (t->isVisible())
            out << t->findChild<QLabel *>(QStringLiteral("labelInfo"))->text();
    return out;
}

// Gives an empty list when there is no window. The texts go through unwrappedText(), so a test can
// compare them without the tip's line wrapping.
QStringList PackageWindow::tips()
{
    QStringList out;
    if (window)
        for (FormServoTips *t : window->findChildren<FormServoTips *>())
            if (t->isVisible())
                out << Overlay::unwrappedText(t->findChild<QLabel *>(QStringLiteral("labelInfo")));
    return out;
}

void PackageWindow::closeTips()
{
    // TearDown() also comes here after a test that never built the window, so the pointer may be
    // null.
    if (window)
        for (FormServoTips *t : window->findChildren<FormServoTips *>())
            t->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ServoTest
