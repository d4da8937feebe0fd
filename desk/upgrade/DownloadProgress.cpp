/*
 * Scales 64-bit byte counts to int pairs and paces the display of progress. feed keeps the newest
 * counts and callback, then either calls showNow or leaves that to a one-shot timer.
 */
#include "DownloadProgress.h"

#include <climits>

ScaledProgress scaleProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return {0, 0};
    int shift = 0;
    // A total of 3,000,000,000 is above INT_MAX, so one shift gives the range 1,500,000,000, and
    // 1,000,000,000 done becomes 500,000,000.
    while ((total >> shift) > INT_MAX)
        ++shift;
    const qint64 value = qBound<qint64>(0, done, total) >> shift;
    return {static_cast<int>(value), static_cast<int>(total >> shift)};
}

ProgressPacer::ProgressPacer(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("progressPacer"));
    m_held.setSingleShot(true);
    m_held.setTimerType(Qt::PreciseTimer); // never before its second is over
    connect(&m_held, &QTimer::timeout, this, &ProgressPacer::showNow);
}

ProgressPacer *ProgressPacer::of(QObject *owner)
{
    if (auto *pacer = owner->findChild<ProgressPacer *>(QStringLiteral("progressPacer"), Qt::FindDirectChildrenOnly))
        return pacer;
    return new ProgressPacer(owner);
}

void ProgressPacer::restart()
{
    m_held.stop();
    m_last.invalidate();
}

void ProgressPacer::feed(qint64 done, qint64 total, Show show)
{
    m_done = done;
    m_total = total;
    m_show = std::move(show);
    const qint64 since = m_last.isValid() ? m_last.elapsed() : kIntervalMs;
    if (since >= kIntervalMs || done == total) {
        showNow();
        return;
    }
    // A running timer is not restarted, so frequent feeds cannot postpone it: fed 300 ms after the
    // last update, it fires 700 ms later with the newest counts.
    if (!m_held.isActive())
        m_held.start(static_cast<int>(kIntervalMs - since));
}

void ProgressPacer::showNow()
{
    m_held.stop();
    m_last.start();
    if (m_show)
        m_show(m_done, m_total);
}
