/*
 * Passes on the main window that PublicgGetMainWindow returns, as a plain QWidget.
 */
#include "MainWindowAccess.h"

#include "Define.h"
#include "MainWidget2.h"

QWidget *registeredMainWindow()
{
    return PublicgGetMainWindow();
}
