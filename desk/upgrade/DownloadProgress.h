#pragma once
// Feeding a package download's progress to the progress dialog: byte counts above the range
// of an int are scaled down, and the dialog is updated at most once a second (its speed text
// is the difference between two updates), plus the first and the last update.
#include <QElapsedTimer>
#include <QObject>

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
    // The pacer kept as a child of owner (made on first use).
    static ProgressPacer *of(QObject *owner);
    // A new download begins: its first update is due.
    void restart();
    bool due(qint64 done, qint64 total);

private:
    explicit ProgressPacer(QObject *owner);
    QElapsedTimer m_last;
};
