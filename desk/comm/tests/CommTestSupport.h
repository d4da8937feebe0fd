#pragma once
// Shared pieces of the controller communication tests: a protocol client whose script answers
// and poll waits the test sets, a working folder with its own config/config.ini, and the
// simulators' control ports.
#include "DeskTestSupport.h"
#include "VelmoProtocol.h"
#include "ctrlsim_control.h"

#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// QString in test failure messages.
inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << s.toStdString(); }

// The address of the virtual controller, and one on which nothing listens (refused at once).
inline const QString kIp = QStringLiteral("127.0.0.1");
inline const QString kRefusingIp = QStringLiteral("127.0.0.2");

class TestProtocol : public VelmoProtocol {
public:
    COptional<QHash<QString, bool>> advance;  // getShowFirmAdvanceUI
    COptional<bool> rewrite;                  // isServoIdAndIndexNeedSpecialHandle
    QList<int> waits;                         // every poll wait asked for, in milliseconds
    int realWaitMs = 0;                       // how long a poll wait really lasts
    int hookQuestions = 0;

protected:
    COptional<QHash<QString, bool>> showFirmAdvanceUI() override
    {
        ++hookQuestions;
        return advance;
    }
    COptional<bool> servoIdAndIndexNeedSpecialHandle() override
    {
        ++hookQuestions;
        return rewrite;
    }
    void servoPollWait(int milliseconds) override
    {
        waits.append(milliseconds);
        sleep(qMin(milliseconds, realWaitMs));
    }
};

// Runs each test in a fresh folder whose config/config.ini points the internet probe at the
// simulator under another host name, and resets the simulator.
class CommTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The requests the simulator on port 22000 (or the recorder on 22002) has seen.
    static QByteArray body(const ctrlsim::Request &r) { return QByteArray::fromStdString(r.body); }

    ctrlsim::Control sim{ctrlsim::kControlPort};
    QTemporaryDir m_dir;
    QString m_oldDir;
};

// A fault that answers every request of a path ("*": all) with that status and body.
std::string replyFault(const std::string &path, const std::string &body, int status = 200, int times = -1);

// Milliseconds that a piece of code took.
template <typename F>
qint64 elapsedMs(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.elapsed();
}
