#include "Overlay.h"

#include <QWidget>

namespace Overlay {

void applyOverlayFlags(QWidget *box)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::ApplicationModal);
}

void applyOverlayLook(QWidget *box)
{
    applyOverlayFlags(box);
    box->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 100);"));
}

void coverParent(QWidget *box)
{
    if (QWidget *parent = box->parentWidget())
        box->setGeometry(0, 0, parent->width(), parent->height());
}

} // namespace Overlay
