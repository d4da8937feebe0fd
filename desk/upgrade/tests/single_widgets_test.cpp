// The single-upgrade dialogs and the progress notice on their own (offscreen, over a stand-in
// main window, in a program folder of their own): the notice's panels and sizes, the version
// menus of both dialogs, the file labels the pickers and the update script fill, the import
// rows, what "升级" emits and what "取消" clears, language changes.
#include "CLuaApi.h"
#include "CommonData.h"
#include "FolderChoice.h"
#include "PackageStore.h"
#include "UpgradeTestSupport.h"
#include "WidgetSingleUpgrade.h"
#include "WidgetSingleUpgradeMainControl.h"
#include "WidgetSingleUpgrading.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <vector>

using namespace WindowTest;

namespace {

// Replaces three process-wide settings with fresh structs, so fields not named here fall back to
// their defaults. Call it before a dialog is built: the menu, the labels and the file picker
// depend on the cabinet, and a dialog made earlier is not told of the change.
void facts(const QString &cabinet, const QString &controller, const QString &servo1)
{
    VelmoType::CabinetType c;
    c.name = cabinet;
    CommonData::setStrPropertiesCabinetType(c);
    VelmoType::ControllerType t;
    t.name = controller;
    CommonData::setControllerType(t);
    VelmoType::SettingsVersion v;
    v.servo1 = servo1;
    CommonData::setCurrentSettingsVersion(v);
}

// A package folder with these files below files/ and these folders beside it.
void package(const QString &family, const QString &name, const QStringList &files, const QStringList &folders = {})
{
    // The path comes from PackageStore, the same source the dialogs use, so the test and the code
    // under test agree on where a package lies. The files folder is made even for an empty list.
    const QString dir = PackageStore::packageDir(family, name);
    QDir().mkpath(dir + QStringLiteral("/files"));
    // Each file holds its own name as content, so none is empty.
    for (const QString &f : files)
        DeskTest::writeFile(dir + QStringLiteral("/files/") + f, f.toUtf8());
    // A folder entry gets a src folder inside; mkpath makes the levels above it as well.
    for (const QString &f : folders)
        QDir().mkpath(dir + QLatin1Char('/') + f + QStringLiteral("/src"));
}

// Each section is a family and each key a package name. A family's section alone gives it a
// submenu, while its packages also need their folder on disk. The "temporary" family needs no
// entry here, since its submenu comes from the folders.
void catalogue(const QByteArray &ini) { DeskTest::writeFile(PackageStore::catalogueCopy(), ini); }

// The submenus of a menu with their items: "family: a, b".
QStringList layout(QMenu *menu)
{
    QStringList out;
    for (QAction *family : menu->actions()) {
        // Entries without a submenu are skipped, so the result holds families only.
        if (!family->menu())
            continue;
        QStringList items;
        for (QAction *item : family->menu()->actions())
            items << item->text();
        // A family without packages still gives a line, with nothing after the colon: "3.9: ".
        // That keeps an empty submenu apart from a missing one.
        out << family->menu()->title() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return out;
}

// The leftmost column of an image that holds a dark (text) pixel; -1 when none does.
int firstDarkColumn(const QImage &image)
{
    // Columns form the outer loop, so the first hit is the leftmost one whatever its row. With
    // rows outside, a dark pixel further right in the top line would win.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return x;
    return -1;
}

// The mean gray level of an image (0 black .. 255 white).
int meanGray(const QImage &image)
{
    // The sum is 64 bits wide because 255 per pixel passes the range of an int at about 8.4
    // million pixels.
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    // An empty image has no pixels to divide by; the divisor of 1 makes its mean 0, which then
    // fails the brightness checks instead of crashing.
    return int(sum / qMax(1, image.width() * image.height()));
}

// Both the family title and the item text must match exactly; the result is null when the menu
// does not offer the package. The menu owns the action, so the pointer is good only until the menu
// is rebuilt.
QAction *itemOf(QMenu *menu, const QString &family, const QString &name)
{
    for (QAction *f : menu->actions())
        if (f->menu() && f->menu()->title() == family)
            for (QAction *item : f->menu()->actions())
                if (item->text() == name)
                    return item;
    return nullptr;
}

// Gives each test a cleaned program folder and a visible parent window. The dialogs are created
// with new and never deleted by the tests: they are children of that window and go with it. A test
// may thus have several dialogs alive at once, each with its own menu and signals.
class SingleWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessState();
        writeConfig();
        UpgradeTest::cleanProgramFolder();
        // searchMenuItems reports a missing package folder in a modal message box. Without this
        // folder, a test that writes no package would wait in that box.
        QDir().mkpath(PackageStore::upgradeFilesDir());
        CommonData::resetAllUpgradeStatus(0);
        parent = std::make_unique<QWidget>();
        // The dialogs and the notice take this rectangle as their geometry, so it sets the room
        // their cards are laid out in.
        parent->resize(1366, 768);
        parent->show();
    }
    void TearDown() override
    {
        // The window goes first and takes its dialogs along. Objects released with deleteLater
        // wait for an event loop that no longer runs here, so their deletion is forced next, while
        // the Lua state and the folder still exist.
        parent.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CLuaApi::getInstance()->stopLua();
        UpgradeTest::cleanProgramFolder();
        resetProcessState();
    }

    template <typename T = QWidget>
    T *in(QWidget *root, const char *name)
    {
        return child<T>(root, name);
    }

    // The file dialog, shown for key over the stand-in window.
    WidgetSingleUpgrade *fileDialog(const QString &key)
    {
        // Follows the steps a dialog needs before it is used: the menu is built from the packages
        // on disk, then the key picks the component and with it the labels and import rows. A
        // package written after this call appears only after another searchMenuItems.
        auto *d = new WidgetSingleUpgrade(parent.get());
        d->searchMenuItems();
        d->setSingleUpgradeFwOrXML(key);
        d->setGeometry(parent->rect());
        d->show();
        return d;
    }
    // Returns six entries in label order, "-" for a hidden label and an empty string for one that
    // is shown without text. The two differ: a component may show room for two files before any is
    // chosen.
    QStringList labels(WidgetSingleUpgrade *d)
    {
        QStringList out;
        for (const char *name : {"textSelectedUpgrade", "textSelectedUpgrade2", "textSelectedUpgrade3", "textSelectedUpgrade4",
                                 "textSelectedUpgrade5", "textSelectedUpgrade6"}) {
            // isHidden looks at the label's own flag. isVisible would also be false for labels of
            // a closed dialog and hide what the dialog had set.
            QLabel *l = in<QLabel>(d, name);
            out << (l->isHidden() ? QStringLiteral("-") : l->text());
        }
        return out;
    }
    // Counts the path lines the user can see. isVisible is right here, unlike in labels(): a line
    // inside a hidden container does not count, so the dialog must be showing.
    int shownRows(WidgetSingleUpgrade *d)
    {
        int n = 0;
        for (QLineEdit *line : d->findChildren<QLineEdit *>())
            n += line->isVisible() ? 1 : 0;
        return n;
    }
    // Both dialogs name their button alike, so this serves either one.
    QMenu *menuOf(QWidget *d) { return in<QPushButton>(d, "btnSelectMenu")->menu(); }
    // The messages shown over the stand-in window (without their wrapping), then closed.
    QStringList takeMessages()
    {
        QStringList out = shownMessages(parent.get());
        // Where a message wraps depends on the font, so the breaks are removed before a test
        // compares the text with a fixed string.
        for (QString &text : out)
            text.remove(QLatin1Char('\n'));
        // Closing them here lets the next call return only what was shown since.
        closeMessages(parent.get());
        return out;
    }

    std::unique_ptr<QWidget> parent;
};

// ---------------------------------------------------------------- notice
int lineHeight(QLabel *label)
{
    // A label gets its style sheet font when it is polished, which otherwise happens at its first
    // showing. Read earlier, the font could be the default one and the expected heights wrong.
    label->ensurePolished();
    return QFontMetrics(label->font()).lineSpacing();
}

// Walks one notice through its status values: 1 shows progress, 2 success, -1 failure, and 0 none
// of the panels. Expected heights are computed from the label fonts instead of being fixed, so the
// test does not depend on which font is installed.
TEST_F(SingleWidgets, TheNoticeShowsOnePanelSizedToItsTexts)
{
    auto *notice = new WidgetSingleUpgrading(parent.get());
    notice->setGeometry(parent->rect());
    notice->show();
    QWidget *progress = in(notice, "widgetProgress");
    QWidget *ok = in(notice, "widgetOk");
    QWidget *fail = in(notice, "widgetFail");
    QLabel *failTitle = in<QLabel>(notice, "labelVersionFail");
    QLabel *text = in<QLabel>(notice, "labetUpgradeText");
    QLabel *doing = in<QLabel>(notice, "labelDoing");
    // Gives progress, success and failure in that order. It reads each panel's own flag, so the
    // answer does not depend on the notice itself being visible.
    const auto shown = [&] { return QList<bool>{!progress->isHidden(), !ok->isHidden(), !fail->isHidden()}; };

    notice->setSingleUpgradeStatus(1, QString());
    EXPECT_EQ(shown(), QList<bool>({true, false, false}));
    // An assertion that stops the test, because the lines below dereference the movie.
    ASSERT_NE(doing->movie(), nullptr);
    EXPECT_EQ(doing->movie()->state(), QMovie::Running);

    // A failure without text: the title and the button only.
    notice->setSingleUpgradeStatus(-1, QString());
    EXPECT_EQ(shown(), QList<bool>({false, false, true}));
    EXPECT_EQ(doing->movie()->state(), QMovie::NotRunning);
    EXPECT_TRUE(text->isHidden());
    EXPECT_EQ(failTitle->width(), 352);
    EXPECT_EQ(failTitle->height(), lineHeight(failTitle) + 64);
    // The hidden text label adds nothing. With a line spacing of 20 the title is 20 + 64 = 84 high
    // and the panel 84 + 72 = 156.
    EXPECT_EQ(fail->height(), failTitle->height() + 40 + 32);

    // An error text wider than the line: as many lines as it needs.
    QString wide;
    // The comma expression polishes the label before its font is read, so these widths are
    // measured with the font the notice itself breaks lines with.
    const QFontMetrics metrics((text->ensurePolished(), text->font()));
    // Stops just past 528 pixels, one and a half lines of 352. That is too wide for one line and
    // fits in two, so exactly one break is expected. Having no spaces, the text can only be broken
    // inside the word.
    while (metrics.horizontalAdvance(wide) <= 352 * 3 / 2)
        wide += QStringLiteral("x");
    notice->setSingleUpgradeStatus(-1, wide);
    EXPECT_FALSE(text->isHidden());
    EXPECT_EQ(text->text().count(QLatin1Char('\n')), 1) << "broken where it must";
    // Taking the break out must give back the input: wrapping may lose no character and add none,
    // such as a hyphen.
    EXPECT_EQ(QString(text->text()).remove(QLatin1Char('\n')), wide);
    for (const QString &line : text->text().split(QLatin1Char('\n')))
        EXPECT_LE(metrics.horizontalAdvance(line), 352);
    // Two lines plus 40: with a line spacing of 20 the label is 80 high, and the panel below grows
    // by that amount.
    EXPECT_EQ(text->height(), lineHeight(text) * 2 + 40);
    EXPECT_EQ(fail->height(), failTitle->height() + text->height() + 40 + 32);
    // The text's own line break stays, and its second line gets its room.
    notice->setSingleUpgradeStatus(-1, QStringLiteral("32769 x\n解决方案: y"));
    EXPECT_EQ(text->text(), QStringLiteral("32769 x\n解决方案: y"));
    EXPECT_EQ(text->height(), lineHeight(text) * 2 + 40);

    // Upgrading again after a failure: the animation from its start.
    notice->setSingleUpgradeStatus(1, QString());
    EXPECT_EQ(shown(), QList<bool>({true, false, false}));
    EXPECT_EQ(doing->movie()->state(), QMovie::Running);
    EXPECT_EQ(doing->movie()->currentFrameNumber(), 0);

    notice->setSingleUpgradeStatus(2, QString());
    EXPECT_EQ(shown(), QList<bool>({false, true, false}));
    QLabel *okTitle = in<QLabel>(notice, "labelOkTitle");
    // The same 72 below the title as on the failure panel, measured from the title as it stands,
    // since only a lower bound is set for its height.
    EXPECT_EQ(ok->height(), okTitle->height() + 40 + 32);
    EXPECT_GE(okTitle->height(), lineHeight(okTitle) + 64);

    notice->setSingleUpgradeStatus(0, QString());
    EXPECT_EQ(shown(), QList<bool>({false, false, false}));

    // Either button closes it; it stays for the next run.
    notice->setSingleUpgradeStatus(-1, QStringLiteral("reason"));
    in<QPushButton>(notice, "btnFail")->click();
    EXPECT_TRUE(notice->isHidden());

    // Texts in English; the error line keeps what it was given.
    QTranslator english;
    ASSERT_TRUE(english.load(QCoreApplication::applicationDirPath() + QStringLiteral("/tr_en.qm")));
    QCoreApplication::installTranslator(&english);
    // Sent straight to the notice, so the new texts are in place at the next line without running
    // the event loop.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(notice, &change);
    EXPECT_EQ(in<QLabel>(notice, "labelRepairing")->text(), "Upgrading");
    EXPECT_EQ(failTitle->text(), "Upgrade failed! Contact your FAE");
    EXPECT_EQ(in<QPushButton>(notice, "btnOk")->text(), "OK");
    EXPECT_EQ(text->text(), "reason");
    // Later tests compare Chinese texts, so the translator must be out of the application when
    // this one ends.
    QCoreApplication::removeTranslator(&english);
}

// ---------------------------------------------------------------- file dialog: menu
TEST_F(SingleWidgets, TheMenuOffersThePackagesPresentThatSuitTheCabinet)
{
    package("3.5", "Halm_3.5.6.0", {});
    package("3.5", "HalmA_3.5.7.0", {});
    package("3.5", "Unlisted_3.5.8.0", {});
    package("4.5", "HalmA_4.5.1.0", {});
    package("4.5", "Halm_4.5.1.0", {});
    package("temporary", "b_import", {});
    package("temporary", "A_import", {});
    package("temporary", "HalmA_import", {});
    catalogue("[3.5]\nHalm_3.5.6.0=1\nHalmA_3.5.7.0=1\nAbsent_3.5.9.0=1\n[4.5]\nHalmA_4.5.1.0=1\nHalm_4.5.1.0=1\n[3.9]\nHalm_3.9.0.0=1\n");
    struct Case {
        QString cabinet;
        QStringList layout;
    } cases[] = {
        {"Tarn162", {"3.5: Halm_3.5.6.0", "3.9: ", "temporary: A_import, b_import"}},
        {"Tarn262", {"4.5: HalmA_4.5.1.0", "temporary: HalmA_import"}},
    };
    // Tarn162 gets the families 3.5 and 3.9 without the HalmA packages; Tarn262 gets 4.5 with
    // HalmA packages only. The same name rule splits the temporary family, where HalmA_import goes
    // to Tarn262 and the other two to Tarn162.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cabinet);
        facts(c.cabinet, QStringLiteral("Halm5"), QStringLiteral("3.1.0"));
        WidgetSingleUpgrade *d = fileDialog(QStringLiteral("ServoJ3"));
        EXPECT_EQ(layout(menuOf(d)), c.layout);
        auto *main = new WidgetSingleUpgradeMainControl(parent.get());
        main->searchMenuItems();
        // Both dialogs must offer the same packages; the main-control dialog is not even shown for
        // this.
        EXPECT_EQ(layout(menuOf(main)), c.layout);
        // Menu and submenus as wide as the button.
        EXPECT_EQ(menuOf(main)->width(), in(main, "btnSelectMenu")->width());
        // Polled rather than read once, because the layout of a dialog just shown settles while
        // events are handled.
        EXPECT_TRUE(waitFor([&] { return menuOf(d)->actions().first()->menu()->width() == in(d, "btnSelectMenu")->width(); }));
        // The items carry no icons: their texts keep the menu's left padding.
        for (QWidget *dialog : {static_cast<QWidget *>(d), static_cast<QWidget *>(main)}) {
            QMenu *sub = menuOf(dialog)->actions().first()->menu();
            // The submenu was never opened, so it has to be styled and sized by hand before it can
            // be painted into an image.
            sub->ensurePolished();
            sub->adjustSize();
            // A menu without any dark pixel gives -1 and fails here too, so the check cannot pass
            // on a blank picture.
            EXPECT_GE(firstDarkColumn(sub->grab().toImage()), 14) << dialog->metaObject()->className();
        }
    }
}

TEST_F(SingleWidgets, AMissingPackageFolderIsTold)
{
    catalogue("[3.5]\nHalm_3.5.6.0=1\n");
    facts("Tarn162", "Halm5", "3.1");
    WidgetSingleUpgrade *d = fileDialog(QStringLiteral("ServoJ3"));
    auto *main = new WidgetSingleUpgradeMainControl(parent.get());
    main->setGeometry(parent->rect());
    main->show();
    for (const auto &rebuild : std::vector<std::function<void()>>{[d] { d->searchMenuItems(); },
                                                                   [main] { main->searchMenuItems(); }}) {
        // A rebuild makes the folder again.
        UpgradeTest::cleanProgramFolder();
        QString told;
        // Stays 0 when no box appears, so the brightness check below fails in that case as well.
        int gray = 0;
        // The message box runs its own event loop inside rebuild(), which does not return until
        // the box is closed. The timer is therefore set beforehand; it fires within that loop,
        // reads the box and accepts it.
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told = box->windowTitle() + QLatin1Char('|') + box->text();
                gray = meanGray(box->grab().toImage());
                box->accept();
            }
        });
        rebuild();
        EXPECT_EQ(told, QStringLiteral("waring|固件文件夹被删除！"));
        // Not painted with the overlay's dimming.
        EXPECT_GT(gray, 160);
    }
    // Without the catalogue copy no group is left.
    EXPECT_TRUE(layout(menuOf(d)).isEmpty());
    EXPECT_TRUE(layout(menuOf(main)).isEmpty());
}

// ---------------------------------------------------------------- file dialog: choosing
TEST_F(SingleWidgets, AChosenPackageFillsTheLabelsAndUpgradeEmitsThem)
{
    package("3.5", "Halm_3.5.6.0", {"Halm_Servo_FOE_V2.bin", "Halm_Servo_FOE_V3.bin", "Halm_TerminalIO_XML.bin"});
    package("4.5", "HalmA_4.5.1.0", {"HalmV2_SCBA_FOE.bin", "HalmV2_SCBB_FOE.bin", "HalmV2_SCB_XML.bin"});
    catalogue("[3.5]\nHalm_3.5.6.0=1\n[4.5]\nHalmA_4.5.1.0=1\n");
    // The dialog emits absolute paths, so the expected ones are made absolute the same way.
    const QString files35 = QDir(PackageStore::packageDir("3.5", "Halm_3.5.6.0") + "/files").absolutePath();
    const QString files45 = QDir(PackageStore::packageDir("4.5", "HalmA_4.5.1.0") + "/files").absolutePath();
    // The labels list all six places, while the paths hold only the files found. For ServoJ3 with
    // servo version 3.1 the V3 file is expected and the V2 file beside it left out; SafeIO on
    // Tarn262 takes two files, the SCBA one first.
    struct Case {
        QString cabinet;
        QString key;
        QString family, package;
        QStringList labels;
        QStringList paths;
    } cases[] = {
        {"Tarn162", "ServoJ3", "3.5", "Halm_3.5.6.0", {"Halm_Servo_FOE_V3.bin", "-", "-", "-", "-", "-"},
         {files35 + "/Halm_Servo_FOE_V3.bin"}},
        {"Tarn162", "TerminalXML", "3.5", "Halm_3.5.6.0", {"Halm_TerminalIO_XML.bin", "-", "-", "-", "-", "-"},
         {files35 + "/Halm_TerminalIO_XML.bin"}},
        {"Tarn262", "SafeIO", "4.5", "HalmA_4.5.1.0", {"HalmV2_SCBA_FOE.bin", "HalmV2_SCBB_FOE.bin", "-", "-", "-", "-"},
         {files45 + "/HalmV2_SCBA_FOE.bin", files45 + "/HalmV2_SCBB_FOE.bin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        facts(c.cabinet, QStringLiteral("Halm5"), QStringLiteral("3.1"));
        WidgetSingleUpgrade *d = fileDialog(c.key);
        // A spy records only what is emitted after it is made, so it has to exist before the
        // click.
        QSignalSpy emitted(d, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML);
        QAction *item = itemOf(menuOf(d), c.family, c.package);
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(labels(d), c.labels);
        EXPECT_EQ(in<QPushButton>(d, "btnSelectMenu")->text(), c.package);
        in<QPushButton>(d, "btnSingleUpgrade")->click();
        ASSERT_EQ(emitted.size(), 1);
        EXPECT_EQ(emitted.at(0).at(0).toStringList(), c.paths);
        QStringList names;
        // The second signal argument carries the bare file names, in the order of the paths.
        for (const QString &p : c.paths)
            names << p.section(QLatin1Char('/'), -1);
        EXPECT_EQ(emitted.at(0).at(1).toStringList(), names);
        EXPECT_TRUE(d->isHidden());
        // Confirming also empties the choice, so the dialog does not come back with the old
        // package.
        EXPECT_TRUE(in<QPushButton>(d, "btnSelectMenu")->text().isEmpty());
    }

    // Select mode on Tarn262 shows two labels for the safety board's XML; the picker fills one.
    facts("Tarn262", "Halm5", "6.1");
    WidgetSingleUpgrade *d = fileDialog(QStringLiteral("SafeIOXML"));
    EXPECT_EQ(labels(d), QStringList({"", "", "-", "-", "-", "-"}));
    QSignalSpy emitted(d, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML);
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    EXPECT_TRUE(emitted.isEmpty()) << "nothing chosen";
    EXPECT_FALSE(d->isHidden());
    EXPECT_EQ(takeMessages(), QStringList{"请先选择升级包"});
    itemOf(menuOf(d), "4.5", "HalmA_4.5.1.0")->trigger();
    EXPECT_EQ(labels(d), QStringList({"HalmV2_SCB_XML.bin", "-", "-", "-", "-", "-"}));

    // A cabinet without a picker: nothing is chosen.
    facts("Tesk400", "Halm5", "6.1");
    d = fileDialog(QStringLiteral("ServoJ3"));
    package("temporary", "Any", {"Halm_Servo_FOE_V3.bin"});
    // The package was written after the dialog had built its menu, so the menu is built again to
    // offer it.
    d->searchMenuItems();
    itemOf(menuOf(d), "temporary", "Any")->trigger();
    EXPECT_EQ(labels(d), QStringList({"", "-", "-", "-", "-", "-"}));
    // Upgrade with nothing matched says what is missing and keeps the dialog.
    QSignalSpy nothing(d, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML);
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    EXPECT_TRUE(nothing.isEmpty());
    EXPECT_FALSE(d->isHidden());
    // A different message from the one for no choice at all: a package is chosen, so the text
    // names it and the component derived from the key, here J3 from ServoJ3.
    EXPECT_EQ(takeMessages(), QStringList{"升级包Any中没有适用于本控制器的J3伺服固件"});
    const std::pair<const char *, const char *> names[] = {
        {"ServoJALL", "所有关节伺服固件"}, {"ServoJALLXML", "所有关节伺服XML"}, {"ServoJ7XML", "J7伺服XML"},
        {"TarnBOXXML", "IO板XML"},          {"SafeIO", "安全IO板固件"},          {"FeedBack", "馈能板固件"},
        {"UniIOXML", "通用IO板XML"},        {"TerminalXML", "末端IO XML"}};
    // componentText is static and needs no dialog. The component names are UTF-8 literals and must
    // be decoded as such; the keys are plain ASCII.
    for (const auto &n : names)
        EXPECT_EQ(WidgetSingleUpgrade::componentText(QString::fromLatin1(n.first)), QString::fromUtf8(n.second)) << n.first;
}

TEST_F(SingleWidgets, TheScriptNamesTheFilesAndTheImportRows)
{
    package("temporary", "Pkg", {"a_FOE.bin", "b_FOE.bin", "c_FOE.bin"});
    facts("Tarn162", "Halm5", "3.1");
    // The function answers only if the package name, the key and the number of files arrive as
    // expected. Filled labels thus also prove that the dialog passed the arguments in this order.
    writeScript("function getSingleUpdrageFiles(package, files, key, ini)\n"
                "  if key ~= 'ServoJ3' or package ~= 'Pkg' or #files ~= 3 then return nil end\n"
                "  return 'h', 'g', 'f', 'e', 'd', 'c_FOE.bin', '', 'a_FOE.bin'\n"
                "end\n"
                "function getSingleUpdrageImportCount(key) if key == 'ServoJ3' then return 9 end return 0 end\n");
    // The interpreter is started after the script is written, so that it finds these functions;
    // TearDown stops it again.
    CLuaApi::getInstance()->startLua();
    WidgetSingleUpgrade *d = fileDialog(QStringLiteral("ServoJ3"));
    itemOf(menuOf(d), "temporary", "Pkg")->trigger();
    // The script's last result first; six labels at most; an empty name leaves a gap.
    EXPECT_EQ(labels(d), QStringList({"a_FOE.bin", "-", "c_FOE.bin", "d", "e", "f"}));
    QSignalSpy emitted(d, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML);
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    ASSERT_EQ(emitted.size(), 1);
    // The gap is skipped, leaving five names. d, e and f are not in the package folder, so names
    // from the script are emitted without being matched against it.
    EXPECT_EQ(emitted.at(0).at(1).toStringList(), QStringList({"a_FOE.bin", "c_FOE.bin", "d", "e", "f"}));

    // Import mode: the script's nine rows are six.
    d = fileDialog(QStringLiteral("ServoJ3"));
    in<QRadioButton>(d, "btnRadioImport")->click();
    EXPECT_EQ(shownRows(d), 6);
    EXPECT_FALSE(in(d, "btnSelectMenu")->isEnabled());
    // An answer below 1 is no answer: one row.
    d->setSingleUpgradeFwOrXML(QStringLiteral("UniIO"));
    in<QRadioButton>(d, "btnRadioImport")->click();
    EXPECT_EQ(shownRows(d), 1);
}

TEST_F(SingleWidgets, ImportRowsTakeTheChosenFiles)
{
    facts("Tarn262", "Halm5", "6.1");
    WidgetSingleUpgrade *d = fileDialog(QStringLiteral("SafeIO"));
    QWidget *card = in(d, "widget");
    // Height in select mode, taken before the switch, as the measure for the card growing with two
    // rows.
    const int selectHeight = card->height();
    in<QRadioButton>(d, "btnRadioImport")->click();
    EXPECT_EQ(shownRows(d), 2);
    EXPECT_GT(card->height(), selectHeight);
    // Every row keeps its full height.
    EXPECT_GE(card->height(), card->layout()->minimumSize().height());
    QLineEdit *first = in<QLineEdit>(d, "lineImportedFile");
    QLineEdit *second = in<QLineEdit>(d, "lineImportedFile2");
    // Sets the answer of the next file chooser, so no modal dialog opens. The path is taken as
    // text; no such file has to exist.
    WidgetSingleUpgrade::setNextFile(QStringLiteral("/home/x/HalmV2_SCBA_FOE.bin"));
    in<QPushButton>(d, "btnImportFile")->click();
    WidgetSingleUpgrade::setNextFile(QStringLiteral("/home/x/HalmV2_SCBB_FOE.bin"));
    in<QPushButton>(d, "btnImportFile2")->click();
    // A cancelled chooser keeps the earlier path.
    WidgetSingleUpgrade::setNextFile(QString());
    in<QPushButton>(d, "btnImportFile2")->click();
    EXPECT_EQ(first->text(), "/home/x/HalmV2_SCBA_FOE.bin");
    EXPECT_EQ(second->text(), "/home/x/HalmV2_SCBB_FOE.bin");
    QSignalSpy emitted(d, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML);
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    ASSERT_EQ(emitted.size(), 1);
    EXPECT_EQ(emitted.at(0).at(0).toStringList(), QStringList({"/home/x/HalmV2_SCBA_FOE.bin", "/home/x/HalmV2_SCBB_FOE.bin"}));
    EXPECT_EQ(emitted.at(0).at(1).toStringList(), QStringList({"HalmV2_SCBA_FOE.bin", "HalmV2_SCBB_FOE.bin"}));
    EXPECT_TRUE(first->text().isEmpty());

    // A second row hidden by the key is cleared and never emitted; the next showing starts in
    // select mode.
    d = fileDialog(QStringLiteral("SafeIO"));
    EXPECT_TRUE(in<QRadioButton>(d, "btnRadioSelect")->isChecked());
    in<QRadioButton>(d, "btnRadioImport")->click();
    WidgetSingleUpgrade::setNextFile(QStringLiteral("/home/x/b_FOE.bin"));
    in<QPushButton>(d, "btnImportFile2")->click();
    // The key changes from a component with two rows to one with a single row while the second row
    // holds a path.
    d->setSingleUpgradeFwOrXML(QStringLiteral("SafeIOXML"));
    in<QRadioButton>(d, "btnRadioImport")->click();
    EXPECT_EQ(shownRows(d), 1);
    EXPECT_TRUE(in<QLineEdit>(d, "lineImportedFile2")->text().isEmpty());
    QSignalSpy none(d, &WidgetSingleUpgrade::signal_upgradeSingleFwOrXML);
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    // The first row is empty, so the only path that could have been emitted is the one from the
    // row now hidden.
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(d->isHidden());
    EXPECT_EQ(takeMessages(), QStringList{"请点击“浏览”选择要升级的固件文件"});
    // Cancelling clears and hides.
    WidgetSingleUpgrade::setNextFile(QStringLiteral("/home/x/a_XML.bin"));
    in<QPushButton>(d, "btnImportFile")->click();
    in<QPushButton>(d, "btnClose")->click();
    EXPECT_TRUE(d->isHidden());
    EXPECT_TRUE(in<QLineEdit>(d, "lineImportedFile")->text().isEmpty());
    // This spy was made before the refused confirmation, so it covers that click and the
    // cancelling together.
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(SingleWidgets, TheFileChooserIsNotDimmedByTheOverlay)
{
    facts("Tarn162", "Halm5", "3.1");
    WidgetSingleUpgrade *d = fileDialog(QStringLiteral("ServoJ3"));
    in<QRadioButton>(d, "btnRadioImport")->click();
    bool seen = false;
    int gray = 0;
    // No answer is set in advance here, so the browse button opens a real modal chooser and
    // click() returns only once that is closed. The timer runs inside the chooser's event loop and
    // keeps trying until the chooser is the active window.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        // Stopped first, so that painting and closing happen once.
        poll.stop();
        seen = true;
        // A chooser made a child of the overlay takes its style sheet and is painted black.
        gray = meanGray(chooser->grab().toImage());
        chooser->reject();
    });
    poll.start(20);
    in<QPushButton>(d, "btnImportFile")->click();
    // Without a chooser the brightness was never measured, and the checks below would say nothing.
    ASSERT_TRUE(seen);
    EXPECT_GT(gray, 160);
    EXPECT_TRUE(in<QLineEdit>(d, "lineImportedFile")->text().isEmpty()) << "cancelled";
}

// ---------------------------------------------------------------- main-control dialog
TEST_F(SingleWidgets, TheMainControlDialogEmitsTheChosenFolder)
{
    package("4.5", "HalmA_4.5.1.0", {}, {"readme", "Halm_x86_64_update_4.5.2.0", "Halm_x86_64_update_4.5.1.0-r3"});
    package("4.5", "HalmA_4.5.6.0", {}, {"control"});
    // A plain file with a matching sort of name, in a package whose only extra folder does not
    // match: only folders may count as a main-control version.
    DeskTest::writeFile(PackageStore::packageDir("4.5", "HalmA_4.5.6.0") + "/Halm_update_file", "not a folder");
    catalogue("[4.5]\nHalmA_4.5.1.0=1\nHalmA_4.5.6.0=1\n");
    facts("Tarn262", "Halm5", "6.1");
    auto *d = new WidgetSingleUpgradeMainControl(parent.get());
    d->setGeometry(parent->rect());
    d->show();
    d->searchMenuItems();
    // This spy lives through the whole test, so its size is a running total: 1 after the menu
    // choice, 2 after the import, and unchanged wherever a click must confirm nothing.
    QSignalSpy emitted(d, &WidgetSingleUpgradeMainControl::signalUpgradeSingleMainControl);
    QLabel *version = in<QLabel>(d, "textSelectedUpgrade");

    // Nothing chosen, or a package without a main-control folder: said, and nothing confirmed.
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    EXPECT_EQ(takeMessages(), QStringList{"请先选择升级包"});
    itemOf(menuOf(d), "4.5", "HalmA_4.5.6.0")->trigger();
    EXPECT_TRUE(version->text().isEmpty());
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    EXPECT_TRUE(emitted.isEmpty());
    EXPECT_FALSE(d->isHidden());
    EXPECT_EQ(takeMessages(), QStringList{"升级包HalmA_4.5.6.0中没有主控版本"});

    // The first matching folder in name order, ignoring case.
    itemOf(menuOf(d), "4.5", "HalmA_4.5.1.0")->trigger();
    EXPECT_EQ(version->text(), "4.5.1.0-r3");
    EXPECT_EQ(in<QPushButton>(d, "btnSelectMenu")->text(), "HalmA_4.5.1.0");
    // A radio button, even the checked one, empties the choice.
    in<QRadioButton>(d, "btnRadioSelect")->click();
    EXPECT_TRUE(version->text().isEmpty());
    itemOf(menuOf(d), "4.5", "HalmA_4.5.1.0")->trigger();
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    ASSERT_EQ(emitted.size(), 1);
    // The signal carries the absolute path of the folder, not the version shown in the label.
    EXPECT_EQ(emitted.at(0).at(0).toString(),
              QDir(PackageStore::packageDir("4.5", "HalmA_4.5.1.0")).absolutePath() + "/Halm_x86_64_update_4.5.1.0-r3");
    EXPECT_TRUE(d->isHidden());

    // Import mode: the browsed folder as shown; the path survives a radio click.
    d->show();
    in<QRadioButton>(d, "btnRadioImport")->click();
    EXPECT_FALSE(in(d, "btnSelectMenu")->isEnabled());
    FolderChoice::setNext(QStringLiteral("/home/pkg/Halm_update_3.5.6.0"));
    in<QPushButton>(d, "btnImportDir")->click();
    // Clicking the button that is already checked empties a menu choice, as shown above, but must
    // leave a browsed path alone.
    in<QRadioButton>(d, "btnRadioImport")->click();
    EXPECT_EQ(in<QLineEdit>(d, "lineImportedFile")->text(), "/home/pkg/Halm_update_3.5.6.0");
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    ASSERT_EQ(emitted.size(), 2);
    EXPECT_EQ(emitted.at(1).at(0).toString(), "/home/pkg/Halm_update_3.5.6.0");
    // Closed in import mode: shown again with import checked and the menu enabled.
    d->show();
    EXPECT_TRUE(in<QRadioButton>(d, "btnRadioImport")->isChecked());
    EXPECT_TRUE(in(d, "btnSelectMenu")->isEnabled());
    // The path went with the earlier confirmation, so this click finds nothing to emit.
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    EXPECT_EQ(emitted.size(), 2) << "nothing browsed";
    EXPECT_FALSE(d->isHidden());
    EXPECT_EQ(takeMessages(), QStringList{"请点击“浏览”选择要升级的主控文件夹"});

    // A language change empties the choice: menu mode then confirms nothing.
    in<QRadioButton>(d, "btnRadioSelect")->click();
    itemOf(menuOf(d), "4.5", "HalmA_4.5.1.0")->trigger();
    // No translator is installed, so the texts stay Chinese; the event alone is enough to empty
    // the choice.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(d, &change);
    EXPECT_TRUE(version->text().isEmpty());
    EXPECT_TRUE(in<QPushButton>(d, "btnSelectMenu")->text().isEmpty());
    in<QPushButton>(d, "btnSingleUpgrade")->click();
    EXPECT_EQ(emitted.size(), 2);
    EXPECT_EQ(takeMessages(), QStringList{"请先选择升级包"});
    in<QPushButton>(d, "btnClose")->click();
    EXPECT_TRUE(d->isHidden());
}

} // namespace
