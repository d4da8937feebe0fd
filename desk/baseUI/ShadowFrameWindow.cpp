/*
 * Puts a frameless, translucent window with a painted shadow around a given widget and lets the
 * mouse move or resize it. A press picks the direction from the band under the mouse, and the
 * following moves shift the window or drag that edge until the release. resizeEvent keeps the
 * inner widget inside the margin. The base class paints from eight pixmaps, which the two derived
 * classes fill in their constructors, one by cutting up an image and one by turning two images.
 */
#include "ShadowFrameWindow.h"

#include "BaseResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

ShadowFrameWindow::ShadowFrameWindow(QWidget *pShadowWidget, QWidget *parent, int shadowSize)
    : QWidget(parent)
    , m_pShadowWidget(pShadowWidget)
    , m_iShadowSize(shadowSize)
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    if (m_pShadowWidget) {
        m_pShadowWidget->setParent(this);
        // The shadow size is the margin on each side: a 400 by 300 widget with size 12 gives a 424
        // by 324 window. As its new parent, the window now also owns the widget.
        resize(m_pShadowWidget->width() + 2 * m_iShadowSize, m_pShadowWidget->height() + 2 * m_iShadowSize);
        m_pShadowWidget->move(m_iShadowSize, m_iShadowSize);
        // Without tracking, moves over the widget with no button held would not be reported, and
        // the frame could not put its cursor back.
        m_pShadowWidget->setMouseTracking(true);
    }
}

ShadowFrameWindow::Direction ShadowFrameWindow::CalcDirection(int x, int y) const
{
    const int s = m_iShadowSize;
    // -1 the near band, 1 the far band, 0 between them, 2 exactly on an inner border
    auto band = [s](int v, int length) {
        if (v < s)
            return -1;
        if (v > length - s)
            return 1;
        if (v > s && v < length - s)
            return 0;
        return 2;
    };
    // With size 12 and width 424, x below 12 is the left band, above 412 the right one, and 13 to
    // 411 the middle. Exactly 12 or 412 gives OUTER, which neither moves nor resizes.
    const int bx = band(x, width());
    const int by = band(y, height());
    if (bx == 2 || by == 2)
        return OUTER;
    if (bx == -1)
        return by == -1 ? LEFT_TOP : by == 1 ? LEFT_BOTTOM : LEFT;
    if (bx == 1)
        return by == -1 ? RIGHT_TOP : by == 1 ? RIGHT_BOTTOM : RIGHT;
    return by == -1 ? TOP : by == 1 ? BOTTOM : CENTER;
}

void ShadowFrameWindow::SetMouseCursorStyle(Direction direction)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (direction) {
    case LEFT_TOP:
    case RIGHT_BOTTOM: shape = Qt::SizeFDiagCursor; break;
    case LEFT_BOTTOM:
    case RIGHT_TOP: shape = Qt::SizeBDiagCursor; break;
    case LEFT:
    case RIGHT: shape = Qt::SizeHorCursor; break;
    case TOP:
    case BOTTOM: shape = Qt::SizeVerCursor; break;
    case CENTER: shape = m_bDragging ? Qt::SizeAllCursor : Qt::ArrowCursor; break;
    case OUTER: break;
    }
    // Moving does not depend on scaling, so CENTER keeps its cursor.
    if (direction != CENTER && !canScale())
        shape = Qt::ArrowCursor;
    setCursor(shape);
}

void ShadowFrameWindow::DragAndResizeWidget(const QPoint &globalPos)
{
    const QPoint d = globalPos - m_ptPreGlobal;
    QRect r = geometry();
    switch (m_Direction) {
    case LEFT_TOP: r.setTopLeft(r.topLeft() + d); break;
    case LEFT_BOTTOM: r.setBottomLeft(r.bottomLeft() + d); break;
    case RIGHT_TOP: r.setTopRight(r.topRight() + d); break;
    case RIGHT_BOTTOM: r.setBottomRight(r.bottomRight() + d); break;
    case LEFT: r.setLeft(r.left() + d.x()); break;
    case RIGHT: r.setRight(r.right() + d.x()); break;
    case TOP: r.setTop(r.top() + d.y()); break;
    case BOTTOM: r.setBottom(r.bottom() + d.y()); break;
    default: return;
    }
    // Below the minimum the edge stays; it follows again once the mouse is back.
    const int minimum = 3 * m_iShadowSize;
    if (canScale() && r.width() >= minimum && r.height() >= minimum) {
        setGeometry(r);
        // Advances only with an accepted step, so refused ones add up. With minimum 36 and width
        // 40, dragging the right edge 10 to the left would give 30 and is refused; coming back by
        // 6 leaves a step of -4, and the width becomes 36.
        m_ptPreGlobal = globalPos;
    }
}

void ShadowFrameWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_bDragging = true;
    m_ptPreGlobal = event->globalPos();
    // The direction holds for the whole drag, so crossing into another band does not change what
    // is dragged. m_bDragging is set before, since the CENTER cursor depends on it.
    m_Direction = CalcDirection(event->pos().x(), event->pos().y());
    SetMouseCursorStyle(m_Direction);
}

void ShadowFrameWindow::mouseReleaseEvent(QMouseEvent *)
{
    m_bDragging = false;
    m_ptPreGlobal = QPoint();
    setCursor(Qt::ArrowCursor);
}

void ShadowFrameWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Testing the button as well stops the window from following the mouse when a release never
    // arrived here.
    if (!m_bDragging || !(event->buttons() & Qt::LeftButton)) {
        SetMouseCursorStyle(CalcDirection(event->pos().x(), event->pos().y()));
        return;
    }
    if (m_Direction == CENTER) {
        // Global positions are needed because the local one shifts with the window as it moves.
        move(pos() + event->globalPos() - m_ptPreGlobal);
        m_ptPreGlobal = event->globalPos();
    } else {
        DragAndResizeWidget(event->globalPos());
    }
}

void ShadowFrameWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // With size 12 in a 424 by 324 window, the corners are 24 square and the top strip is 376
    // wide. The strips stretch with the window; the corners keep their size.
    const int c = 2 * m_iShadowSize;
    const int w = width();
    const int h = height();
    const Pieces &p = m_pieces;
    painter.drawPixmap(QRect(0, 0, c, c), p.topLeft);
    painter.drawPixmap(QRect(w - c, 0, c, c), p.topRight);
    painter.drawPixmap(QRect(0, h - c, c, c), p.bottomLeft);
    painter.drawPixmap(QRect(w - c, h - c, c, c), p.bottomRight);
    painter.drawPixmap(QRect(c, 0, w - 2 * c, c), p.top);
    painter.drawPixmap(QRect(c, h - c, w - 2 * c, c), p.bottom);
    painter.drawPixmap(QRect(0, c, c, h - 2 * c), p.left);
    painter.drawPixmap(QRect(w - c, c, c, h - 2 * c), p.right);
}

void ShadowFrameWindow::resizeEvent(QResizeEvent *)
{
    if (m_pShadowWidget)
        m_pShadowWidget->setGeometry(m_iShadowSize, m_iShadowSize, qAbs(width() - 2 * m_iShadowSize),
                                     qAbs(height() - 2 * m_iShadowSize));
}

CShadowWindow3::CShadowWindow3(QWidget *pShadowWidget, QWidget *parent)
    : ShadowFrameWindow(pShadowWidget, parent, 12)
{
    m_bmpBackground.load(QStringLiteral("%1%2skin%2Shadow.png")
                             .arg(QCoreApplication::applicationDirPath(), QDir::separator()));
    // Cut the frame image into its corner squares and edge strips.
    const int c = 2 * m_iShadowSize;
    const int iw = m_bmpBackground.width();
    const int ih = m_bmpBackground.height();
    // The strips need at least one pixel between the corners, so the image must exceed 48 in both
    // directions. With a missing or smaller image the pieces stay empty and no shadow is drawn.
    if (iw > 2 * c && ih > 2 * c) {
        const QPixmap &b = m_bmpBackground;
        m_pieces.topLeft = b.copy(0, 0, c, c);
        m_pieces.topRight = b.copy(iw - c, 0, c, c);
        m_pieces.bottomLeft = b.copy(0, ih - c, c, c);
        m_pieces.bottomRight = b.copy(iw - c, ih - c, c, c);
        m_pieces.top = b.copy(c, 0, iw - 2 * c, c);
        m_pieces.bottom = b.copy(c, ih - c, iw - 2 * c, c);
        m_pieces.left = b.copy(0, c, c, ih - 2 * c);
        m_pieces.right = b.copy(iw - c, c, c, ih - 2 * c);
    }
}

ShadowWindowPng::ShadowWindowPng(QWidget *pShadowWidget, QWidget *parent)
    : ShadowFrameWindow(pShadowWidget, parent, 32)
{
    praxaInitBaseUiResources();
    const QPixmap edge(QStringLiteral(":/image/images2/shawdow_straight.png"));
    const QPixmap corner(QStringLiteral(":/image/images2/shawdow_corner.png"));
    auto turned = [](const QPixmap &pixmap, int degrees) {
        return pixmap.transformed(QTransform().rotate(degrees));
    };
    // The images are the top edge and the top-left corner; turning clockwise walks round.
    m_pieces.top = edge;
    // A quarter turn swaps width and height, so the lying strip becomes a standing one with its
    // outer side to the right.
    m_pieces.right = turned(edge, 90);
    m_pieces.bottom = turned(edge, 180);
    m_pieces.left = turned(edge, 270);
    m_pieces.topLeft = corner;
    m_pieces.topRight = turned(corner, 90);
    m_pieces.bottomRight = turned(corner, 180);
    m_pieces.bottomLeft = turned(corner, 270);
}

void ShadowWindowPng::setEnableScale(bool enable)
{
    m_bEnableScale = enable;
}
