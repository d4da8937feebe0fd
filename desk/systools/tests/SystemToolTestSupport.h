#pragma once
// Shared pieces of the system-tool tests: a script that answers the blocking dialogs of a flow
// step by step while the flow waits in them, and small widget helpers.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "WindowTestSupport.h"

#include <functional>
#include <vector>

namespace SystemToolTest {

// Runs its steps in order from a timer that also fires inside nested event loops: each step
// waits until its condition holds, then its action runs from a fresh timer event (so that an
// action may itself open a blocking dialog). After the time limit it unwinds whatever step
// dialogs are still open, so that the flow under test returns and the test can fail.
class UiScript {
public:
    explicit UiScript(QWidget *root, int limitMs = 20000);
    ~UiScript();

    UiScript &then(const QString &what, std::function<bool()> ready, std::function<void()> act);
    void start();
    // No more steps run (an unfinished script would otherwise answer a later flow's dialogs).
    void stop() { m_timer.stop(); }
    bool finished() const { return m_next == m_steps.size(); }
    // The first step that did not run, or empty.
    QString pending() const;

private:
    struct Step {
        QString what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void tick();
    void unwind();

    QWidget *m_root;
    int m_limitMs;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The first visible child of root of type T, or null.
template <typename T>
T *shown(QWidget *root)
{
    for (T *w : root->findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

template <typename T = QWidget>
T *part(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// Clicks a button of root by name; false when there is no such visible, enabled button.
bool click(QWidget *root, const char *name);
QString text(QWidget *root, const char *name);

using WindowTest::waitFor;

// Sets the PC's zone (TZ) while it lives; the zone before comes back when it goes.
class PcZone {
public:
    explicit PcZone(const char *zone);
    ~PcZone();

private:
    QByteArray m_saved;
};

} // namespace SystemToolTest

// A main window connected to the controller of the virtual controller (127.0.0.1): the
// simulated control service and, when the test runs with it, PraxaServer.
class ConnectedWindow : public MainWindowFixture {
protected:
    // Builds the window (when not built yet) and connects it; the messages of the connect
    // sequence (no service package, no servo template) are closed.
    void connectController();
    void disconnectController();
    // The texts of the message overlays now shown (without the overlay's line breaks), which
    // are then closed.
    QStringList takeMessages();
    // The text of the newest toast shown, or empty.
    QString toast();
};
