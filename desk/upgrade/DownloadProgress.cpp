#include "DownloadProgress.h"

#include <climits>

ScaledProgress scaleProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return {0, 0};
    int shift = 0;
    while ((total >> shift) > INT_MAX)
        ++shift;
    const qint64 value = qBound<qint64>(0, done, total) >> shift;
    return {static_cast<int>(value), static_cast<int>(total >> shift)};
}

ProgressPacer::ProgressPacer(QObject *owner) : QObject(owner) { setObjectName(QStringLiteral("progressPacer")); }

ProgressPacer *ProgressPacer::of(QObject *owner)
{
    if (auto *pacer = owner->findChild<ProgressPacer *>(QStringLiteral("progressPacer"), Qt::FindDirectChildrenOnly))
        return pacer;
    return new ProgressPacer(owner);
}

void ProgressPacer::restart() { m_last.invalidate(); }

bool ProgressPacer::due(qint64 done, qint64 total)
{
    if (m_last.isValid() && m_last.elapsed() < 1000 && done != total)
        return false;
    m_last.start();
    return true;
}
