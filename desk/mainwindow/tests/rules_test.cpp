// The main window's tables of rules: rows and buttons by cabinet and controller type, the
// update script's row table, the manual address rules, and what a language change puts back.
// Runs inside a virtual controller with nothing on the default addresses.
#include "CLuaApi.h"
#include "CommonData.h"
#include "ManualIpWidget.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace WindowTest;

namespace {

class Rules : public MainWindowFixture {
protected:
    // Nothing answers here: the device search would take back the connect states these tests
    // set, as soon as its period ends (on a busy machine, while a test still runs).
    void build()
    {
        MainWindowFixture::build();
        w<QTimer>("searchDeviceTimer")->stop();
    }

    // Clicks the language button; the language change reaches the window as it would in the
    // event loop.
    void switchLanguage()
    {
        btn("btnLanguage")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        QCoreApplication::processEvents();
    }
};

QStringList shownOf(MainWidget2 *window, const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names)
        if (!child<QWidget>(window, name.toLatin1().constData())->isHidden())
            shown << name;
    return shown;
}

TEST_F(Rules, CabinetRowsAndDnsButtonsFollowTheTypeNames)
{
    build();
    const QStringList rows = {"labelCurrentIOFirmwareVersion", "labelCurrentSafeIOVersion", "labelCurrentFeedbackVersion",
                              "labelCurrentUnIOVersion", "labelCurrentBoostVersion"};
    const struct {
        QString cabinet;
        QStringList shown;
    } cabinets[] = {
        {"TarnBOX", {"labelCurrentIOFirmwareVersion"}},
        {"Orvik Jet6", {"labelCurrentUnIOVersion"}},
        {"TarnBOX Orvik Jet6", {"labelCurrentIOFirmwareVersion"}},
        {"Tarn162", {"labelCurrentSafeIOVersion", "labelCurrentFeedbackVersion", "labelCurrentUnIOVersion"}},
        {"", {"labelCurrentSafeIOVersion", "labelCurrentFeedbackVersion", "labelCurrentUnIOVersion"}},
    };
    for (const auto &c : cabinets) {
        VelmoType::CabinetType cabinet;
        cabinet.name = c.cabinet;
        CommonData::setStrPropertiesCabinetType(cabinet);
        window->cabinetTypeInfoShow();
        EXPECT_EQ(shownOf(window.get(), rows), c.shown) << c.cabinet;
    }

    const struct {
        QString name;
        bool disabled;
    } controllers[] = {{"Halm5V", true},       {"Halm12V", true},    {"Halm5Vx", false}, {"halm5v", false},
                       {"Orvik Jet6", true},    {"Sela 2 Pro", true}, {"Sela2", false},   {"Halm5", false},
                       {"", false}};
    for (const auto &c : controllers) {
        VelmoType::ControllerType type;
        type.name = c.name;
        CommonData::setControllerType(type);
        window->disableWidgetWhenConnected();
        // The buttons' own state (their page is locked while nothing is connected).
        EXPECT_EQ(btn("btnDNSDetect")->testAttribute(Qt::WA_ForceDisabled), c.disabled) << c.name;
        EXPECT_EQ(btn("btnSystemDNSRepair")->testAttribute(Qt::WA_ForceDisabled), c.disabled) << c.name;
    }
}

TEST_F(Rules, TheUpdateScriptDecidesTheRowsWhenItAnswers)
{
    const QStringList rows = {"labelCurrentMainControlVersion", "labelCurrentIOFirmwareVersion", "labelCurrentSafeIOVersion",
                              "labelCurrentFeedbackVersion", "labelCurrentBoostVersion", "labelCurrentUnIOVersion",
                              "labelCurrentTerminalVersion", "labelCurrentJ1Version", "labelCurrentJ7Version"};
    const struct {
        QByteArray table;
        QStringList shown;
    } cases[] = {
        // Handled but empty: the built-in rules of a Tarn162 cabinet.
        {"{}", {"labelCurrentMainControlVersion", "labelCurrentSafeIOVersion", "labelCurrentFeedbackVersion",
                "labelCurrentUnIOVersion", "labelCurrentTerminalVersion", "labelCurrentJ1Version"}},
        {"{boost = true}", {"labelCurrentBoostVersion"}},
        {"{servo = true, control = true}", {"labelCurrentMainControlVersion", "labelCurrentJ1Version"}},
    };
    build();
    VelmoType::CabinetType cabinet;
    cabinet.name = QStringLiteral("Tarn162");
    CommonData::setStrPropertiesCabinetType(cabinet);
    for (const auto &c : cases) {
        CLuaApi::getInstance()->stopLua();
        writeScript("function getShowFirmAdvanceUI() return " + c.table + " end\n");
        CLuaApi::getInstance()->startLua();
        window->showFirmwareAdvanceUI();
        // Six axes: J7 stays hidden even where the script shows the servos.
        EXPECT_EQ(shownOf(window.get(), rows), c.shown) << c.table.constData();
    }
}

TEST_F(Rules, ALongVersionIsCutToItsLabelWithTheWholeTextAsTip)
{
    build();
    QLabel *l = label("labelCurrentMainControlVersion");
    const QString version = QStringLiteral("V4.1.3.3-build-20240611-release-candidate-with-a-long-name");
    window->setLabelToolTip(l, version);
    EXPECT_EQ(l->toolTip(), version);
    EXPECT_EQ(l->toolTipDuration(), 1000);
    EXPECT_NE(l->text(), version);
    EXPECT_TRUE(l->text().endsWith(QChar(0x2026)));
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width());
}

TEST(ManualAddresses, WhatTheSearchCanProbe)
{
    const struct {
        QStringList parts;
        bool valid;
    } cases[] = {
        {{"192", "168", "10", "10"}, true},  {{"0", "0", "0", "0"}, true},       {{"255", "255", "255", "255"}, true},
        {{"192", "168", "1", "256"}, false}, {{"192", "168", "", "1"}, false},   {{"192", "168", "1"}, false},
        {{"192", "168", "010", "10"}, false}, {{"192", "168", "00", "10"}, false}, {{"192", "168", "1", "-1"}, false},
        {{"1", "2", "3", "4", "5"}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ManualIpWidget::checkIpValid(c.parts), c.valid) << c.parts.join('.').toStdString();
}

TEST_F(Rules, TheAddressDialogMovesOnAndRefusesWhatItCannotProbe)
{
    build();
    window->slot_openManuallyIPWidget();
    auto *dialog = window->findChild<ManualIpWidget *>();
    ASSERT_NE(dialog, nullptr);
    dialog->slot_addIP();
    auto *row = dialog->findChild<IPAdressWidget *>();
    const QList<QLineEdit *> fields = {child<QLineEdit>(row, "lineIP_1"), child<QLineEdit>(row, "lineIP_2"),
                                       child<QLineEdit>(row, "lineIP_3"), child<QLineEdit>(row, "lineIP_4")};
    // "." moves on; three digits move on; the fourth field keeps the focus.
    QApplication::setActiveWindow(window.get());
    fields[0]->setFocus();
    QTest::keyClicks(fields[0], QStringLiteral("192"));
    EXPECT_TRUE(fields[1]->hasFocus());
    QTest::keyClicks(fields[1], QStringLiteral("168."));
    EXPECT_EQ(fields[1]->text(), QStringLiteral("168"));
    EXPECT_TRUE(fields[2]->hasFocus());
    QTest::keyClicks(fields[2], QStringLiteral("5."));
    EXPECT_TRUE(fields[3]->hasFocus());
    QTest::keyClicks(fields[3], QStringLiteral("1."));
    EXPECT_EQ(fields[3]->text(), QStringLiteral("1"));
    EXPECT_EQ(row->getIPAddress(), (QStringList{"192", "168", "5", "1"}));

    // A leading zero: the invalid-address message, nothing saved, the dialog stays.
    fields[2]->setText(QStringLiteral("010"));
    QStringList saved = {QStringLiteral("untouched")};
    QObject::connect(dialog, &ManualIpWidget::signal_saveIpsToMainWindow, [&](const QStringList &l) { saved = l; });
    child<QPushButton>(dialog, "btnSave")->click();
    EXPECT_EQ(shownMessages(window.get()), QStringList{QStringLiteral("IP地址不合法或IP地址不能为空，\n请输入正确的IP!")});
    EXPECT_EQ(saved, QStringList{QStringLiteral("untouched")});
    EXPECT_TRUE(dialog->isVisible());
    closeMessages(window.get());
    fields[2]->setText(QStringLiteral("10"));
    child<QPushButton>(dialog, "btnSave")->click();
    EXPECT_EQ(saved, QStringList{QStringLiteral("192.168.10.1")});
}

// After a language change the window shows, in the new language, what it showed before.
TEST_F(Rules, ALanguageChangePutsTheStateDependentTextsBack)
{
    build();
    // No search cycle in between: finding nothing, it would put back the searching look.
    window->findChild<QTimer *>(QStringLiteral("searchDeviceTimer"))->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    ASSERT_TRUE(btn("btnLanguage")->isChecked()); // Chinese
    const struct {
        int state;
        QString zh, en;
    } states[] = {{-1, "连接", "Connect"}, {1, "连接中", "Connecting"}, {2, "断开连接", "Disconnect"}};
    VelmoType::CabinetType cabinet;
    cabinet.name = QStringLiteral("Tarn262");
    CommonData::setStrPropertiesCabinetType(cabinet);
    VelmoType::SettingsVersion versions;
    versions.control = QStringLiteral("2.1.0.7");
    versions.servo1 = QStringLiteral("5.1.0");
    CommonData::setCurrentSettingsVersion(versions);
    CommonData::setAxisCount(7);
    for (const auto &s : states) {
        btn("btnConnect")->setProperty("isConnected", s.state);
        label("labelPraxaServerVersion")->setText(QStringLiteral("praxaserver: 2.1.0.7"));
        label("labelDNSStatus")->setText(QStringLiteral("正常"));
        label("labelMACStatus")->setText(QStringLiteral("异常"));
        label("labelMACName")->setText(QStringLiteral("C2:BA:50:92:6B:05"));
        // While connecting, what the connect has read so far stays.
        if (s.state == 1)
            label("labelCurrentJ2Version")->setText(QStringLiteral("5.1.1"));
        switchLanguage(); // English
        EXPECT_EQ(btn("btnConnect")->text(), s.en) << s.state;
        EXPECT_EQ(label("labelPraxaServerVersion")->text(), QStringLiteral("praxaserver: 2.1.0.7"));
        EXPECT_EQ(label("labelDNSStatus")->text(), QStringLiteral("normal"));
        EXPECT_EQ(label("labelMACStatus")->text(), QStringLiteral("abnormal"));
        EXPECT_EQ(label("labelMACName")->text(), QStringLiteral("C2:BA:50:92:6B:05"));
        EXPECT_EQ(label("labelCurrentSafeIOTheme")->text(), QStringLiteral("Safety IO board A"));
        EXPECT_EQ(label("labelCurrentJ1Version")->text(), s.state == 2 ? QStringLiteral("5.1.0") : QStringLiteral("-"));
        const QString j2[] = {QStringLiteral("-"), QStringLiteral("5.1.1"), QString()}; // -1, 1, 2 (servo2 unread)
        EXPECT_EQ(label("labelCurrentJ2Version")->text(), j2[std::max(s.state, 0)]);
        switchLanguage(); // Chinese
        EXPECT_EQ(btn("btnConnect")->text(), s.zh) << s.state;
        EXPECT_EQ(label("labelDNSStatus")->text(), QStringLiteral("正常"));
        EXPECT_EQ(label("labelMACStatus")->text(), QStringLiteral("异常"));
        EXPECT_EQ(label("labelMACName")->text(), QStringLiteral("C2:BA:50:92:6B:05"));
        EXPECT_EQ(label("labelCurrentSafeIOTheme")->text(), QStringLiteral("安全IO板A"));
        EXPECT_EQ(w<QComboBox>("boxDevice")->currentText(), QStringLiteral("搜索设备中..."));
        EXPECT_EQ(btn("btnUpgrade")->text(), QStringLiteral("升级")); // no internet
    }
    // Seven axes: one J7, however often the language changes.
    EXPECT_EQ(w<QComboBox>("comboServo")->findText(QStringLiteral("J7")), 6);
    EXPECT_EQ(w<QComboBox>("comboServo")->count(), 7);
    EXPECT_TRUE(label("labelCurrentJ7Version")->isVisibleTo(window.get()));
}

// Qt's own dialogs (the file chooser, the standard buttons) speak the window's language: Qt's
// Chinese catalogue is loaded beside the program's own.
TEST_F(Rules, QtsOwnDialogsFollowTheLanguage)
{
    build();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    ASSERT_TRUE(btn("btnLanguage")->isChecked()); // Chinese
    const auto texts = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QFileDialog chooser;
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        return QStringList{box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text(),
                           chooser.labelText(QFileDialog::LookIn), chooser.labelText(QFileDialog::FileName)};
    };
    EXPECT_EQ(texts(), (QStringList{"确定", "取消", "查找范围：", "文件名称(&N)："}));
    switchLanguage(); // English
    EXPECT_EQ(texts(), (QStringList{"OK", "Cancel", "Look in:", "File &name:"}));
    switchLanguage(); // Chinese again
    EXPECT_EQ(texts(), (QStringList{"确定", "取消", "查找范围：", "文件名称(&N)："}));
}

} // namespace
