/*
 * Drives blocking dialogs from a 10 ms timer. start() begins the clock and the timer; a tick tests
 * the condition of the next step and, once it holds, moves on and queues the step's action, which
 * can click through the dialog that holds up the flow. The other helpers find widgets by object
 * name, switch the TZ variable for a scope, connect the window, and read its messages and toasts.
 */
#include "SystemToolTestSupport.h"

#include "SystemToolUi.h"

#include <QLineEdit>
#include <QWidget>

#include <ctime>

namespace SystemToolTest {

UiScript::UiScript(QWidget *root, int limitMs)
    : m_root(root)
    , m_limitMs(limitMs)
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this]() { tick(); });
}

UiScript::~UiScript() { m_timer.stop(); }

UiScript &UiScript::then(const QString &what, std::function<bool()> ready, std::function<void()> act)
{
    m_steps.push_back({what, std::move(ready), std::move(act)});
    return *this;
}

void UiScript::start()
{
    m_clock.start();
    m_timer.start();
}

QString UiScript::pending() const { return finished() ? QString() : m_steps.at(m_next).what; }

void UiScript::tick()
{
    // Past the limit no further step runs, and the ticks keep unwinding, so a dialog that the flow
    // opens later is answered too.
    if (m_clock.elapsed() > m_limitMs) {
        unwind();
        return;
    }
    if (finished() || !m_steps.at(m_next).ready())
        return;
    std::function<void()> act = m_steps.at(m_next).act;
    // Counted before the action runs: the action may block in a dialog whose loop ticks the next
    // step. So finished() means that the last action was queued, not that it has returned.
    ++m_next;
    QTimer::singleShot(0, [act]() { act(); });
}

void UiScript::unwind()
{
    for (SystemToolStepDialog *dialog : m_root->findChildren<SystemToolStepDialog *>()) {
        if (!dialog->isVisible())
            continue;
        for (const char *name : {"btnClose", "btnCancel", "btnConfirm"}) {
            if (QPushButton *b = part<QPushButton>(dialog, name); b && b->isVisible()) {
                // With the button as context, the queued click is dropped if the button is
                // destroyed first.
                QTimer::singleShot(0, b, &QPushButton::click);
                break;
            }
        }
    }
}

PcZone::PcZone(const char *zone)
    : m_saved(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

PcZone::~PcZone()
{
    // qgetenv() gives a null array for an unset variable, which is not the same as one set to
    // empty text.
    if (m_saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_saved);
    tzset();
}

bool click(QWidget *root, const char *name)
{
    QPushButton *b = part<QPushButton>(root, name);
    if (!b || !b->isVisible() || !b->isEnabled())
        return false;
    b->click();
    return true;
}

QString text(QWidget *root, const char *name)
{
    QWidget *w = part(root, name);
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *button = qobject_cast<QPushButton *>(w))
        return button->text();
    // A missing widget yields a marker with its name, so a comparison fails readably.
    return QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace SystemToolTest

void ConnectedWindow::connectController()
{
    g_isRestartServer = false;
    if (!window)
        build();
    window->slot_saveIpsFromManual({QStringLiteral("127.0.0.1")});
    window->slot_searchDevice();
    ASSERT_TRUE(SystemToolTest::click(window.get(), "btnConnect")) << "no controller found";
    ASSERT_EQ(connectState(), 2);
    WindowTest::closeMessages(window.get());
}

void ConnectedWindow::disconnectController()
{
    ASSERT_TRUE(SystemToolTest::click(window.get(), "btnConnect"));
    ASSERT_EQ(connectState(), -1);
}

QStringList ConnectedWindow::takeMessages()
{
    // The overlay breaks long texts into lines.
    QStringList texts = WindowTest::shownMessages(window.get());
    texts.replaceInStrings(QStringLiteral("\n"), QString());
    WindowTest::closeMessages(window.get());
    return texts;
}

QString ConnectedWindow::toast()
{
    QString newest;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->inherits("WidgetToast") && w->isVisible())
            if (QLabel *info = w->findChild<QLabel *>(QStringLiteral("labelInfo")))
                newest = info->text();
    }
    return newest;
}
