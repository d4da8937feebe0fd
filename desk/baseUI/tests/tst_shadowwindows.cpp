/*
 * Exercises the frameless windows that draw a shadow around a content widget, and the two mask
 * windows that cover another window. Mouse input is synthesized and sent straight to the wrapper,
 * so hit testing, cursors, resizing and moving run without a real pointer. The shadow band doubles
 * as the resize border, which is why its width of 12 or 32 pixels recurs in the expected sizes and
 * limits. The mask tests show and close the watched or held widgets and check how the mask reacts.
 */
#include "Define.h"
#include "MainWidget2.h"
#include "MaskWindows.h"
#include "ShadowFrameWindow.h"
#include "WidgetTestMain.h"

#include <QGridLayout>
#include <QPointer>
#include <QSignalSpy>

namespace {

// A move has no button that caused it, so button is NoButton while buttons lists what is held.
// sendEvent() delivers synchronously and to w itself, even where a child widget lies under the
// point.
void sendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses at from (window coordinates), moves by delta with the button held, releases.
void drag(QWidget *w, QPoint from, QPoint delta)
{
    // Taken once before the press, because the window may move or resize during the drag. The
    // local positions below are worked out afresh from this fixed global point.
    const QPoint global = w->mapToGlobal(from);
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(global + delta), global + delta, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, w->mapFromGlobal(global + delta), global + delta,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Comes back without a parent; the wrapper it is passed to becomes its parent and thereby its
// owner.
QWidget *content(QSize size)
{
    auto *w = new QWidget;
    w->resize(size);
    return w;
}

} // namespace

class TestShadowWindows : public QObject
{
    Q_OBJECT
private slots:
    void wrapperPlacesContent();
    void hitTest_data();
    void hitTest();
    void edgeDragStopsAtThreeShadows_data();
    void edgeDragStopsAtThreeShadows();
    void insideDragMovesEvenWithoutScaling();
    void pngWrapperDrawsItsShadow();
    void shadowWindowFollowsWatchedWidget();
    void maskDialogAcceptsWhenHeldWidgetCloses();
};

void TestShadowWindows::wrapperPlacesContent()
{
    auto *inner = content(QSize(200, 100));
    CShadowWindow3 window(inner);
    QCOMPARE(inner->parentWidget(), &window);
    // The content keeps its size and the window grows by the shadow on both sides: 200 + 2 * 12 =
    // 224 and 100 + 2 * 12 = 124.
    QCOMPARE(window.size(), QSize(224, 124));
    QCOMPARE(inner->pos(), QPoint(12, 12));
    // Without tracking, Qt sends moves only while a button is held, and the cursor could not
    // change on mere hovering.
    QVERIFY(window.hasMouseTracking() && inner->hasMouseTracking());
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    window.resize(300, 150);
    window.show();
    // After a resize the content fills what the shadow leaves: 300 - 24 = 276 and 150 - 24 = 126.
    QCOMPARE(inner->geometry(), QRect(12, 12, 276, 126));
}

void TestShadowWindows::hitTest_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("direction");
    // a 224 x 124 window with a 12-pixel shadow
    QTest::newRow("left top") << QPoint(3, 3) << int(ShadowFrameWindow::LEFT_TOP);
    QTest::newRow("left") << QPoint(3, 60) << int(ShadowFrameWindow::LEFT);
    QTest::newRow("left bottom") << QPoint(3, 120) << int(ShadowFrameWindow::LEFT_BOTTOM);
    QTest::newRow("right top") << QPoint(220, 3) << int(ShadowFrameWindow::RIGHT_TOP);
    QTest::newRow("right") << QPoint(220, 60) << int(ShadowFrameWindow::RIGHT);
    QTest::newRow("right bottom") << QPoint(220, 120) << int(ShadowFrameWindow::RIGHT_BOTTOM);
    QTest::newRow("top") << QPoint(100, 3) << int(ShadowFrameWindow::TOP);
    QTest::newRow("bottom") << QPoint(100, 120) << int(ShadowFrameWindow::BOTTOM);
    QTest::newRow("inside") << QPoint(100, 60) << int(ShadowFrameWindow::CENTER);
    // The bands and the inside both exclude their common border: x = 12 is neither LEFT nor
    // CENTER. The same holds at the bottom, where the border is 124 - 12 = 112.
    QTest::newRow("on the left band's inner border") << QPoint(12, 60) << int(ShadowFrameWindow::OUTER);
    QTest::newRow("on the bottom band's inner border") << QPoint(100, 112) << int(ShadowFrameWindow::OUTER);
}

void TestShadowWindows::hitTest()
{
    QFETCH(QPoint, pos);
    QFETCH(int, direction);
    CShadowWindow3 window(content(QSize(200, 100)));
    QCOMPARE(int(window.CalcDirection(pos.x(), pos.y())), direction);

    // moving over it without a button shows the matching cursor
    window.show();
    sendMouse(&window, QEvent::MouseMove, pos, Qt::NoButton);
    // CENTER and OUTER have no entry, so the lookup below falls back to the arrow for them.
    static const QHash<int, Qt::CursorShape> cursors = {
        {ShadowFrameWindow::LEFT_TOP, Qt::SizeFDiagCursor}, {ShadowFrameWindow::RIGHT_BOTTOM, Qt::SizeFDiagCursor},
        {ShadowFrameWindow::LEFT_BOTTOM, Qt::SizeBDiagCursor}, {ShadowFrameWindow::RIGHT_TOP, Qt::SizeBDiagCursor},
        {ShadowFrameWindow::LEFT, Qt::SizeHorCursor}, {ShadowFrameWindow::RIGHT, Qt::SizeHorCursor},
        {ShadowFrameWindow::TOP, Qt::SizeVerCursor}, {ShadowFrameWindow::BOTTOM, Qt::SizeVerCursor},
    };
    QCOMPARE(window.cursor().shape(), cursors.value(direction, Qt::ArrowCursor));
}

void TestShadowWindows::edgeDragStopsAtThreeShadows_data()
{
    QTest::addColumn<bool>("png");
    QTest::addColumn<int>("minimum");
    // The minimum is three shadow widths: 3 * 12 = 36 here and 3 * 32 = 96 in the next row.
    QTest::newRow("frame image, 12-pixel shadow") << false << 36;
    QTest::newRow("turned pieces, 32-pixel shadow") << true << 96;
}

void TestShadowWindows::edgeDragStopsAtThreeShadows()
{
    QFETCH(bool, png);
    QFETCH(int, minimum);
    QWidget *inner = content(QSize(300, 200));
    // The cast gives both branches of the conditional a common type; two unrelated pointer types
    // would not compile.
    QScopedPointer<ShadowFrameWindow> window(png ? static_cast<ShadowFrameWindow *>(new ShadowWindowPng(inner))
                                                 : new CShadowWindow3(inner));
    window->move(100, 100);
    window->show();
    const QRect start = window->geometry();

    // the right edge follows the mouse
    drag(window.data(), QPoint(start.width() - 3, start.height() / 2), QPoint(-50, 0));
    QCOMPARE(window->geometry(), QRect(start.topLeft(), QSize(start.width() - 50, start.height())));
    // but not below three shadows
    drag(window.data(), QPoint(window->width() - 3, window->height() / 2), QPoint(-(window->width() - minimum + 1), 0));
    // The drag would end one pixel below the minimum. It is refused as a whole, not clamped, so
    // the width from the first drag stays.
    QCOMPARE(window->width(), start.width() - 50);
    // One pixel less of movement lands exactly on the minimum, which is still allowed.
    drag(window.data(), QPoint(window->width() - 3, window->height() / 2), QPoint(-(window->width() - minimum), 0));
    QCOMPARE(window->width(), minimum);
    // the top-left corner moves both edges, the opposite ones stay
    const QRect before = window->geometry();
    drag(window.data(), QPoint(3, 3), QPoint(-20, -10));
    QCOMPARE(window->geometry(), before.adjusted(-20, -10, 0, 0));
    drag(window.data(), QPoint(window->width() / 2, window->height() - 3), QPoint(0, -(window->height() - minimum + 1)));
    // The corner drag added 10 to the height. This drag of the bottom edge asks for minimum - 1
    // and therefore changes nothing.
    QCOMPARE(window->height(), before.height() + 10);
}

void TestShadowWindows::insideDragMovesEvenWithoutScaling()
{
    ShadowWindowPng window(content(QSize(300, 200)));
    window.setEnableScale(false);
    window.move(100, 100);
    window.show();
    const QRect start = window.geometry();
    drag(&window, QPoint(start.width() - 3, start.height() / 2), QPoint(-50, 0));
    // With scaling off, a drag in the band does not turn into a move either; the window stays
    // where it is.
    QCOMPARE(window.geometry(), start);
    sendMouse(&window, QEvent::MouseMove, QPoint(3, 3), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor); // no resize cursor either

    // This point is past the 32-pixel band, so the drag moves the window, which scaling does not
    // govern.
    drag(&window, QPoint(150, 100), QPoint(40, 25));
    QCOMPARE(window.geometry(), start.translated(40, 25));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor); // restored after the release
}

void TestShadowWindows::pngWrapperDrawsItsShadow()
{
    QWidget back;
    paintWhite(&back);
    back.resize(500, 400);
    auto *inner = content(QSize(300, 200));
    paintWhite(inner);
    // Created before back is shown, so showing the parent shows it too; the parent also deletes
    // it.
    auto *window = new ShadowWindowPng(inner, &back);
    back.show();
    QVERIFY(QTest::qWaitForWindowExposed(&back));
    // Grabbing the parent blends the translucent shadow over its white, so one colour channel is
    // enough to tell how dark a point is.
    const QImage image = back.grab().toImage();
    // darker towards the content on every side, white content and white far corners
    auto grey = [&](int x, int y) { return image.pixelColor(x, y).red(); };
    const QRect r = window->geometry();
    QCOMPARE(grey(r.left() + 1, r.top() + 1), 255);
    QCOMPARE(grey(r.center().x(), r.center().y()), 255);
    // Each step points from one side towards the content, so the same two distances can be
    // measured from all four sides.
    for (QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        const QPoint edge = step.x() ? QPoint(step.x() > 0 ? r.left() : r.right(), r.center().y())
                                     : QPoint(r.center().x(), step.y() > 0 ? r.top() : r.bottom());
        // The samples at 4 and 30 pixels both lie within the 32-pixel shadow, the second one just
        // before the content begins.
        const int outer = grey(edge.x() + step.x() * 4, edge.y() + step.y() * 4);
        const int inner = grey(edge.x() + step.x() * 30, edge.y() + step.y() * 30);
        QVERIFY2(inner < outer && outer <= 255 && inner < 200,
                 qPrintable(QString("step %1,%2: %3 then %4").arg(step.x()).arg(step.y()).arg(outer).arg(inner)));
    }
}

void TestShadowWindows::shadowWindowFollowsWatchedWidget()
{
    QWidget top;
    top.setGeometry(50, 60, 900, 700);
    ShadowWindow mask;
    QVERIFY(mask.windowFlags().testFlag(Qt::Tool));
    QCOMPARE(mask.windowOpacity(), 0.6);
    QCOMPARE(mask.palette().color(QPalette::Window), QColor(Qt::black));
    // An invalid colour voids the whole call, so the valid opacity passed with it is dropped as
    // well.
    mask.setMaskColor(QColor(), 0.2f); // ignored
    QCOMPARE(mask.windowOpacity(), 0.6);
    mask.setTopWidget(nullptr);
    mask.setTopWidget(&top);

    // On the heap so that it can be destroyed while the mask still exists; the QPointer turns null
    // by itself then.
    QPointer<QWidget> watched = new QWidget;
    mask.installWidget(nullptr);
    mask.installWidget(watched);
    watched->show();
    QVERIFY(mask.isVisible());
    // The position comes from the top widget, not from the watched one, whose part is to trigger
    // showing and hiding.
    QCOMPARE(mask.geometry().topLeft(), top.geometry().topLeft());
    watched->hide();
    QVERIFY(!mask.isVisible());
    delete watched;
    mask.show(); // a forgotten widget is not touched any more
    QVERIFY(mask.isVisible());
}

void TestShadowWindows::maskDialogAcceptsWhenHeldWidgetCloses()
{
    DefineDetail::resetMainWindowRegistry();
    MainWidget2 window;
    // Must come before the dialog is built: the dialog gets no parent argument and finds this
    // window as its parent.
    PublicSetMainWindow(&window);
    window.setGeometry(40, 30, 1000, 700);
    window.show();

    // Declared after window, so it is destroyed first and has left its parent by the time that
    // goes.
    MaskDialogContainer dialog;
    QCOMPARE(dialog.parentWidget(), static_cast<QWidget *>(&window));
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.styleSheet().contains(".MaskDialogContainer"));
    auto *first = new QWidget;
    first->setFixedSize(300, 200);
    dialog.createMask(first);
    QCOMPARE(first->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(static_cast<QGridLayout *>(dialog.layout())->itemAtPosition(0, 0)->widget(), first);

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    // The dialog covers the main window exactly once it is shown, whatever the size of the held
    // widget.
    QCOMPARE(dialog.geometry(), window.geometry());
    // The held widget's close is refused and turned into accepting the dialog, so close() returns
    // false.
    QVERIFY(!first->close());
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false here just
    // because the dialog around it has closed.
    QVERIFY(!first->isHidden());

    auto *second = new QWidget;
    dialog.replaceMask(second);
    QVERIFY(first->isHidden());
    QCOMPARE(dialog.layout()->count(), 1);
    QCOMPARE(dialog.layout()->itemAt(0)->widget(), second);
    QVERIFY(first->close()); // no longer held: closes the ordinary way
    // Accepting closed the dialog, so it is shown again for the second round. The count of 2 below
    // also proves that closing the released first widget did not accept it.
    dialog.show();
    second->close();
    QCOMPARE(accepted.count(), 2);
}

PRAXA_WIDGET_TEST_MAIN(TestShadowWindows)
#include "tst_shadowwindows.moc"
