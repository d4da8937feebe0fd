#pragma once
// Helpers of the script host tests: update scripts written into the cache folder the host
// reads, fresh runs, and a collector of the interpreter's output pieces.
#include "CLuaApi.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ScriptTest {

// The text of a file of tests/fixtures.
QByteArray fixture(const char *name);
// Writes the update script where the host looks for it; removeScript deletes it.
void writeScript(const QByteArray &text);
void removeScript();
// Stops the active run (if any), writes the script and starts a new run.
void restartWith(const QByteArray &text);

// Every piece of interpreter output emitted while it lives.
class Output {
public:
    Output();
    ~Output();
    QList<QPair<QString, QtMsgType>> pieces;
    // All pieces of one type joined.
    QString text(QtMsgType type = QtDebugMsg) const;

private:
    QMetaObject::Connection m_connection;
};

// Renderings of hook answers for tables of cases: "none" without a value.
QString show(const COptional<bool> &a);
QString show(const COptional<int> &a);
QString show(const COptional<long long> &a);
QString show(const COptional<QString> &a);
QString show(const COptional<QStringList> &a);
QString show(const COptional<QPair<bool, QString>> &a);
QString show(const COptional<QHash<QString, bool>> &a);
QString show(const COptional<QHash<QString, int>> &a);
QString show(const COptional<QHash<QString, QString>> &a);
QString show(const COptional<QHash<int, QSet<int>>> &a);

} // namespace ScriptTest
