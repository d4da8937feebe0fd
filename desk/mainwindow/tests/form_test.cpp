// The main window's form built alone, and the connect sequence's built-in rules and version
// helpers, which need no window.
#include "MainWidget2.h"
#include "ui_MainWidget2.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <ostream>

// Sets the generated form up on a bare QWidget and reads the widgets back, so a failure points at
// the form itself and not at the window code. A fresh Form is made in each form test, so texts and
// visibility changed in one do not reach the next. The catalogue test walks the English
// translation file as XML, and the rule tests push tables of inputs through static functions of
// MainWidget2. The stream operator lets the failure messages print a QString.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

namespace {

// setupUi parents the widgets to host, which deletes them with itself; ui holds plain pointers, so
// nothing of ui may be used after host is gone.
struct Form {
    QWidget host;
    Ui_MainWidget2 ui;
    Form() { ui.setupUi(&host); }
};

} // namespace

TEST(MainWindowForm, PagesSizesAndFirstState)
{
    Form f;
    EXPECT_EQ(f.host.objectName(), QStringLiteral("MainWidget2"));
    // Equal minimum and maximum fix the form's size. The window built from it has to loosen this,
    // as the shell tests expect it to shrink to a smaller screen.
    EXPECT_EQ(f.host.minimumSize(), QSize(1280, 839));
    EXPECT_EQ(f.host.maximumSize(), QSize(1280, 839));
    EXPECT_EQ(f.host.windowTitle(), QStringLiteral("VELMO Maintenance tool"));

    // The order is part of the contract: window tests pick pages by index, such as 0 for the
    // upgrade page and 2 for the system tools.
    const QStringList pages = {"pageUpgrade", "pageFirmwareCheck", "pageSystemTool", "pageFileBackup",
                               "pageFileRecovery", "pageUpgradeSingleHalmTarn16", "pageServoParams",
                               "pageServoParamsPassword"};
    ASSERT_EQ(f.ui.stackedWidget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_EQ(f.ui.stackedWidget->widget(i)->objectName(), pages.at(i)) << i;
    // The form alone shows the system tools with the upgrade card selected.
    EXPECT_EQ(f.ui.stackedWidget->currentIndex(), 2);
    EXPECT_TRUE(f.ui.btnFirmwareUpgrade->isChecked());
    for (QToolButton *b : {f.ui.btnFirmwareCheck, f.ui.btnSystemTool, f.ui.btnBackup, f.ui.btnServoParams})
        EXPECT_FALSE(b->isChecked()) << b->objectName();
    EXPECT_TRUE(f.ui.widgetFirmwareUpgrade->styleSheet().contains("rgb(250, 253, 255)"));

    // Hidden until code shows them: the J7 and boost rows and the J7 row of the advanced page.
    for (QWidget *w : {static_cast<QWidget *>(f.ui.labelJ7Theme), static_cast<QWidget *>(f.ui.labelCurrentJ7Version),
                       static_cast<QWidget *>(f.ui.labelUpgradeJ7Version), static_cast<QWidget *>(f.ui.labelCurrentBoostTheme),
                       static_cast<QWidget *>(f.ui.labelCurrentBoostVersion), static_cast<QWidget *>(f.ui.labelSingleServoJ7),
                       static_cast<QWidget *>(f.ui.btnSingleServoJ7XML)})
        EXPECT_TRUE(w->isHidden()) << w->objectName();
    // isHidden() reports a widget's own hidden flag, so it tells J6 from J7 here although the host
    // is never shown.
    EXPECT_FALSE(f.ui.labelJ6Theme->isHidden());

    ASSERT_EQ(f.ui.comboServo->count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.ui.comboServo->itemText(i), QStringLiteral("J%1").arg(i + 1));
    EXPECT_EQ(f.ui.boxDevice->maximumHeight(), 1777777);
    EXPECT_TRUE(f.ui.boxDevice->isEditable());
    EXPECT_EQ(f.ui.lineServoParamPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.ui.tableServoParamView->verticalHeader()->isHidden());
}

TEST(MainWindowForm, ObjectNamesAreUniqueAndMatchTheForm)
{
    Form f;
    QSet<QString> seen;
    const QList<QObject *> all = f.host.findChildren<QObject *>();
    int named = 0;
    // Widgets of the program's own classes build their insides themselves.
    const QList<QWidget *> own = {f.ui.btnMenu, f.ui.btnUpgradeWidgetServoParamAllWrite, f.ui.tableServoParamView};
    // The walk starts at the parent, so a widget listed in own is still checked itself while what
    // lies below it is skipped.
    const auto inside = [&](QObject *o) {
        for (QWidget *w : own)
            for (QObject *p = o->parent(); p; p = p->parent())
                if (p == w)
                    return true;
        return false;
    };
    for (QObject *o : all) {
        if ((!qobject_cast<QWidget *>(o) && !qobject_cast<QLayout *>(o)) || inside(o))
            continue;
        const QString name = o->objectName();
        // Qt gives its internal helper widgets names with this prefix, and they repeat with every
        // scroll area, so they would count as duplicates.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        ++named;
        EXPECT_FALSE(seen.contains(name)) << "twice: " << name;
        seen.insert(name);
    }
    // Without a lower bound the uniqueness check would also pass if the filters above skipped
    // everything.
    EXPECT_GT(named, 350);
    // A sample of the members reached by name from the window code.
    for (const char *name : {"btnConnect", "boxDevice", "labelPraxaServerVersion", "btnManuallyAdd", "labelDeviceIcon",
                             "horizontalLayoutWifiLast", "textSingleServoJAll", "lineSingleServoJ1", "labelRandomNum",
                             "listWidgetFirmwareCheck", "lineFileRecoveryDir", "btnUpgradeWidgetServoParamAllWrite"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}

TEST(MainWindowForm, RetranslateResetsRuntimeTextsAndKeepsVisibility)
{
    Form f;
    f.ui.labelCurrentJ1Version->setText("9.9.9.9");
    f.ui.labelDNSStatus->setText("正常");
    f.ui.labelRandomNum->setText("随机码:  1234");
    f.ui.labelMACName->setText("AA:BB");
    f.ui.textSingleSafeIOXML->setText("1.2");
    f.ui.comboServo->addItem("J7");
    f.ui.comboServo->setCurrentIndex(3);
    f.ui.labelJ7Theme->show();
    // Puts the form's own texts back over whatever was set at run time, so values shown to the
    // user must be written again after a language change.
    f.ui.retranslateUi(&f.host);
    EXPECT_EQ(f.ui.labelCurrentJ1Version->text(), QStringLiteral("-"));
    EXPECT_EQ(f.ui.labelDNSStatus->text(), QStringLiteral("TextLabel"));
    EXPECT_EQ(f.ui.labelRandomNum->text(), QStringLiteral("随机码:"));
    EXPECT_EQ(f.ui.labelMACName->text(), QStringLiteral("00:0E:C6:93:F1:C7"));
    EXPECT_EQ(f.ui.textSingleSafeIOXML->text(), QStringLiteral("/"));
    EXPECT_EQ(f.ui.textSingleSafeIO->text(), QString());
    // The entries' texts are rewritten in place and the list is not rebuilt: the added seventh
    // entry and the chosen index 3 both survive.
    EXPECT_EQ(f.ui.comboServo->count(), 7);
    EXPECT_EQ(f.ui.comboServo->currentIndex(), 3);
    EXPECT_FALSE(f.ui.labelJ7Theme->isHidden());
    EXPECT_EQ(f.ui.btnConnect->text(), QStringLiteral("连接"));
}

// A Chinese text that names what failed and then why ("读取失败：控制服务已停止响应!") keeps both
// parts in English: the read and the write that lost the control service read the same there.
TEST(Catalogues, EnglishKeepsWhatFailedBeforeItsCause)
{
    QFile ts(QStringLiteral(PRAXA_TRANSLATIONS_DIR "/tr_en.ts"));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly)) << ts.fileName();
    QXmlStreamReader xml(&ts);
    QString context, source;
    int checked = 0;
    QStringList dropped;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            // Kept until the translation element of the same message arrives, which follows its
            // source in the file.
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString english = xml.readElementText();
            // The mark is three characters long, hence the +3. In "读取失败：控制服务已停止响应!" it is found at
            // 2 and the cause starts at 5; a text that ends with the mark has no cause and is
            // skipped.
            const int colon = source.indexOf(QStringLiteral("失败："));
            if (colon < 0 || source.mid(colon + 3).trimmed().isEmpty())
                continue;
            ++checked;
            if (!english.contains(QLatin1Char(':')))
                dropped << context + QStringLiteral(": ") + source + QStringLiteral(" -> ") + english;
        }
    }
    // A parse error ends the loop just as the end of the file does, so without this check a broken
    // catalogue could pass half read.
    EXPECT_FALSE(xml.hasError()) << xml.errorString();
    EXPECT_GE(checked, 10);
    EXPECT_TRUE(dropped.isEmpty()) << dropped.join(QLatin1Char('\n'));
}

TEST(ConnectRules, ServoAllWriteByControllerFamily)
{
    struct Case {
        const char *name, *control, *servo1;
        bool shown;
    };
    const Case cases[] = {
        {"Halm5", "3.5.6.0", "4.1.3.3", true},
        {"Halm5", "3.5.5.9", "4.1.3.3", false},
        {"Halm5", "3.5.6.0", "7.0.0.0", false},
        {"Halm5", "3.5.6.0", "6.9.9.9", true},
        {"Halm5", "V3.5.6.0", "v4.1.3.3", true},
        {"Halm5", "3.5.6.0", "4.1.3.2", false},
        {"Sela 2", "3.5.8.0", "2.2.1.1", true},
        {"sela", "3.5.8.0", "2.2.1.0", false},
        {"SELA", "3.5.7.9", "2.2.1.1", false},
        {"Orvik Jet6", "4.0.0.0", "3.0.3.4", true},
        {"jet6", "3.9.9.9", "3.0.3.4", false},
        {"Kesta", "9.9.9.9", "9.9.9.9", false},
        {"", "", "", false},
        // A name with both families follows the first row that matches.
        {"Halm-Sela", "3.5.8.0", "2.2.1.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainWidget2::builtinServoAllWriteRule(c.name, c.control, c.servo1), c.shown)
            << c.name << " " << c.control << " " << c.servo1;
}

TEST(ConnectRules, ToolUseByCabinetAndController)
{
    struct Case {
        const char *cabinet, *controller;
        bool allowed;
    };
    // Names count as a whole and by case: Halm5 and Halm5A get opposite answers on Tarn162 and
    // Tarn262, Tarn26 does not pass as the start of Tarn262, and tarn162 is not Tarn162.
    const Case cases[] = {
        {"TarnBOX", "Halm5", true},     {"TarnBOX", "Halm20", false},       {"TarnBOX", "Sela 2", true},
        {"TarnBOX", "Halm16", true},    {"TarnBOX", "Halm5A", false},       {"Tarn162", "Halm5", true},
        {"Tarn162", "Halm5A", false},   {"Tarn262", "Halm5A", true},        {"Tarn262", "Halm5", false},
        {"Tarn263", "Halm20A", true},   {"Tarn263", "Halm12A", false},      {"Orvik Jet6", "Orvik Jet6", true},
        {"Orvik Jet6", "Halm5", false}, {"Tarn26", "Halm5", false},         {"Tesk400", "Halm5", false},
        {"", "", false},                {"tarn162", "Halm5", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainWidget2::builtinToolUseRule(c.cabinet, c.controller), c.allowed) << c.cabinet << " / " << c.controller;
}

TEST(ConnectRules, LowResolutionUsesPhysicalPixels)
{
    struct Case {
        QSize logical;
        qreal ratio;
        bool low;
    };
    // Logical size times ratio is held against 1280 x 960, and one short side is enough. 1024 x
    // 768 at 1.25 gives exactly 1280 x 960 and passes; 1023 at 1.25 gives 1278.75 and is low.
    const Case cases[] = {
        {{1280, 960}, 1.0, false}, {{1279, 960}, 1.0, true}, {{1280, 959}, 1.0, true},
        {{1024, 768}, 1.25, false}, {{1023, 768}, 1.25, true}, {{800, 600}, 1.0, true},
        {{1920, 1080}, 1.0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MainWidget2::isLowResolution(c.logical, c.ratio), c.low) << c.logical.width() << "x" << c.logical.height();
}
