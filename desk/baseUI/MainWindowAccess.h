#pragma once

class QWidget;

// The registered main window as a widget (null when there is none).
QWidget *registeredMainWindow();
