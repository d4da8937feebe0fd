#pragma once

class QWidget;

// The window that toasts and mask dialogs attach to: the registered main
// window, or the widget a program without a main window (the widget gallery)
// names with setKitHostWindow. Null when there is neither.
QWidget *kitHostWindow();

// Names the host in place of the main window; null goes back to the main window.
void setKitHostWindow(QWidget *host);
