/*
 * Checks the ring-shaped progress bar by recording its painting and comparing paths, pens and
 * texts, so no pixels are involved. The Ring fixture stops the animation that a new ring starts,
 * fixes the size and writes the value straight into the "_value" property, which gives a
 * repeatable picture. The helpers then sort the recorded operations into paths, texts and arcs.
 * Two tests leave the animation running and wait for its end value instead.
 */
#include "PaintRecorder.h"
#include "RoundProgressBar.h"
#include "WidgetTestMain.h"

#include <QPropertyAnimation>

namespace {

// Ends the value animations at once (they delete themselves), so a test can set the value directly.
void settle(RoundProgressBar &ring)
{
    // Stopping makes the self-deleting animations ask for deferred deletion; the flush after the
    // loop carries it out. Without it, findChild() in a later check could still return a stopped
    // animation.
    for (QPropertyAnimation *a : ring.findChildren<QPropertyAnimation *>())
        a->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A 144 x 144 ring with the given value set through its property, no animation left running.
struct Ring
{
    // Declared before ring so that it is destroyed after it. In the other order the host would try
    // to delete its child, which is a member and not on the heap.
    QWidget host;
    RoundProgressBar ring{&host};
    explicit Ring(float value = 0, quint32 flags = 0)
    {
        // A new ring is already on its way to 75; a running animation would overwrite the value
        // set below.
        settle(ring);
        host.resize(300, 300);
        ring.resize(144, 144);
        host.show(); // sends the resize that computes the geometry
        // Zero leaves the ring's own default flags alone. Flags can be added but not taken away,
        // so a test picks its set once, here.
        if (flags)
            ring.setControlFlags(int(flags));
        // Writes the property directly, since setValue() would start an animation instead of
        // changing the value at once.
        ring.setProperty("_value", value);
    }
    // Repaints on each call, so the result reflects the ring's present settings. The operations
    // keep their paint order: outer ring, arc, dot when all parts are on.
    QVector<PaintOp> paths() { return opsOfKind(recordPaint(&ring), PaintOp::Path); }
    QStringList texts()
    {
        QStringList out;
        for (const PaintOp &op : opsOfKind(recordPaint(&ring), PaintOp::Text))
            out << op.text;
        return out;
    }
    // the arc is the one stroke with the inner bar's round caps
    QVector<PaintOp> arcs()
    {
        QVector<PaintOp> out;
        for (const PaintOp &op : paths())
            if (op.pen.style() != Qt::NoPen && op.pen.capStyle() == Qt::RoundCap)
                out << op;
        return out;
    }
};

// Arc end points come from curve arithmetic and may miss whole coordinates by a tiny fraction, so
// exact comparison would be too strict.
bool near(QPointF a, QPointF b)
{
    return QLineF(a, b).length() < 0.01;
}

} // namespace

class TestRoundProgressBar : public QObject
{
    Q_OBJECT
private slots:
    void newRingAnimatesToSeventyFive();
    void geometryFollowsSizeAndBarWidths();
    void halfValueDrawsRightHalfClockwise();
    void partsFollowFlags();
    void centreTexts_data();
    void centreTexts();
    void smallTextMovesMainTextUp();
    void emptyRangeDrawsNoArcNorPercentage();
    void rangeAndFlagsOnlyGrow();
    void valueChangesAreAnimated();
};

void TestRoundProgressBar::newRingAnimatesToSeventyFive()
{
    RoundProgressBar ring;
    QCOMPARE(ring.getMin(), 0.f);
    QCOMPARE(ring.getMax(), 100.f);
    // The generous limit is for slow machines; the wait ends as soon as the value is reached.
    QTRY_COMPARE_WITH_TIMEOUT(ring.getValue(), 75.f, 15000);
}

void TestRoundProgressBar::geometryFollowsSizeAndBarWidths()
{
    Ring r(0, RoundProgressBar::all);
    QCOMPARE(r.ring.minimumSize(), QSize(144, 144));
    const QVector<PaintOp> paths = r.paths();
    // Half the 18-pixel pen plus 1 pixel gives the inset of 10, and 144 - 2 * 10 = 124.
    QCOMPARE(paths.first().path.boundingRect(), QRectF(10, 10, 124, 124)); // outer ring
    QCOMPARE(paths.first().pen.width(), 18);
    QCOMPARE(paths.first().pen.color(), QColor(233, 248, 248));
    QCOMPARE(paths.last().path.boundingRect(), QRectF(69, 7, 5, 5)); // dot at the top centre
    QCOMPARE(paths.last().brush.color(), QColor(Qt::white));

    // widths enter the geometry only at the next resize
    r.ring.setOutterBarWidth(5);
    r.ring.setInnerBarWidth(5);
    // The setters alone leave the minimum untouched. Both minimums are eight outer bar widths: 8 *
    // 18 = 144, and after the resize 8 * 5 = 40.
    QCOMPARE(r.ring.minimumSize(), QSize(144, 144));
    r.ring.resize(200, 150);
    QCOMPARE(r.ring.minimumSize(), QSize(40, 40));
    // The shorter side counts: the inset is 5 / 2 + 1 = 3.5, and 150 - 2 * 3.5 = 143. The ring
    // stays at the left of the wider widget.
    QCOMPARE(r.paths().first().path.boundingRect(), QRectF(3.5, 3.5, 143, 143));
}

void TestRoundProgressBar::halfValueDrawsRightHalfClockwise()
{
    Ring r(50);
    const QVector<PaintOp> arcs = r.arcs();
    QCOMPARE(arcs.size(), 1);
    const QPainterPath &arc = arcs.first().path;
    // The centre is 144 / 2 = 72, and the circle runs from 10 to 134. Half of the range therefore
    // starts at (72, 10) and ends at (72, 134).
    QVERIFY(near(arc.elementAt(0), QPointF(72, 10)));   // 12 o'clock
    QVERIFY(near(arc.currentPosition(), QPointF(72, 134))); // 6 o'clock
    QCOMPARE(arc.boundingRect().left(), 72.0);            // over the right side
    QCOMPARE(arc.boundingRect().right(), 134.0);
    QCOMPARE(arcs.first().pen.width(), 16);
    QCOMPARE(arcs.first().pen.color(), QColor(49, 177, 190));

    // 90 is the start angle as Qt counts it, from 3 o'clock counter-clockwise, so the arc still
    // begins at the top and just its direction changes.
    r.ring.setdefault(90, false); // counter-clockwise: the left side
    QCOMPARE(r.arcs().first().path.boundingRect().right(), 72.0);
}

void TestRoundProgressBar::partsFollowFlags()
{
    Ring plain(40);
    QCOMPARE(plain.paths().size(), 1); // the arc alone
    QVERIFY(plain.texts().isEmpty());

    Ring all(40, RoundProgressBar::all);
    // Two colours turn the arc's pen into a gradient brush, with the first colour at the first
    // stop and the second at the last.
    all.ring.setInnerColor(QColor(1, 2, 3), QColor(4, 5, 6));
    QCOMPARE(all.paths().size(), 3);
    QCOMPARE(all.texts(), QStringList{"40%"});
    const QBrush arcBrush = all.arcs().first().pen.brush();
    const QGradient *gradient = arcBrush.gradient();
    QVERIFY(gradient);
    QCOMPARE(gradient->type(), QGradient::LinearGradient);
    QCOMPARE(gradient->stops().first().second, QColor(1, 2, 3));
    QCOMPARE(gradient->stops().last().second, QColor(4, 5, 6));

    // Unlike the geometry, this takes effect at the next paint without a resize: outer ring and
    // arc remain.
    all.ring.setInnerBarWidth(5); // too thin for the dot
    QCOMPARE(all.paths().size(), 2);

    Ring ringOnly(40, 2); // any of the bits 2, 4, 8 draws the outer ring
    QCOMPARE(ringOnly.paths().size(), 2);
}

void TestRoundProgressBar::centreTexts_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("texts");
    // The number is rounded to the set precision: 33.3 gives 33 with no decimals and 33.3 with
    // one.
    QTest::newRow("percent") << 33.3f << 0 << int(RoundProgressBar::percent) << QStringList{"33%"};
    QTest::newRow("percent, one decimal") << 33.3f << 1 << int(RoundProgressBar::percent) << QStringList{"33.3%"};
    QTest::newRow("value") << 42.5f << 1 << int(RoundProgressBar::value) << QStringList{"42.5"};
    QTest::newRow("value and max") << 30.f << 0 << int(RoundProgressBar::valueAndMax) << QStringList{"30/100"};
    QTest::newRow("check mark") << 30.f << 0 << int(RoundProgressBar::check) << QStringList{"x"};
    QTest::newRow("no centre text") << 30.f << 0 << int(RoundProgressBar::noCenterText) << QStringList();
}

void TestRoundProgressBar::centreTexts()
{
    QFETCH(float, value);
    QFETCH(int, precision);
    QFETCH(int, style);
    QFETCH(QStringList, texts);
    Ring r(value, RoundProgressBar::defaultText);
    r.ring.setPrecision(precision);
    // The style travels as int in the data table, which spares registering the enum as a meta
    // type, and is cast back here.
    r.ring.setInnerDefaultTextStyle(RoundProgressBar::InnerDefaultTextStyle(style));
    r.ring.setDefaultTextColor(QColor(10, 20, 30));
    QCOMPARE(r.texts(), texts);
    // Runs zero times for the row without centre text; the comparison above already covers that
    // case.
    for (const PaintOp &op : opsOfKind(recordPaint(&r.ring), PaintOp::Text))
        QCOMPARE(op.pen.color(), QColor(10, 20, 30));
}

void TestRoundProgressBar::smallTextMovesMainTextUp()
{
    Ring r(60, RoundProgressBar::defaultText);
    QFont font;
    font.setPointSize(30);
    // With an empty small text there is a single text operation, whose position is the reference
    // for the shift measured below.
    r.ring.setDiyFontAndSmallText(font, QString());
    const PaintOp alone = opsOfKind(recordPaint(&r.ring), PaintOp::Text).first();

    r.ring.setDiyFontAndSmallText(font, "Upgrading");
    const QVector<PaintOp> both = opsOfKind(recordPaint(&r.ring), PaintOp::Text);
    // The small text is painted first, so index 0 is the small one and index 1 the main one.
    QCOMPARE(both.size(), 2);
    QCOMPARE(both[0].text, QString("Upgrading"));
    QCOMPARE(both[0].pen.color(), QColor(138, 143, 160));
    QCOMPARE(both[0].font.pointSize(), 16);
    QCOMPARE(both[1].text, QString("60%"));
    QCOMPARE(both[1].rect.y(), alone.rect.y() - 15);
}

void TestRoundProgressBar::emptyRangeDrawsNoArcNorPercentage()
{
    Ring equal(50, RoundProgressBar::all);
    // Equal limits are accepted, although they leave a span of zero to divide by. The ring then
    // has to omit the arc and the percentage.
    equal.ring.setRange(50, 50);
    QCOMPARE(equal.ring.getMin(), 50.f);
    QVERIFY(equal.arcs().isEmpty());
    QVERIFY(equal.texts().isEmpty());
    QCOMPARE(equal.paths().size(), 2); // outer ring and dot stay

    // The value lies (-5 + 10) / (0 + 10) = 0.5 of the way through the range, so there is an arc.
    // The percentage is left out because the maximum is 0, while the plain value can still be
    // shown.
    Ring zeroMax(-5, RoundProgressBar::all);
    zeroMax.ring.setRange(-10, 0);
    QCOMPARE(zeroMax.arcs().size(), 1); // a quarter of the way from -10
    QVERIFY(zeroMax.texts().isEmpty());
    zeroMax.ring.setInnerDefaultTextStyle(RoundProgressBar::value);
    QCOMPARE(zeroMax.texts(), QStringList{"-5"});
}

void TestRoundProgressBar::rangeAndFlagsOnlyGrow()
{
    Ring r(40, RoundProgressBar::all);
    // A reversed range is ignored as a whole: neither limit changes.
    r.ring.setRange(10, 5);
    QCOMPARE(r.ring.getMin(), 0.f);
    QCOMPARE(r.ring.getMax(), 100.f);
    // Zero adds no flag and clears none, so all three paths and the text are still painted.
    r.ring.setControlFlags(0);
    QCOMPARE(r.paths().size(), 3);
    QCOMPARE(r.texts(), QStringList{"40%"});
}

void TestRoundProgressBar::valueChangesAreAnimated()
{
    Ring r(0);
    QElapsedTimer clock;
    // Started before setValue(), so the measured time covers the whole animation; 450 leaves a
    // margin below the 500 ms duration.
    clock.start();
    r.ring.setValue(80);
    auto *animation = r.ring.findChild<QPropertyAnimation *>();
    QVERIFY(animation);
    QCOMPARE(animation->propertyName(), QByteArray("_value"));
    QCOMPARE(animation->duration(), 500);
    QCOMPARE(animation->easingCurve().type(), QEasingCurve::OutQuad);
    QCOMPARE(animation->endValue().toFloat(), 80.f);
    // The event loop has not run since setValue(), so the value is still the old one. Code that
    // reads getValue() right after setting sees this too.
    QCOMPARE(r.ring.getValue(), 0.f);
    QTRY_COMPARE_WITH_TIMEOUT(r.ring.getValue(), 80.f, 15000);
    QVERIFY(clock.elapsed() >= 450);

    // a second call while the first runs: the later one leaves its end value
    r.ring.setValue(10);
    r.ring.setValue(60);
    // A new call does not stop the earlier animation; both write the same property side by side.
    // Waiting until both have deleted themselves makes sure that no late write can still change
    // the result.
    QCOMPARE(r.ring.findChildren<QPropertyAnimation *>().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(r.ring.findChildren<QPropertyAnimation *>().isEmpty(), 15000);
    QCOMPARE(r.ring.getValue(), 60.f);
}

PRAXA_WIDGET_TEST_MAIN(TestRoundProgressBar)
#include "tst_roundprogressbar.moc"
