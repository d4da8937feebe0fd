/*
 * Tests the base widgets by what they paint and how they react to events. Style sheet effects are
 * read from grabbed pixels or from the palette, the shapes of BaseWidget from the recorded paint
 * operations, and the push button by comparing its image with that of a plain QPushButton.
 * Language changes are tested both with a directly sent event and with an installed translator.
 */
#include "BasePushButton.h"
#include "BaseWidget.h"
#include "PaintRecorder.h"
#include "TestTranslator.h"
#include "UIBaseWidget.h"
#include "WidgetTestMain.h"

#include <QLabel>

namespace {

// Makes the protected updateStyleSheet callable from the test.
class ExposedBase : public UIBaseWidget
{
    Q_OBJECT
public:
    using UIBaseWidget::UIBaseWidget;
    using UIBaseWidget::updateStyleSheet;
};

// Counts the language changes that get as far as changeEvent(). The test expects none, which means
// that BaseWidget deals with them earlier in the event delivery.
class CountingBaseWidget : public BaseWidget
{
    Q_OBJECT
public:
    using BaseWidget::BaseWidget;
    int changeEvents = 0;

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++changeEvents;
        BaseWidget::changeEvent(e);
    }
};

QWidget *whitePage(QSize size)
{
    auto *page = new QWidget;
    paintWhite(page);
    page->resize(size);
    return page;
}

} // namespace

class TestBaseWidgets : public QObject
{
    Q_OBJECT
private slots:
    void styleSheetBackground();
    void dynamicPropertyTakesEffectAfterUpdateStyleSheet();
    void baseWidgetPaintsPanelAndFadingRings();
    void baseWidgetHandlesLanguageChangeItself();
    void basePushButtonPaintsLikeAPushButton();
};

void TestBaseWidgets::styleSheetBackground()
{
    const int expectedGrey = 155; // black at alpha 100 over white: 255 * 155 / 255
    QScopedPointer<QWidget> page(whitePage(QSize(200, 100)));
    QWidget *panel = new UIBaseWidget(page.data());
    panel->setStyleSheet("background-color: rgba(0, 0, 0, 100);");
    panel->setGeometry(0, 0, 200, 100);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.data()));

    const QImage image = page->grab().toImage();
    // One point near each of two opposite corners and one in the middle, so a background that
    // fills only part of the panel is noticed.
    for (QPoint p : {QPoint(1, 1), QPoint(100, 50), QPoint(198, 98)}) {
        const QColor c = image.pixelColor(p);
        // One step of difference is left for rounding in the blending; equal channels mean that no
        // tint came in.
        QVERIFY2(qAbs(c.red() - expectedGrey) <= 1 && c.red() == c.green() && c.green() == c.blue(),
                 qPrintable(QString("pixel %1,%2 is %3").arg(p.x()).arg(p.y()).arg(c.name())));
    }
}

void TestBaseWidgets::dynamicPropertyTakesEffectAfterUpdateStyleSheet()
{
    ExposedBase page;
    auto *label = new QLabel("title", &page);
    label->setObjectName("labelTitle");
    // The second rule has an additional attribute selector, so it is the more specific one and
    // wins whenever the state matches.
    label->setStyleSheet(".QLabel#labelTitle { color: #0047BB; }\n"
                         ".QLabel#labelTitle[state=\"warn\"] { color: #EEC01C; }");
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto textColor = [label] { return label->palette().color(QPalette::WindowText); };
    QCOMPARE(textColor(), QColor("#0047BB"));

    auto setState = [&](const QVariant &value) {
        label->setProperty("state", value);
        ExposedBase::updateStyleSheet(label);
    };

    // Set without the helper on purpose: the property alone must not change the colour until
    // updateStyleSheet runs.
    label->setProperty("state", "warn");
    QCOMPARE(textColor(), QColor("#0047BB")); // not yet re-evaluated
    setState("warn");
    QCOMPARE(textColor(), QColor("#EEC01C"));
    setState(QVariant()); // removing the property falls back to the plain rule
    QCOMPARE(textColor(), QColor("#0047BB"));
}

void TestBaseWidgets::baseWidgetPaintsPanelAndFadingRings()
{
    BaseWidget w;
    QCOMPARE(w.objectName(), QString("BaseWidget"));
    QCOMPARE(w.size(), QSize(400, 300));
    // One filled panel followed by five ring outlines, in the order they are painted.
    const QVector<PaintOp> ops = opsOfKind(recordPaint(&w), PaintOp::Path);
    QCOMPARE(ops.size(), 6);

    const PaintOp &panel = ops[0];
    QCOMPARE(panel.brush.color(), QColor(Qt::white));
    QCOMPARE(panel.pen.style(), Qt::NoPen);
    QCOMPARE(panel.path.boundingRect(), QRectF(5, 5, 390, 290));
    // The point lies 0.3 pixels inside the bounding rectangle on both axes, yet outside the shape
    // because the corner is cut by its arc.
    QVERIFY(!panel.path.contains(QPointF(5.3, 5.3))); // rounded corner
    QVERIFY(panel.path.contains(QPointF(8, 8)));

    const int alphas[] = {80, 40, 23, 10, 0};
    for (int i = 0; i < 5; ++i) {
        // The rings go outwards as they fade: i = 0 gives n = 5, on the panel's own edge with
        // alpha 80, and i = 4 gives n = 1, a 398 x 298 rectangle with alpha 0.
        const int n = 5 - i;
        const PaintOp &ring = ops[1 + i];
        QCOMPARE(ring.path.boundingRect(), QRectF(n, n, 400 - 2 * n, 300 - 2 * n));
        // rgb() reports an opaque colour whatever the pen's alpha is, so the alpha has its own
        // check.
        QCOMPARE(ring.pen.color().rgb(), QColor(160, 160, 164).rgb());
        QCOMPARE(ring.pen.color().alpha(), alphas[i]);
        QVERIFY(ring.pen.isCosmetic());
        QCOMPARE(ring.brush.style(), Qt::NoBrush);
    }
}

void TestBaseWidgets::baseWidgetHandlesLanguageChangeItself()
{
    CountingBaseWidget w;
    // A title that differs from the form's, so finding "Form" afterwards proves that the texts
    // were set again.
    w.setWindowTitle("something else");
    QEvent change(QEvent::LanguageChange);
    QVERIFY(QCoreApplication::sendEvent(&w, &change));
    QCOMPARE(w.windowTitle(), QString("Form"));
    QCOMPARE(w.changeEvents, 0);

    TableTranslator translator;
    translator.add("BaseWidget", "Form", "Formular");
    QCoreApplication::installTranslator(&translator);
    // QApplication posts the language change to the top-level widgets, so the new title appears
    // only once the event loop has run.
    QTRY_COMPARE(w.windowTitle(), QString("Formular"));
    QCoreApplication::removeTranslator(&translator);
    QTRY_COMPARE(w.windowTitle(), QString("Form"));
    QCOMPARE(w.changeEvents, 0);
}

void TestBaseWidgets::basePushButtonPaintsLikeAPushButton()
{
    BasePushButton mine;
    QPushButton standard;
    // Same text and size for both, so that the only possible difference is the painting itself.
    for (QPushButton *b : {static_cast<QPushButton *>(&mine), &standard}) {
        b->setText("OK");
        b->resize(80, 30);
    }
    QCOMPARE(mine.grab().toImage(), standard.grab().toImage());
}

// The macro supplies main(). The moc include after it is needed because classes with Q_OBJECT are
// declared in this source file.
PRAXA_WIDGET_TEST_MAIN(TestBaseWidgets)
#include "tst_basewidgets.moc"
