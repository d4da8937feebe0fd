#pragma once
// Shared pieces of the main window tests: a window built in the test's program folder with a
// config that keeps the internet probe on loopback, widgets found by object name, waits on
// conditions, and the update script written where the program reads it.
#include "DeskTestSupport.h"
#include "MainWidget2.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

namespace WindowTest {

// Processes events until cond holds or the time is up (a minute at least); the result of the last check.
bool waitFor(const std::function<bool()> &cond, int timeoutMs = 5000);

// Writes config/config.ini (relative to the working folder) with the given lines below the
// defaults of the tests: the internet probe on a refused loopback port (unless the lines name
// another), Chinese.
void writeConfig(const QStringList &extraLines = {});

// The update script the program loads (config/releasetmp/updatefirmware.lua below the program).
void writeScript(const QByteArray &lua);
void removeScript();

// Back to the state of a program start: registry, globals, facts store, script host, saved
// manual addresses.
void resetProcessState();

template <typename T = QWidget>
T *child(QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no widget " << name;
    return w;
}

// Texts of the message overlays now shown on w (MessageWidget), oldest first.
QStringList shownMessages(QWidget *w);
// Closes every message overlay on w.
void closeMessages(QWidget *w);

} // namespace WindowTest

// A fixture that builds one main window per test, shown, in the fresh program folder.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the window (after the test wrote what it needs into the program folder).
    void build();

    template <typename T = QWidget>
    T *w(const char *name)
    {
        return WindowTest::child<T>(window.get(), name);
    }
    QPushButton *btn(const char *name) { return w<QPushButton>(name); }
    QLabel *label(const char *name) { return w<QLabel>(name); }
    int connectState() { return btn("btnConnect")->property("isConnected").toInt(); }

    std::unique_ptr<MainWidget2> window;
};
