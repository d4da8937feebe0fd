/*
 * Counts mouse releases through an event filter on the window and, when a full batch arrives fast
 * enough, creates and places the console. The window still receives those events, and no release
 * counts while a console is open.
 */
#include "LuaConsoleOpener.h"

#include "LuaDebugForm.h"

#include <QMouseEvent>
#include <QWidget>

LuaConsoleOpener::LuaConsoleOpener(QWidget *window)
    : QObject(window), m_window(window)
{
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };
    window->installEventFilter(this);
}

LuaDebugForm *LuaConsoleOpener::console() const { return m_console.data(); }

void LuaConsoleOpener::setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

bool LuaConsoleOpener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::MouseButtonRelease && !m_console) {
        const QPoint at = static_cast<QMouseEvent *>(event)->pos();
        const QRect corner(0, m_window->height() - kCornerSize, kCornerSize, kCornerSize);
        if (corner.contains(at))
            cornerReleased();
    }
    return QObject::eventFilter(watched, event);
}

// The tenth release ends the batch either way, so a slow one starts over from zero: first at 0 and
// tenth at 4999 ms opens the console, tenth at 5000 ms does not.
void LuaConsoleOpener::cornerReleased()
{
    if (m_clicks == 0)
        m_firstAt = m_clock();
    if (++m_clicks < kClicks)
        return;
    m_clicks = 0;
    if (m_clock() - m_firstAt >= kWithinMs)
        return;
    auto *console = new LuaDebugForm;
    console->show();
    // Frames are known once shown: the console's frame ends where the window's does.
    const QRect window = m_window->isWindow()
        ? m_window->frameGeometry()
        : QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    // bottom() is top + height - 1: a window at top 100 with height 600 gives 699, so a console
    // 300 high goes to y 400.
    console->move(window.left(), window.bottom() + 1 - console->frameGeometry().height());
    m_console = console;
}
