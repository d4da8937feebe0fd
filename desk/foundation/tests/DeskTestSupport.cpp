/*
 * Writes and reads small test files and captures Qt log messages. A MessageCollector installs a
 * handler that appends to one list shared by the whole process, under a mutex because messages can
 * come from several threads, and its destructor puts the previous handler back. A new collector
 * empties that list.
 */
#include "DeskTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <gtest/gtest.h>

namespace {
QMutex g_mutex;
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_mutex);
    g_messages.append(msg);
}
} // namespace

namespace DeskTest {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed assertion only leaves this helper; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

MessageCollector::MessageCollector()
{
    QMutexLocker lock(&g_mutex);
    g_messages.clear();
    m_previous = qInstallMessageHandler(collect);
}

MessageCollector::~MessageCollector() { qInstallMessageHandler(m_previous); }

QStringList MessageCollector::messages() const
{
    QMutexLocker lock(&g_mutex);
    return g_messages;
}

bool MessageCollector::contains(const QString &text) const
{
    for (const QString &m : messages())
        if (m.contains(text))
            return true;
    return false;
}

} // namespace DeskTest
