#pragma once

// main() for the kit's widget tests: offscreen platform unless told otherwise,
// a private runtime folder, the CJK font for the Chinese texts.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

// A white background, so that what an overlay paints over it can be read from its pixels.
inline void paintWhite(QWidget *w)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
}

#define PRAXA_WIDGET_TEST_MAIN(TestClass)                                          \
    int main(int argc, char **argv)                                                \
    {                                                                              \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))                         \
            qputenv("QT_QPA_PLATFORM", "offscreen");                               \
        QTemporaryDir runtimeDir(QDir::tempPath() + "/praxa-widgets-XXXXXX");      \
        if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && runtimeDir.isValid()) \
            qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());                \
        QApplication app(argc, argv);                                              \
        TestClass tc;                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                 \
        return QTest::qExec(&tc, argc, argv);                                      \
    }
