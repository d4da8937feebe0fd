// Widget gallery of PraxaDesk's widget kit.
//   praxa_gallery               shows the gallery
//   praxa_gallery --shot FILE   also opens the menu, saves the screen area of the window to FILE and quits
#include "Gallery.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int shotAt = args.indexOf("--shot");
    const QString shotFile = shotAt > 0 && shotAt + 1 < args.size() ? args.at(shotAt + 1) : QString();

    Gallery gallery;
    gallery.move(0, 0);
    gallery.show();

    std::function<void()> takeShot;
    if (!shotFile.isEmpty()) {
        takeShot = [&gallery, shotFile] {
            // What the X server shows: the window and the menu popped up over it.
            const QRect area = gallery.frameGeometry();
            const QPixmap shot = gallery.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            const bool saved = shot.save(shotFile, "PNG");
            std::fprintf(stderr, "%s %s (%dx%d)\n", saved ? "saved" : "could not save", qPrintable(shotFile),
                         shot.width(), shot.height());
            QCoreApplication::exit(saved ? 0 : 1);
        };
        QTimer::singleShot(30000, &app, [] {
            std::fprintf(stderr, "the gallery did not come up within 30 s\n");
            QCoreApplication::exit(2);
        });
    }
    gallery.openBlockingParts(takeShot);
    return app.exec();
}
