#pragma once
// Shared helpers of the PraxaDesk tests: files in temporary folders and a collector of log
// messages.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace DeskTest {

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Collects every message raised while it lives (and passes nothing on).
class MessageCollector {
public:
    MessageCollector();
    ~MessageCollector();
    QStringList messages() const;
    bool contains(const QString &text) const;

private:
    QtMessageHandler m_previous;
};

} // namespace DeskTest
