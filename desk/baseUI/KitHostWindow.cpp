/*
 * Resolves the host window, with the override taking precedence; its QPointer falls back to null
 * when that widget is destroyed.
 */
#include "KitHostWindow.h"

#include "Define.h"
#include "MainWidget2.h"

#include <QPointer>

namespace {
QPointer<QWidget> &hostOverride()
{
    static QPointer<QWidget> host;
    return host;
}
} // namespace

QWidget *kitHostWindow()
{
    if (QWidget *host = hostOverride())
        return host;
    return PublicgGetMainWindow();
}

void setKitHostWindow(QWidget *host)
{
    hostOverride() = host;
}
