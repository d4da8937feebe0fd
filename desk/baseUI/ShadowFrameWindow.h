#pragma once

#include <QPixmap>
#include <QWidget>

// Frameless wrapper that draws a soft shadow of s pixels around a content
// widget and lets the user move it by its inside and resize it by its edges.
// Shared by CShadowWindow3 and ShadowWindowPng, which differ in their images.
class ShadowFrameWindow : public QWidget
{
    Q_OBJECT
public:
    enum Direction {
        OUTER = 0,
        LEFT_TOP = 1,
        LEFT_BOTTOM = 2,
        RIGHT_TOP = 3,
        RIGHT_BOTTOM = 4,
        CENTER = 5,
        LEFT = 6,
        RIGHT = 7,
        TOP = 8,
        BOTTOM = 9,
    };

    // Which part of the window a local position is on; exactly on a band's inner border is OUTER.
    Direction CalcDirection(int x, int y) const;

protected:
    ShadowFrameWindow(QWidget *pShadowWidget, QWidget *parent, int shadowSize);

    // Edge resizing allowed (moving always is).
    virtual bool canScale() const { return true; }

    void SetMouseCursorStyle(Direction direction);
    void DragAndResizeWidget(const QPoint &globalPos);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The eight shadow pieces, each drawn in a corner square or edge strip of 2s.
    struct Pieces
    {
        QPixmap left, right, top, bottom;
        QPixmap topLeft, topRight, bottomLeft, bottomRight;
    };
    Pieces m_pieces;

    QWidget *m_pShadowWidget;
    int m_iShadowSize;
    QPoint m_ptPreGlobal;
    Direction m_Direction = OUTER;

private:
    bool m_bDragging = false;
};

// Shadow wrapper whose shadow is the frame image skin/Shadow.png beside the program.
class CShadowWindow3 : public ShadowFrameWindow
{
    Q_OBJECT
public:
    CShadowWindow3(QWidget *pShadowWidget, QWidget *parent = nullptr);

private:
    QPixmap m_bmpBackground;
};

// Shadow wrapper whose shadow is built from an edge and a corner image turned in
// steps of 90 degrees; edge resizing can be switched off.
class ShadowWindowPng : public ShadowFrameWindow
{
    Q_OBJECT
public:
    ShadowWindowPng(QWidget *pShadowWidget, QWidget *parent = nullptr);
    void setEnableScale(bool enable);

protected:
    bool canScale() const override { return m_bEnableScale; }

private:
    bool m_bEnableScale = true;
};
