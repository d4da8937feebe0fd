#pragma once
// Feeding a package download's progress to the progress dialog: byte counts above the range
// of an int are scaled down, and the dialog is updated at most once a second (its speed text
// is the difference between two updates). The first and the last update are shown at once; an
// update held back is shown when its second is over, so a stalled transfer shows where it stopped.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

struct ScaledProgress {
    int value = 0;
    int range = 0;
};
// Both counts divided by the same power of two so that the total fits an int; an unknown
// total (negative) gives the range 0.
ScaledProgress scaleProgress(qint64 done, qint64 total);

class ProgressPacer : public QObject {
    Q_OBJECT

public:
    using Show = std::function<void(qint64 done, qint64 total)>;

    // The pacer kept as a child of owner (made on first use).
    static ProgressPacer *of(QObject *owner);
    // A new download begins: its first update is shown at once, nothing held back is shown.
    void restart();
    void feed(qint64 done, qint64 total, Show show);

    static constexpr int kIntervalMs = 1000;

private:
    explicit ProgressPacer(QObject *owner);
    void showNow();

    QElapsedTimer m_last;
    QTimer m_held;
    qint64 m_done = 0;
    qint64 m_total = 0;
    Show m_show;
};
