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
// The host key's line for a known_hosts file ("127.0.0.1 ssh-ed25519 AAAA...").
QByteArray hostKeyLine();
// A known_hosts line for 127.0.0.1 with a key the server does not have.
QByteArray foreignKeyLine();

// Runs the event loop until cond holds; false when timeoutMs ran out first.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 10000);

// The processes sshd started for the connections it serves (not the listener itself).
QList<int> sessionProcesses();
// Sends sig to every such process.
void signalSessions(int sig);

// Random bytes.
QByteArray randomBytes(int size);

} // namespace SshTest

inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }
