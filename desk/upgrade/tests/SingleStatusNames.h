#pragma once
// The per-component upgrade statuses of the store by their names, for tests.
#include "CommonData.h"

#include <QStringList>

namespace SingleStatusNames {

struct Status {
    const char *name;
    int (*get)();
    void (*set)(int);
};

inline const QList<Status> &all()
{
#define PRAXA_STATUS_ENTRY(Name) Status{#Name, CommonData::get##Name##Status, CommonData::set##Name##Status},
    static const QList<Status> statuses = {PRAXA_UPGRADE_STATUS_LIST(PRAXA_STATUS_ENTRY)};
#undef PRAXA_STATUS_ENTRY
    return statuses;
}

// Names of the statuses that hold value, sorted.
inline QStringList at(int value)
{
    QStringList names;
    for (const Status &s : all())
        if (s.get() == value)
            names << QLatin1String(s.name);
    names.sort();
    return names;
}

inline void set(const QStringList &names, int value)
{
    for (const Status &s : all())
        if (names.contains(QLatin1String(s.name)))
            s.set(value);
}

} // namespace SingleStatusNames
