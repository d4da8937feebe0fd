#include "LogHolders.h"

#include <QRegularExpression>
#include <QStringList>

namespace LogHolders {

namespace {

// Runs in the controller's shell with $named set to "PID:START ...". The fields of
// /proc/PID/stat follow the last ") " (the name before it may hold anything): state is the
// first, the start time the twentieth. A zombie holds nothing any more.
const char kScript[] = R"(at() { sed -n 's/^.*) //p' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1,20; }
same() { s=$(at "$1"); [ -n "$s" ] && [ "${s%% *}" != Z ] && [ "${s#* }" = "$2" ]; }
each() { for e in $named; do same "${e%%:*}" "${e#*:}" && kill -"$1" "${e%%:*}" 2>/dev/null; done; }
any() { for e in $named; do same "${e%%:*}" "${e#*:}" && return 0; done; return 1; }
settle() { i=0; while [ $i -lt "$1" ] && any; do sleep 0.1; i=$((i + 1)); done; }
live=
for e in $named; do
    if same "${e%%:*}" "${e#*:}"; then live="$live $e"; else echo "gone ${e%%:*}"; fi
done
named=$live
trap 'each CONT' HUP INT TERM
each STOP
each TERM
each CONT
settle 30
each KILL
settle 20
for e in $named; do
    if same "${e%%:*}" "${e#*:}"; then echo "left ${e%%:*}"; else echo "ended ${e%%:*}"; fi
done
exit 0)";

} // namespace

QString endCommand(const QList<VelmoType::PartitionHolder> &holders)
{
    QStringList named;
    for (const VelmoType::PartitionHolder &h : holders) {
        if (h.pid > 1 && h.start > 0)
            named << QStringLiteral("%1:%2").arg(h.pid).arg(h.start);
    }
    return QStringLiteral("named='%1'\n").arg(named.join(QLatin1Char(' '))) + QString::fromLatin1(kScript);
}

Outcome outcomeOf(const QString &output)
{
    Outcome outcome;
    static const QRegularExpression line(QStringLiteral("^(ended|gone|left) (\\d+)\r?$"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int pid = m.captured(2).toInt();
        if (m.captured(1) == QLatin1String("ended"))
            outcome.ended << pid;
        else if (m.captured(1) == QLatin1String("gone"))
            outcome.gone << pid;
        else
            outcome.left << pid;
    }
    return outcome;
}

} // namespace LogHolders
