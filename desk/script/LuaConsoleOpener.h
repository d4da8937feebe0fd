#pragma once
// Opens the script console on ten mouse-button releases within 5 s in the 20 x 20 pixel
// square at the bottom-left corner of a window (the main window installs one on itself).
// Only one console exists at a time; it sits with its bottom-left corner on the window's.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class LuaDebugForm;
class QWidget;

class LuaConsoleOpener : public QObject {
    Q_OBJECT

public:
    explicit LuaConsoleOpener(QWidget *window);

    // The open console, or null.
    LuaDebugForm *console() const;
    // Milliseconds since an arbitrary start (tests drive the gesture's clock).
    void setClock(std::function<qint64()> clock);

    static constexpr int kCornerSize = 20;
    static constexpr int kClicks = 10;
    static constexpr qint64 kWithinMs = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cornerReleased();

    QWidget *m_window;
    QPointer<LuaDebugForm> m_console;
    int m_clicks = 0;
    qint64 m_firstAt = 0;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
};
