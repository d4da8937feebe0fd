/*
 * Draws the background by hand, leaving a 5-pixel margin round the panel for the shadow, and
 * renews the form's texts on a language change.
 */
#include "BaseWidget.h"
#include "ui_BaseWidget.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

BaseWidget::BaseWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BaseWidget)
{
    ui->setupUi(this);
}

BaseWidget::~BaseWidget()
{
    delete ui;
}

bool BaseWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // Ends the handling here: QWidget::event(), and so changeEvent(), is not reached.
        return true;
    }
    return QWidget::event(event);
}

void BaseWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();

    QPainterPath panel;
    panel.setFillRule(Qt::WindingFill);
    panel.addRoundedRect(5, 5, w - 10, h - 10, 3, 3, Qt::AbsoluteSize);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(panel, QBrush(Qt::white));

    // Rings from the panel's outline outwards, fading with the square root of the distance.
    QColor color(Qt::gray);
    for (int n = 5; n >= 1; --n) {
        const int i = 5 - n;
        QPainterPath ring;
        ring.setFillRule(Qt::WindingFill);
        // The radius grows from 3 to 7 as n falls, so the corners share one centre.
        ring.addRoundedRect(n, n, w - 2 * n, h - 2 * n, 8 - n, 8 - n, Qt::AbsoluteSize);
        // Alpha is 80 at i = 0, 40 at i = 1 and 0 at i = 4, the outermost ring.
        color.setAlpha(int(80 - 40 * qSqrt(i)));
        QPen pen(color, 1);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
}
