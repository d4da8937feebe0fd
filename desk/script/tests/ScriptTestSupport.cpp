/*
 * Gives the script tests their common tools: fixture texts, the update script on disk, fresh
 * interpreter runs, a recorder of output and text forms of hook answers. A test usually writes and
 * starts a script with restartWith, asks the host, and compares the rendered answer with an
 * expected string. The renderings are therefore deterministic, even for hashes and sets, whose own
 * order is not.
 */
#include "ScriptTestSupport.h"

#include "DeskTestSupport.h"
#include "Define.h"

#include <QFile>

#include <algorithm>

namespace ScriptTest {

QByteArray fixture(const char *name)
{
    // An empty file counts as missing too, and qFatal ends the whole test program.
    const QByteArray text = DeskTest::readFile(QStringLiteral(SCRIPT_FIXTURES "/") + QLatin1String(name));
    if (text.isEmpty())
        qFatal("missing fixture %s", name);
    return text;
}

void writeScript(const QByteArray &text) { DeskTest::writeFile(getUpdateFirmwareLuaFile(), text); }

void removeScript() { QFile::remove(getUpdateFirmwareLuaFile()); }

void restartWith(const QByteArray &text)
{
    if (CLuaApi::getInstance()->isLuaRun())
        CLuaApi::getInstance()->stopLua();
    // The script has to be on disk before the new run starts.
    writeScript(text);
    CLuaApi::getInstance()->startLua();
}

Output::Output()
{
    // The lambda uses this and the connection has no receiver object, so the destructor must cut
    // it, or later output would reach a dead object.
    m_connection = QObject::connect(CLuaApi::getInstance(), &CLuaApi::signalLuaLog,
                                    [this](const QString &piece, QtMsgType type) { pieces.append({piece, type}); });
}

Output::~Output() { QObject::disconnect(m_connection); }

QString Output::text(QtMsgType type) const
{
    QString all;
    for (const auto &p : pieces)
        if (p.second == type)
            all += p.first;
    return all;
}

namespace {
template <typename Hash, typename F>
QString showHash(const Hash &hash, F item)
{
    QStringList items;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        items << item(it.key(), it.value());
    // Items are sorted as whole texts, not by key value: "12:[1]" comes before "1:[2]", because
    // '2' sorts before ':'.
    std::sort(items.begin(), items.end());
    return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
}
QString b(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

QString show(const COptional<bool> &a) { return a ? b(a.value()) : QStringLiteral("none"); }
QString show(const COptional<int> &a) { return a ? QString::number(a.value()) : QStringLiteral("none"); }
QString show(const COptional<long long> &a) { return a ? QString::number(a.value()) : QStringLiteral("none"); }
// The quotes keep an empty text, shown as "", apart from a missing value.
QString show(const COptional<QString> &a) { return a ? QLatin1Char('"') + a.value() + QLatin1Char('"') : QStringLiteral("none"); }

QString show(const COptional<QStringList> &a)
{
    // The list is not sorted, so its order is part of what a test compares.
    return a ? QLatin1Char('[') + a.value().join(QLatin1Char(',')) + QLatin1Char(']') : QStringLiteral("none");
}

QString show(const COptional<QPair<bool, QString>> &a)
{
    return a ? QStringLiteral("(%1,\"%2\")").arg(b(a.value().first), a.value().second) : QStringLiteral("none");
}

QString show(const COptional<QHash<QString, bool>> &a)
{
    if (!a)
        return QStringLiteral("none");
    return showHash(a.value(), [](const QString &k, bool v) { return k + QLatin1Char(':') + b(v); });
}

QString show(const COptional<QHash<QString, int>> &a)
{
    if (!a)
        return QStringLiteral("none");
    return showHash(a.value(), [](const QString &k, int v) { return k + QLatin1Char(':') + QString::number(v); });
}

QString show(const COptional<QHash<QString, QString>> &a)
{
    if (!a)
        return QStringLiteral("none");
    return showHash(a.value(), [](const QString &k, const QString &v) { return k + QLatin1Char(':') + v; });
}

QString show(const COptional<QHash<int, QSet<int>>> &a)
{
    if (!a)
        return QStringLiteral("none");
    return showHash(a.value(), [](int k, const QSet<int> &v) {
        // Members are sorted as numbers, so 20 and 3 give [3,20].
        QList<int> members = v.values();
        std::sort(members.begin(), members.end());
        QStringList parts;
        for (int m : members)
            parts << QString::number(m);
        return QString::number(k) + QStringLiteral(":[") + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    });
}

} // namespace ScriptTest
