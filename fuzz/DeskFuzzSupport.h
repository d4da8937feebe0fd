// Shared by the desk's fuzz targets.
#pragma once

#include <QtGlobal>

namespace DeskFuzz {

// Starts the application object (QCoreApplication or QApplication) with the log silenced. It is
// never destroyed: it outlives every input and must not end among the statics.
template <typename App>
void startApplication(int *argc, char ***argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static App *app = new App(*argc, *argv);
    (void)app;
}

} // namespace DeskFuzz
