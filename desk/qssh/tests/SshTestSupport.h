#pragma once
// Helpers of the tests that talk to the virtual controller's sshd (--with sshd): its host key,
// waits that keep the event loop running, and the server's per-connection processes.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>
#include <ostream>

namespace SshTest {

// The controller's address inside the virtual controller.
inline const QString kHost = QStringLiteral("127.0.0.1");

// SHA256 fingerprint of the sshd's host key, as ssh-keygen prints it.
QString hostKeyFingerprint();
// A well-formed fingerprint of a key the server does not have.
QString foreignFingerprint();
// Lines of sshd's log that tell of a password login, accepted or failed.
int passwordLogins();

// Runs the event loop until cond holds; false when timeoutMs ran out first. The default is made
// for a login and a copy on a busy machine: a key exchange can take many seconds there.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 60000);

// The processes sshd started for the connections it serves (not the listener itself).
QList<int> sessionProcesses();
// Sends sig to every such process.
void signalSessions(int sig);

// Random bytes.
QByteArray randomBytes(int size);

} // namespace SshTest

inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }
