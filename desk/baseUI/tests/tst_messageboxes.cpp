/*
 * Tests the three kinds of message box: MessageWidget, DlgMsgBox and FormMsgBox. Most tests create
 * a box on a white Page, set its texts, show it and then measure the child widgets found by their
 * form names. Texts and sizes are read after show(), which is when they are expected to be final.
 * The wrapping tests compare the label's lines with the original text, which
 * Overlay::unwrappedText must give back. The remaining tests follow a click on a button through
 * signal, closing and deletion.
 */
#include "DlgMsgBox.h"
#include "FormMsgBox.h"
#include "MessageWidget.h"
#include "Overlay.h"
#include "TestTranslator.h"
#include "WidgetTestMain.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace {

// The page an overlay covers: white, so the dimming shows as grey.
struct Page
{
    QWidget widget;
    explicit Page(QSize size = QSize(1024, 768))
    {
        // The page is shown before a box is put on it, since a child counts as visible only when
        // its parents are.
        paintWhite(&widget);
        widget.resize(size);
        widget.show();
    }
};

// Finds a widget of the form by its object name, at any depth. With asserts enabled a renamed
// widget stops here instead of failing later as a null pointer.
template <typename T>
T *child(QWidget *box, const char *name)
{
    T *w = box->findChild<T *>(name);
    Q_ASSERT(w);
    return w;
}

// Width of the text on a single line in the widget's current font. A font from a style sheet
// counts only once the widget has been polished.
int textWidth(QWidget *w, const QString &text)
{
    return QFontMetrics(w->font()).horizontalAdvance(text);
}

QString longPathWithoutBlanks()
{
    // Starts with 26 characters and grows by 24 at a time until it has at least 160, which ends at
    // 170.
    QString path = "C:/PraxaDesk/upgradeFiles/";
    while (path.size() < 160)
        path += "V3.2.1.4/files/servoCSV/";
    return path;
}

} // namespace

class TestMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void messageColourFollowsType_data();
    void messageColourFollowsType();
    void messageCardFitsText_data();
    void messageCardFitsText();
    void messageWrapsAtBlanks();
    void messagePathLineStaysWhole();
    void messageLeavesNoWordAlone();
    void wrappedTextIsToldWhole();
    void messageCoversAndDimsParent();
    void messageClosesAndDeletesOnConfirm();
    void messageLanguageChangeRestoresFormTexts();

    void dlgTitleLooks_data();
    void dlgTitleLooks();
    void dlgTitleWiderThanTheCard_data();
    void dlgTitleWiderThanTheCard();
    void dlgHeightAndButtons();
    void dlgAnswersBySignalThenCloses_data();
    void dlgAnswersBySignalThenCloses();

    void formMsgBoxSizesAndReturnsButton();
    void boxesWithoutParentStandAlone();
};

void TestMessageBoxes::cleanup()
{
    // Boxes delete themselves later; do not let one leak into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMessageBoxes::messageColourFollowsType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QColor>("color");
    QTest::newRow("warn") << "warn" << QColor(255, 0, 0);
    // The type is compared with its case, and whatever is not exactly "warn" gets the ordinary
    // blue.
    QTest::newRow("Warn is not warn") << "Warn" << QColor(0, 0, 255);
    QTest::newRow("ok") << "ok" << QColor(0, 0, 255);
    QTest::newRow("success") << "success" << QColor(0, 0, 255);
    QTest::newRow("empty") << "" << QColor(0, 0, 255);
}

void TestMessageBoxes::messageColourFollowsType()
{
    QFETCH(QString, type);
    QFETCH(QColor, color);
    Page page;
    auto *box = new MessageWidget(&page.widget);
    // The tags must appear literally: a message is data and may contain characters that look like
    // markup.
    box->setMessage(type, "<b>not bold</b>");
    box->show();
    auto *label = child<QLabel>(box, "labelMessage");
    QCOMPARE(label->palette().color(QPalette::WindowText), color);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(child<QPushButton>(box, "btnConfirm")->isVisible());
}

void TestMessageBoxes::messageCardFitsText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << "Upgrade finished" << "Upgrade finished" << 1;
    QTest::newRow("trailing line ends") << "Upgrade finished\r\n\n" << "Upgrade finished" << 1;
    // An empty message still counts as one line, because splitting an empty string yields one
    // empty element.
    QTest::newRow("empty") << "" << "" << 1;
    // The -1 selects the other branch of the test: the exact lines depend on the font, so only
    // their properties are checked and the shown column is unused.
    QTest::newRow("long path without blanks") << longPathWithoutBlanks() << QString() << -1;
    QTest::newRow("line break kept") << QStringLiteral("IP地址不合法，\n请输入正确的IP!") << QStringLiteral("IP地址不合法，\n请输入正确的IP!")
                                     << 2;
}

// English wraps between words, never inside one.
void TestMessageBoxes::messageWrapsAtBlanks()
{
    Page page;
    auto *box = new MessageWidget(&page.widget);
    const QString message = QStringLiteral("Connecting to the controller service failed: the controller is disconnected, "
                                           "please disconnect and connect again");
    box->setMessage("warn", message);
    box->show();
    auto *label = child<QLabel>(box, "labelMessage");
    const QStringList shown = label->text().split('\n');
    QVERIFY(shown.size() > 1);
    const QStringList words = message.split(' ');
    QStringList shownWords;
    for (const QString &line : shown) {
        // 352 is the label's room in a card of normal width: 464 less 112 for the margins.
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(line) <= 352, qPrintable(line));
        shownWords += line.split(' ');
    }
    // Splitting the lines at blanks has to give the original words in their order, so no word was
    // broken, lost or repeated.
    QCOMPARE(shownWords, words);
}

// A path on a line of its own is not broken at its slashes: the card grows for it as far as
// the page leaves room; the other lines still wrap at the card's width. A path that fits leaves
// the card as it is.
void TestMessageBoxes::messagePathLineStaysWhole()
{
    const QString path = QStringLiteral("/tmp/praxa-主窗口-2Y8nHb/upgradeFiles/5.2/Halm5.2.0.0/servoCSV/Halm/Arm_5.2.0/J4.csv");
    const QString sentence = QStringLiteral("In the servo parameter file of J4 a value is out of its limits; no servo parameter was written:");
    // The page width caps the card at 1200 and 944 pixels, so the path has to stay whole on the
    // narrower page as well.
    for (const QSize &size : {QSize(1280, 768), QSize(1024, 768)}) {
        Page page(size);
        auto *box = new MessageWidget(&page.widget);
        box->setMessage("warn", sentence + QLatin1Char('\n') + path);
        box->show();
        auto *label = child<QLabel>(box, "labelMessage");
        auto *card = child<QWidget>(box, "widget");
        const QStringList shown = label->text().split('\n');
        QVERIFY2(shown.contains(path), qPrintable(label->text()));
        // The card must have grown beyond its normal 464 pixels while leaving 40 pixels of the
        // page free on each side.
        QVERIFY(card->width() > 464);
        QVERIFY(card->width() <= size.width() - 80);
        QCOMPARE(label->width(), card->width() - 112);
        // The sentence may use the width gained for the path, but no line may run past the label.
        for (const QString &line : shown)
            QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(line) <= label->width(), qPrintable(line));
        QCOMPARE(Overlay::unwrappedText(label), sentence + QLatin1Char('\n') + path);
        // A card that has grown must be centred anew, otherwise it would extend to one side only.
        QCOMPARE(card->geometry().center(), box->rect().center());

        // The question boxes (a file that exists already) alike.
        auto *question = new DlgMsgBox(&page.widget);
        question->setTitle(QStringLiteral("备份文件已存在"), DlgMsgBox::warn);
        // The path is followed by a paragraph of its own, so a line that must stay whole and text
        // that may wrap share one label.
        question->setText(path + QStringLiteral("\n已存在。替换：新的备份完成后覆盖它；保留：不写入任何文件。"), true);
        question->setOk(QStringLiteral("替换"), true);
        question->setCancel(QStringLiteral("保留"), true);
        question->show();
        auto *info = child<QLabel>(question, "labelInfo");
        auto *questionCard = child<QWidget>(question, "widget");
        QVERIFY2(info->text().split('\n').contains(path), qPrintable(info->text()));
        QVERIFY(questionCard->width() > 464);
        QVERIFY(questionCard->width() <= size.width() - 80);
        QCOMPARE(info->width(), questionCard->width() - 112);
        QCOMPARE(questionCard->geometry().center(), question->rect().center());
    }
    Page page;
    auto *box = new MessageWidget(&page.widget);
    // Every line fits the normal width here, so neither the card nor the text may change.
    box->setMessage("warn", QStringLiteral("No file:\n/tmp/a/b.csv"));
    box->show();
    QCOMPARE(child<QWidget>(box, "widget")->width(), 464);
    QCOMPARE(child<QLabel>(box, "labelMessage")->text(), QStringLiteral("No file:\n/tmp/a/b.csv"));
}

// No line of a box holds one word alone (English) or one or two CJK characters (the 操作 of
// 此操作) where the line above can give some: the lines are shortened, not added to. A line that
// is a whole paragraph of the text stays as it is.
void TestMessageBoxes::messageLeavesNoWordAlone()
{
    Page page;
    auto *box = new MessageWidget(&page.widget);
    // Shown only to obtain the label's final font and width, from which the sample texts below are
    // built.
    box->setMessage("warn", QStringLiteral("x"));
    box->show();
    const QFont font = child<QLabel>(box, "labelMessage")->font();
    const QFontMetricsF metrics(font);
    const int width = child<QLabel>(box, "labelMessage")->width();
    // How many full-width characters fit on a line, rounded down: with characters 20 pixels wide,
    // 352 pixels hold 17.
    const int perLine = int(width / metrics.horizontalAdvance(QChar(0x8BF7)));
    QVERIFY(perLine > 4);
    // Words that fill a line, then last: alone on the next line in a plain layout.
    const auto lineThen = [&](const QString &last) {
        QString text = QStringLiteral("The");
        // Stops as soon as one more short word would overflow. The longer last word then has no
        // room either and drops to the next line.
        while (metrics.horizontalAdvance(text + QStringLiteral(" new")) <= width)
            text += QStringLiteral(" new");
        return text + QLatin1Char(' ') + last;
    };
    // Exactly one full line, so the one or two characters appended below land on a line of their
    // own unless the first line gives some away.
    const QString filled(perLine, QChar(0x8BF7));
    const QString texts[] = {
        lineThen(QStringLiteral("restart.")),
        QStringLiteral("The new environment applies after a restart.\nRestart now?"),
        QStringLiteral("Read failed: the control service stopped answering!"),
        QStringLiteral("Write failed: the control service stopped answering!"),
        filled + QStringLiteral("作"),
        filled + QStringLiteral("作。"),
        filled + QStringLiteral("操作"),
        filled + filled + QStringLiteral("作"),
        QStringLiteral("控制器正在进行升级，请等待其结束后再进行此操作"),
    };
    // Counts the lines that a plain greedy layout needs for a paragraph. This is the number the
    // boxes must keep to: moving words down may not cost an additional line.
    const auto plainLines = [](const QString &paragraph, const QFont &f, int w) {
        QTextLayout layout(paragraph, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++n)
            line.setLineWidth(w);
        layout.endLayout();
        return n;
    };
    // Tells whether a line looks abandoned. Punctuation does not count for Chinese, so two
    // characters and a full stop are still two and count as alone; other text is alone when it has
    // no blank.
    const auto alone = [](const QString &line) {
        const QString t = line.trimmed();
        const int letters = int(std::count_if(t.begin(), t.end(), [](QChar c) { return c.isLetterOrNumber(); }));
        const bool cjk = std::any_of(t.begin(), t.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
        return cjk ? letters < 3 : !t.contains(QLatin1Char(' '));
    };
    for (const QString &text : texts) {
        auto *dialog = new DlgMsgBox(&page.widget);
        dialog->setTitle(QStringLiteral("Note"), DlgMsgBox::warn);
        dialog->setText(text, true);
        dialog->setOk(QStringLiteral("OK"), true);
        dialog->show();
        // This box is used again for each text while the dialog is new every time, so a repeated
        // setMessage() and show() is covered too.
        box->setMessage("warn", text);
        box->show();
        for (QLabel *label : {child<QLabel>(box, "labelMessage"), child<QLabel>(dialog, "labelInfo")}) {
            const QStringList paragraphs = text.split(QLatin1Char('\n'));
            const QStringList shown = label->text().split(QLatin1Char('\n'));
            int plain = 0;
            for (const QString &paragraph : paragraphs)
                plain += plainLines(paragraph, label->font(), label->width());
            // Paragraphs are laid out one by one because their line breaks are fixed; the sum must
            // equal the number of lines shown.
            QCOMPARE(shown.size(), plain);
            for (const QString &line : shown) {
                // A line that equals a whole paragraph is exempt, as there is no line above it in
                // its paragraph that could give a word.
                QVERIFY2(paragraphs.contains(line) || !alone(line), qPrintable(label->text()));
                QVERIFY2(QFontMetricsF(label->font()).horizontalAdvance(line) <= label->width(), qPrintable(line));
            }
            QCOMPARE(Overlay::unwrappedText(label), text);
        }
        dialog->close();
    }
}

// The boxes' wrapped texts are read back whole: a break inside a path or after a word cannot be
// told from the lines shown (the log of boxes read "boxes. 5x8QLC" for a path broken after its
// dot). A box shown again wraps the same text, and a label given another text tells that one.
void TestMessageBoxes::wrappedTextIsToldWhole()
{
    const QString texts[] = {
        QStringLiteral("Unpacking failed. Please unpack this archive by hand: "
                       "/var/tmp/praxa-run-boxes.5x8QLC/broken/desk/tool/releasetmp/startServer.zip"),
        longPathWithoutBlanks(),
        QStringLiteral("Connecting to the controller service failed: the controller is disconnected, "
                       "please disconnect and connect again"),
    };
    for (const QString &text : texts) {
        Page page;
        auto *message = new MessageWidget(&page.widget);
        message->setMessage("warn", text);
        message->show();
        auto *messageLabel = child<QLabel>(message, "labelMessage");
        // Makes sure that the text really was wrapped; otherwise the comparison after it would
        // prove nothing.
        QVERIFY2(messageLabel->text().contains('\n'), qPrintable(text));
        QCOMPARE(Overlay::unwrappedText(messageLabel), text);
        // Showing again must start from the original text. Wrapping the wrapped text would turn
        // inserted breaks into part of the message.
        message->show();
        QCOMPARE(Overlay::unwrappedText(messageLabel), text);

        auto *dialog = new DlgMsgBox(&page.widget);
        dialog->setTitle("Unpacking failed", DlgMsgBox::warn);
        dialog->setText(text, true);
        dialog->show();
        auto *dialogLabel = child<QLabel>(dialog, "labelInfo");
        QVERIFY2(dialogLabel->text().contains('\n'), qPrintable(text));
        QCOMPARE(Overlay::unwrappedText(dialogLabel), text);
        // Bypasses the box, so the original remembered for the label no longer belongs to what it
        // shows and must not be returned.
        dialogLabel->setText("Done");
        QCOMPARE(Overlay::unwrappedText(dialogLabel), QString("Done"));
    }
}

void TestMessageBoxes::messageCardFitsText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(int, lines);
    Page page;
    auto *box = new MessageWidget(&page.widget);
    box->setMessage("ok", message);
    box->show();
    auto *label = child<QLabel>(box, "labelMessage");
    auto *card = child<QWidget>(box, "widget");
    auto *button = child<QPushButton>(box, "btnConfirm");
    const QFontMetrics fm(label->font());
    const QStringList shownLines = label->text().split('\n');

    // Rows with a known line count keep the card at its normal width; the long path in the other
    // branch needs the widest card.
    if (lines > 0) {
        QCOMPARE(label->width(), 352);
        QCOMPARE(card->width(), 464);
        QCOMPARE(label->text(), shown);
        QCOMPARE(shownLines.size(), lines);
        if (lines == 1) {
            // The label is 64 pixels higher than its text. With one line the card stays at its
            // minimum height of 184.
            QCOMPARE(label->height(), fm.height() + 64);
            QCOMPARE(card->height(), 184);
        }
    } else {
        // A path longer than the widest card the page leaves room for: that card, the path
        // broken into lines of at most its width, nothing lost.
        QCOMPARE(card->width(), 1024 - 2 * 40);
        QCOMPARE(label->width(), card->width() - 112);
        QVERIFY(shownLines.size() >= 2);
        // Joined without a separator, the pieces must give the message exactly, so breaks were
        // only inserted and no character was replaced.
        QCOMPARE(shownLines.join(QString()), message);
        for (const QString &line : shownLines)
            QVERIFY2(fm.horizontalAdvance(line) <= label->width(), qPrintable(line));
        QVERIFY(label->height() >= shownLines.size() * fm.height() + 64);
        // The card grows with the label only once label, button and 32 pixels of spacing exceed
        // the minimum of 184.
        QCOMPARE(card->height(), qMax(184, label->height() + button->height() + 32));
    }
    // Waits because the layout may place the button only after the event loop has run.
    QTRY_VERIFY(card->rect().contains(button->geometry()));
}

void TestMessageBoxes::messageCoversAndDimsParent()
{
    Page page(QSize(800, 600));
    auto *box = new MessageWidget(&page.widget);
    // The box covers its parent as soon as it is constructed, before any show().
    QCOMPARE(box->geometry(), QRect(0, 0, 800, 600));
    QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
    // The box is a child inside the page and not a window of its own, which is why grabbing the
    // page below also captures it.
    QVERIFY(!box->isWindow());

    page.widget.resize(1280, 960); // resized after construction: show follows
    box->setMessage("warn", "Connection lost");
    box->show();
    QCOMPARE(box->geometry(), QRect(0, 0, 1280, 960));
    QVERIFY(QTest::qWaitForWindowExposed(&page.widget));

    const QImage image = page.widget.grab().toImage();
    auto *card = child<QWidget>(box, "widget");
    QCOMPARE(card->geometry().center(), box->rect().center());
    // Two opposite corners and a point three pixels above the card, so the dimming has to reach
    // the page's edges as well as the card. White under black at alpha 100 leaves 255 - 100 = 155.
    for (QPoint p : {QPoint(2, 2), QPoint(1277, 957), QPoint(640, card->geometry().top() - 3)})
        QCOMPARE(image.pixelColor(p), QColor(155, 155, 155));
    // The card itself is painted opaque over the dimming and keeps its own colour.
    QCOMPARE(image.pixelColor(card->geometry().topLeft() + QPoint(30, 10)), QColor(250, 253, 255));
}

void TestMessageBoxes::messageClosesAndDeletesOnConfirm()
{
    Page page;
    // The guarded pointer turns null when the box is deleted, so the test can observe a deletion
    // it does not perform itself.
    QPointer<MessageWidget> box = new MessageWidget(&page.widget);
    box->setMessage("ok", "Done");
    box->setBtnText("Close");
    box->show();
    auto *button = child<QPushButton>(box, "btnConfirm");
    QCOMPARE(button->text(), QString("Close"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Closing hides the box within the click, while the deletion follows later from the event
    // loop; hence one direct check and one that waits.
    QVERIFY(!box->isVisible());
    QTRY_VERIFY(box.isNull());
}

void TestMessageBoxes::messageLanguageChangeRestoresFormTexts()
{
    Page page;
    auto *box = new MessageWidget(&page.widget);
    box->setMessage("ok", "Backup finished");
    box->setBtnText("Close");
    box->show();
    QEvent change(QEvent::LanguageChange);
    QVERIFY(QCoreApplication::sendEvent(box, &change));
    // A language change puts the form's own texts back, so a message and a button text set earlier
    // are gone. Code that keeps a box open across a language change has to set them again.
    QCOMPARE(child<QLabel>(box, "labelMessage")->text(), QString("测试字体样式"));
    QCOMPARE(child<QPushButton>(box, "btnConfirm")->text(), QString("确认"));
    QCOMPARE(box->windowTitle(), QString("Form"));

    TableTranslator translator;
    translator.add("MessageWidget", "确认", "Confirm");
    QCoreApplication::installTranslator(&translator);
    QTRY_COMPARE(child<QPushButton>(box, "btnConfirm")->text(), QString("Confirm"));
    QCoreApplication::removeTranslator(&translator);
}

void TestMessageBoxes::dlgTitleLooks_data()
{
    // The type travels as an int and is cast back in the test, which spares registering the enum
    // with the meta type system.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("color");
    QTest::newRow("ok") << int(DlgMsgBox::ok) << "ok" << QColor("#0047BB");
    QTest::newRow("error") << int(DlgMsgBox::error) << "error" << QColor("#CE4949");
    QTest::newRow("warn") << int(DlgMsgBox::warn) << "warn" << QColor("#EEC01C");
    QTest::newRow("none") << int(DlgMsgBox::none) << "none" << QColor("#2D3440");
}

void TestMessageBoxes::dlgTitleLooks()
{
    QFETCH(int, type);
    QFETCH(QString, state);
    QFETCH(QColor, color);
    Page page;
    auto *box = new DlgMsgBox(&page.widget);
    box->setTitle("Screen too small", DlgMsgBox::Type(type));
    box->show();
    auto *iconTitle = child<QLabel>(box, "labelTitle");
    auto *plainTitle = child<QLabel>(box, "labelTitleNo");
    // The state is set on the icon title even for the type none, where that label is hidden.
    QCOMPARE(iconTitle->property("state").toString(), state);
    // The form has two title labels and exactly one may be visible: the plain one for none, the
    // one with the icon for the other types.
    QLabel *shown = type == DlgMsgBox::none ? plainTitle : iconTitle;
    QLabel *hidden = type == DlgMsgBox::none ? iconTitle : plainTitle;
    QVERIFY(shown->isVisible());
    QVERIFY(!hidden->isVisible());
    QCOMPARE(shown->text(), QString("Screen too small"));
    QCOMPARE(shown->height(), 96);
    QCOMPARE(shown->palette().color(QPalette::WindowText), color);
    // a title alone, without text or buttons, is just the title's height
    QCOMPARE(child<QWidget>(box, "widget")->height(), 96);
}

void TestMessageBoxes::dlgTitleWiderThanTheCard_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("twoLines");
    QTest::newRow("icon title that fits") << int(DlgMsgBox::ok) << "Screen too small" << false;
    QTest::newRow("icon title too wide") << int(DlgMsgBox::ok) << "Restart the control cabinet now" << true;
    QTest::newRow("plain title too wide") << int(DlgMsgBox::none) << "Factory zero calibration mode entered" << true;
}

// A title wider than the card takes a second line instead of losing both ends; one that fits keeps
// its single line.
void TestMessageBoxes::dlgTitleWiderThanTheCard()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(bool, twoLines);
    Page page;
    auto *box = new DlgMsgBox(&page.widget);
    box->setTitle(title, DlgMsgBox::Type(type));
    box->setOk("OK", true);
    box->show();
    QLabel *label = child<QLabel>(box, type == DlgMsgBox::none ? "labelTitleNo" : "labelTitle");
    const QRect room = label->contentsRect();
    // Checks the row's own premise first: if a font makes the title fit or overflow unexpectedly,
    // the test fails here and not at a later, less clear comparison.
    QCOMPARE(textWidth(label, title) > room.width(), twoLines);
    QCOMPARE(label->wordWrap(), twoLines);
    // The space that the wrapped title needs within the label. If it lies inside the available
    // room, nothing is cut off at the sides or at the top and bottom.
    const QRect needed = QFontMetrics(label->font()).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, title);
    QVERIFY2(room.contains(needed), qPrintable(QString("needs %1 x %2, has %3 x %4")
                                                   .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height())));
}

void TestMessageBoxes::dlgHeightAndButtons()
{
    Page page;
    auto *box = new DlgMsgBox(&page.widget);
    box->setTitle("Restore factory defaults?", DlgMsgBox::warn);
    box->setText("The controller restarts afterwards.", true);
    box->setOk("Yes", true);
    box->setCancel("No", true);
    box->show();
    auto *card = child<QWidget>(box, "widget");
    auto *info = child<QLabel>(box, "labelInfo");
    auto *yes = child<QPushButton>(box, "btnYes");
    auto *no = child<QPushButton>(box, "btnNo");
    auto *row = child<QHBoxLayout>(box, "horizontalLayout");
    const int lineHeight = QFontMetrics(info->font()).height();

    QCOMPARE(yes->size(), QSize(150, 44));
    QCOMPARE(no->size(), QSize(150, 44));
    // Two buttons with a spacer between them, which pushes them to the sides; cancel is on the
    // left.
    QCOMPARE(row->count(), 3);
    QVERIFY(row->itemAt(1)->spacerItem());
    QVERIFY(no->geometry().right() < yes->geometry().left());
    QCOMPARE(info->size(), QSize(352, lineHeight));
    // Title 96, text, buttons 44 and 112 of spacing: a line height of 20 gives a card of 272
    // pixels.
    QCOMPARE(card->height(), 96 + lineHeight + 44 + 112);

    box->show(); // showing again adds no second spacer
    QCOMPARE(row->count(), 3);

    // Without cancel the row drops to two entries and the remaining button widens from 150 to 200
    // pixels.
    box->setCancel(QString(), false);
    box->setText(QString(100, QChar(0x8BF7)), true); // a long CJK text wraps to the card
    box->show();
    QCOMPARE(yes->size(), QSize(200, 44));
    QVERIFY(!no->isVisible());
    QCOMPARE(row->count(), 2);
    // Confirms that the text is too long for one line, so the wrapping checked next was necessary.
    QVERIFY(textWidth(info, QString(100, QChar(0x8BF7))) > 352);
    // Broken into lines of the card's width, every line shown.
    const auto lines = [info] { return info->text().split(QLatin1Char('\n')); };
    QVERIFY(lines().size() > 1);
    for (const QString &line : lines())
        QVERIFY(textWidth(info, line) <= 352);
    QCOMPARE(info->width(), 352);
    // Up to one pixel per line is tolerated, since heights of stacked lines may round differently
    // from the font's line height.
    QVERIFY(qAbs(info->height() - lines().size() * lineHeight) <= lines().size());
    QCOMPARE(card->height(), 96 + info->height() + 44 + 112);

    // The text's own line breaks stay, and each line gets its room (a list below a heading).
    box->setText("These could not be exported:\n/PraxaServer\nlog-1.log", true);
    box->show();
    QCOMPARE(lines(), QStringList({"These could not be exported:", "/PraxaServer", "log-1.log"}));
    QVERIFY(qAbs(info->height() - 3 * lineHeight) <= 3);
    QCOMPARE(card->height(), 96 + info->height() + 44 + 112);

    // Going back to two buttons must restore both the spacer and the narrower width, so the row
    // may not depend on what was shown before.
    box->setCancel("No", true);
    box->show();
    QCOMPARE(row->count(), 3);
    QCOMPARE(yes->size(), QSize(150, 44));
}

void TestMessageBoxes::dlgAnswersBySignalThenCloses_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::newRow("ok") << true;
    QTest::newRow("cancel") << false;
}

void TestMessageBoxes::dlgAnswersBySignalThenCloses()
{
    QFETCH(bool, pressOk);
    Page page;
    QPointer<DlgMsgBox> box = new DlgMsgBox(&page.widget);
    // Until a button is pressed the box reports NoButton, so callers can tell an unanswered box
    // from a cancelled one.
    QCOMPARE(box->getClickBtn(), QMessageBox::NoButton);
    box->setTitle("Continue?", DlgMsgBox::none);
    box->setOk("Yes", true);
    box->setCancel("No", true);
    box->show();
    QSignalSpy okSpy(box.data(), &DlgMsgBox::clickedOk);
    QSignalSpy cancelSpy(box.data(), &DlgMsgBox::clickedCancel);
    QMessageBox::StandardButton seen = QMessageBox::NoButton;
    bool visibleWhenSignalled = false;
    // Runs inside the signal, to pin the order of events: the answer is stored first, then the
    // signal goes out, and only then does the box close. A slot may therefore ask the box for its
    // answer.
    auto record = [&] {
        seen = box->getClickBtn();
        visibleWhenSignalled = box->isVisible();
    };
    connect(box.data(), &DlgMsgBox::clickedOk, this, record);
    connect(box.data(), &DlgMsgBox::clickedCancel, this, record);

    QTest::mouseClick(child<QPushButton>(box, pressOk ? "btnYes" : "btnNo"), Qt::LeftButton);
    QCOMPARE(okSpy.count(), pressOk ? 1 : 0);
    QCOMPARE(cancelSpy.count(), pressOk ? 0 : 1);
    QCOMPARE(seen, pressOk ? QMessageBox::Ok : QMessageBox::Cancel);
    QVERIFY(visibleWhenSignalled);
    // The box deletes itself after answering, so callers must not use their pointer beyond the
    // signal without guarding it.
    QTRY_VERIFY(box.isNull());
}

void TestMessageBoxes::formMsgBoxSizesAndReturnsButton()
{
    Page page;
    // The test owns this box and still reads its widgets after exec() has returned.
    QScopedPointer<FormMsgBox> box(new FormMsgBox(&page.widget));
    QCOMPARE(box->size(), QSize(303, 166));
    auto *label = child<QLabel>(box.data(), "labelInfo");
    auto *icon = child<QLabel>(box.data(), "labelIcon");
    auto *ok = child<QPushButton>(box.data(), "btnOk");
    auto *cancel = child<QPushButton>(box.data(), "btnCancel");
    // Brings the style sheet's font into effect before the text is measured; otherwise the width
    // could be taken with another font.
    box->ensurePolished();
    QString text = "Exported";
    while (textWidth(label, text) <= 1000)
        text += " log";
    // Wider than 1000 but below 1600 pixels, so the text has to take two lines at the label's
    // width of 800.
    QVERIFY(textWidth(label, text) < 1600);
    box->setText(text, false);
    box->setOk(true, "Open folder");
    box->setCancel(true, "Close");
    // The false passed to setText() shows up as a disabled icon.
    QVERIFY(!icon->isEnabled());

    QSize labelSize, okSize, cancelSize, cardSize;
    // Scheduled before exec(), which blocks: the timer fires inside the dialog's own event loop,
    // records the sizes while the box is open and then clicks cancel to end it.
    QTimer::singleShot(0, this, [&] {
        labelSize = label->size();
        okSize = ok->size();
        cancelSize = cancel->size();
        cardSize = child<QWidget>(box.data(), "widget")->size();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    QCOMPARE(box->exec(), QMessageBox::Cancel);
    QVERIFY(!box->isVisible());

    const int lineHeight = QFontMetrics(label->font()).height();
    QCOMPARE(labelSize, QSize(800, 2 * lineHeight));
    // Never narrower than the form's buttons; room around a longer text.
    const int buttonWidth = qMax(100, qMax(textWidth(ok, "Open folder"), textWidth(cancel, "Close")) + 32);
    QCOMPARE(okSize.width(), buttonWidth);
    QCOMPARE(cancelSize.width(), buttonWidth);
    QCOMPARE(okSize.height(), 40);
    // The width is always 900 here. With a line height of 20 the card is max(60, 40) + 40 + 100 =
    // 200 pixels high; the 60 applies when the text is lower than that.
    QCOMPARE(cardSize, QSize(60 + 800 + 40, qMax(60, 2 * lineHeight) + okSize.height() + 100));
}

void TestMessageBoxes::boxesWithoutParentStandAlone()
{
    // Callers always pass the page to cover; without one the box is a window of its form's size.
    QPointer<MessageWidget> message = new MessageWidget(nullptr);
    message->setMessage("warn", "No page");
    message->show();
    // No parent means a separate window, and also no parent that would delete the box; the wait at
    // the end shows that both boxes delete themselves after the click.
    QVERIFY(message->isWindow());
    QCOMPARE(message->size(), QSize(600, 400));
    QPointer<DlgMsgBox> dlg = new DlgMsgBox(nullptr);
    dlg->setTitle("No page", DlgMsgBox::ok);
    dlg->setOk("OK", true);
    dlg->show();
    QVERIFY(dlg->isWindow());
    QTest::mouseClick(child<QPushButton>(message, "btnConfirm"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dlg, "btnYes"), Qt::LeftButton);
    QTRY_VERIFY(message.isNull() && dlg.isNull());
}

PRAXA_WIDGET_TEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
