#include "PlinkCmd.h"

#include "CommSettings.h"
#include "Define.h"
#include "DeskLog.h"
#include "DeskSettings.h"
#include "HostKeys.h"
#include "ProcessTraffic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>

namespace {

// Address and user name reach the programs' command lines and "user@host:path": neither may
// look like an option or carry a separator.
bool isPlainHost(const QString &host)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return re.match(host).hasMatch();
}

bool isPlainUser(const QString &user) { return isPlainHost(user); }

// A fingerprint as plink's -hostkey takes it.
bool isFingerprint(const QString &key)
{
    static const QRegularExpression re(QStringLiteral("^SHA256:[A-Za-z0-9+/=]+$"));
    return re.match(key).hasMatch();
}

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

template <typename E>
QString enumName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

const char kLimitHit[] = "praxaLimitHit";
// The program's TCP byte count when its idle limit was last started.
const char kTraffic[] = "praxaTraffic";
const char kTrafficAt[] = "praxaTrafficAt";
const char kLastError[] = "praxaLastError";
const char kErrPending[] = "praxaErrPending";

// What a program was asked to do, for the failure text: the local files of a copy up (their
// names), the remote path of a copy down, the command of plink.
QString taskOf(const QStringList &tail, bool command, bool upload)
{
    if (command)
        return QStringLiteral("plink");
    if (upload) {
        QStringList names;
        for (int i = 1; i + 1 < tail.size(); ++i)
            names << QFileInfo(tail.at(i)).fileName();
        const QString dest = tail.isEmpty() ? QString() : tail.last().section(QLatin1Char(':'), 1);
        const int shown = 3;
        QString files = names.mid(0, shown).join(QStringLiteral(", "));
        if (names.size() > shown)
            files += QStringLiteral(" (+%1)").arg(names.size() - shown);
        return files + QStringLiteral(" -> ") + dest;
    }
    return tail.size() > 1 ? tail.at(1).section(QLatin1Char(':'), 1) : QString();
}

} // namespace

struct PlinkCmd::Call {
    Kind kind = Kind::Cmd;
    int remaining = 0; // programs of the call that have not ended
    bool failed = false;
    QString program;
    QString user;
    QString ip;
    QString hostKey;
    int idleTimeoutMs = 0;
    int totalTimeoutMs = 0;
    QSharedPointer<QTemporaryFile> passwordFile;
};

PlinkCmd::PlinkCmd(QObject *parent)
    : QObject(parent)
    , m_strUser(QStringLiteral("root"))
    , m_strPwd(DeskSettings::controllerRootPassword())
    , m_iTotalTimeoutMs(CommSettings::plinkTimeoutSeconds() * 1000)
{
}

PlinkCmd::~PlinkCmd()
{
    kill();
    // Killed programs are reaped here; nothing of theirs reaches this half-destroyed runner.
    const QList<QProcess *> children = findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess *p : children) {
        p->disconnect(this);
        delete p;
    }
}

QString PlinkCmd::findPlink(const QString &appDir)
{
    return findToolProgram(appDir, QStringLiteral("tool/plink"), QStringLiteral("plink"));
}

QString PlinkCmd::findPscp(const QString &appDir)
{
    return findToolProgram(appDir, QStringLiteral("tool/plink"), QStringLiteral("pscp"));
}

const char *PlinkCmd::callName(Kind kind)
{
    switch (kind) {
    case Kind::Cmd: return "execCmd";
    case Kind::Upload: return "execUploadFile";
    case Kind::Download: return "execDownloadFile";
    }
    return "";
}

PlinkCmd::CallPtr PlinkCmd::newCall(Kind kind)
{
    CallPtr call(new Call);
    call->kind = kind;
    m_strLastFailure.clear();
    call->program = kind == Kind::Cmd ? m_strPlink : m_strPscp;
    call->user = m_strUser;
    call->ip = m_strIp;
    // The key accepted at the latest connect, unless the caller named one.
    call->hostKey = m_strHostKey.isEmpty() ? QSsh::HostKeys::accepted() : m_strHostKey;
    call->idleTimeoutMs = m_iIdleTimeoutMs;
    call->totalTimeoutMs = m_iTotalTimeoutMs;
    return call;
}

void PlinkCmd::execCmd(QString cmd)
{
    const CallPtr call = newCall(Kind::Cmd);
    launch(call, {{call->ip, cmd}});
}

void PlinkCmd::execUploadFile(QList<QPair<QStringList, QString>> allFiles)
{
    const CallPtr call = newCall(Kind::Upload);
    QList<QStringList> tails;
    for (const auto &pair : allFiles) {
        if (pair.first.isEmpty())
            continue;
        QStringList tail{QStringLiteral("-r")};
        // Absolute local paths: never taken for an option or for "host:path".
        for (const QString &file : pair.first)
            tail << absolute(file);
        tail << QStringLiteral("%1@%2:%3").arg(call->user, call->ip, pair.second);
        tails << tail;
    }
    launch(call, tails);
}

void PlinkCmd::execDownloadFile(QList<QPair<QString, QString>> allFiles)
{
    const CallPtr call = newCall(Kind::Download);
    QList<QStringList> tails;
    for (const auto &pair : allFiles) {
        if (pair.first.isEmpty() || pair.second.isEmpty())
            continue;
        tails << QStringList{QStringLiteral("-r"), QStringLiteral("%1@%2:%3").arg(call->user, call->ip, pair.first),
                             absolute(pair.second)};
    }
    launch(call, tails);
}

void PlinkCmd::launch(const CallPtr &call, const QList<QStringList> &tails)
{
    if (tails.isEmpty())
        return;
    call->remaining = tails.size();
    QList<QPointer<QProcess>> processes;
    for (const QStringList &tail : tails) {
        auto *p = new QProcess(this);
        p->setProperty("tail", tail);
        m_lstProcess.insert(p);
        connect(p, &QProcess::readyReadStandardOutput, this, [this, call, p] { readOutput(call, p); });
        connect(p, &QProcess::readyReadStandardError, this, [call, p] {
            const QByteArray err = p->readAllStandardError();
            restartIdle(p);
            const QString chunk = QString::fromUtf8(err);
            LOG_DEBUG() << "[PlinkCmd::" << callName(call->kind) << "->stderr]" << chunk.trimmed();
            // Lines come in pieces (pscp writes some a character at a time): the unfinished one
            // waits for the rest.
            const QString text = p->property(kErrPending).toString() + chunk;
            const bool finished = text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));
            QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
            p->setProperty(kErrPending, finished || lines.isEmpty() ? QString() : lines.takeLast());
            // The last line that says something: the reason a failing program gives (tar's closing
            // lines only repeat that an earlier one said why).
            static const QRegularExpression closing(QStringLiteral("Exiting with failure status due to previous errors|"
                                                                   "Error is not recoverable: exiting now|Child returned status"));
            while (!lines.isEmpty() && (lines.last().trimmed().isEmpty() || closing.match(lines.last()).hasMatch()))
                lines.removeLast();
            if (!lines.isEmpty())
                p->setProperty(kLastError, lines.last().trimmed());
        });
        connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this, call, p](int code, QProcess::ExitStatus status) {
                    ended(call, p, code, status, status == QProcess::NormalExit && code == 0 && !p->property(kLimitHit).toBool());
                });
        connect(p, &QProcess::errorOccurred, this, [this, call, p](QProcess::ProcessError error) {
            LOG_DEBUG() << "[PlinkCmd::" << callName(call->kind) << "->errorOccurred]" << enumName(error) << ","
                        << p->errorString();
            // A program that never ran gets no finished signal: it ends here.
            if (error == QProcess::FailedToStart) {
                p->setProperty(kLastError, QStringLiteral("%1 could not be started: %2").arg(call->program, p->errorString()));
                ended(call, p, -1, QProcess::CrashExit, false);
            }
        });
        processes << p;
    }

    QString refused;
    if (!isPlainHost(call->ip))
        refused = QStringLiteral("unusable controller address: ") + call->ip;
    else if (!isPlainUser(call->user))
        refused = QStringLiteral("unusable user name: ") + call->user;
    else if (!isFingerprint(call->hostKey))
        refused = QStringLiteral("no accepted host key of ") + call->ip;
    if (refused.isEmpty()) {
        call->passwordFile.reset(new QTemporaryFile(QDir::tempPath() + QStringLiteral("/praxa-XXXXXX")));
        if (!call->passwordFile->open() ||
            !call->passwordFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            call->passwordFile->write(m_strPwd.toUtf8()) < 0 || !call->passwordFile->flush())
            refused = QStringLiteral("cannot write the password file: ") + call->passwordFile->errorString();
    }
    if (!refused.isEmpty()) {
        // Told like an end, after the caller has returned.
        QTimer::singleShot(0, this, [this, call, processes, refused] {
            for (const auto &p : processes) {
                if (!p || !m_lstProcess.contains(p))
                    continue; // killed meanwhile
                LOG_WARN() << "[PlinkCmd::" << callName(call->kind) << "]not started: " << refused;
                p->setProperty(kLastError, refused);
                ended(call, p, -1, QProcess::CrashExit, false);
            }
        });
        return;
    }
    for (const auto &p : processes)
        start(call, p);
}

void PlinkCmd::start(const CallPtr &call, QProcess *p)
{
    QStringList args;
    if (call->kind == Kind::Cmd)
        args << QStringLiteral("-ssh") << QStringLiteral("-batch") << QStringLiteral("-l") << call->user;
    else // SFTP: remote paths are never read by a shell on the controller
        args << QStringLiteral("-sftp") << QStringLiteral("-batch");
    args << QStringLiteral("-pwfile") << call->passwordFile->fileName() << QStringLiteral("-hostkey") << call->hostKey;
    args << p->property("tail").toStringList();

    p->setProgram(call->program);
    p->setArguments(args);
    LOG_DEBUG() << (call->kind == Kind::Cmd ? "plink:" : "pscp:") << call->program;
    LOG_DEBUG() << "arguments:(" << args.join(QStringLiteral(", ")) << ")";

    const auto limit = [call, p](const char *what, int ms, bool idle) {
        auto *timer = new QTimer(p);
        timer->setObjectName(QString::fromLatin1(what));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer); // never early: a limit is a lower bound
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, p, [call, p, what, ms, idle] {
            // Silent, but its connection still moves bytes (an upload whose last megabytes the
            // controller is still taking in): alive.
            if (idle && trafficMoved(p)) {
                LOG_DEBUG() << "[PlinkCmd::" << callName(call->kind) << "]silent for " << ms
                            << " ms, its connection still moves bytes";
                restartIdle(p);
                return;
            }
            LOG_WARN() << "[PlinkCmd::" << callName(call->kind) << "]" << what << " limit of " << ms
                       << " ms reached, the program is ended";
            p->setProperty(kLimitHit, true);
            p->setProperty(kLastError, QStringLiteral("ended by the %1 limit of %2 s").arg(QLatin1String(what)).arg(ms / 1000.0));
            p->kill();
        });
        return timer;
    };
    limit("idle", call->idleTimeoutMs, true);
    QTimer *total = limit("total", call->totalTimeoutMs, false);
    p->start(QIODevice::ReadWrite);
    // Nothing is ever typed in: a command that reads its input sees its end instead of waiting.
    p->closeWriteChannel();
    if (p->state() != QProcess::NotRunning) {
        restartIdle(p);
        total->start();
    }
}

void PlinkCmd::restartIdle(QProcess *p)
{
    auto *idle = p->findChild<QTimer *>(QStringLiteral("idle"));
    if (!idle)
        return;
    idle->start();
    // A program that talks a lot is asked for its bytes at most four times an idle period: the
    // count then dates from up to a quarter period before the restart, which only lengthens the
    // limit.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    const QVariant sampledAt = p->property(kTrafficAt);
    if (sampledAt.isValid() && now - sampledAt.toLongLong() < idle->interval() / 4)
        return;
    p->setProperty(kTrafficAt, now);
    p->setProperty(kTraffic, ProcessTraffic::tcpBytes(p->processId()));
}

bool PlinkCmd::trafficMoved(QProcess *p)
{
    const qint64 now = ProcessTraffic::tcpBytes(p->processId());
    return now >= 0 && now != p->property(kTraffic).toLongLong();
}

void PlinkCmd::readOutput(const CallPtr &call, QProcess *p)
{
    restartIdle(p);
    QByteArray bytes = p->readAllStandardOutput();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString text = QString::fromUtf8(bytes);
    LOG_DEBUG() << "[PlinkCmd::" << callName(call->kind) << "->read]" << text;
    if (call->kind == Kind::Download)
        emit signalDownloadFileProgress(text);
    else
        emit signalRead(text);
}

void PlinkCmd::ended(const CallPtr &call, QProcess *p, int exitCode, QProcess::ExitStatus exitStatus, bool ok)
{
    LOG_DEBUG() << "[PlinkCmd::" << callName(call->kind) << "-finished]exitCode=" << exitCode
                << ",exitStatus=" << enumName(exitStatus);
    if (!ok) {
        const QStringList tail = p->property("tail").toStringList();
        QString cause = p->property(kLastError).toString();
        if (cause.isEmpty())
            cause = p->property(kErrPending).toString().trimmed();
        if (cause.isEmpty())
            cause = QStringLiteral("exit code %1").arg(exitCode);
        bool named = false;
        for (int i = 1; i < tail.size() && call->kind == Kind::Upload; ++i)
            named = named || cause.contains(tail.at(i));
        m_strLastFailure = named ? cause : taskOf(tail, call->kind == Kind::Cmd, call->kind == Kind::Upload) + QStringLiteral(": ") + cause;
        LOG_WARN() << "[PlinkCmd::" << callName(call->kind) << "]failed: exit code " << exitCode << " ("
                   << enumName(exitStatus) << (p->property(kLimitHit).toBool() ? ", ended by a limit" : "") << "): "
                   << m_strLastFailure;
    }
    for (QTimer *timer : p->findChildren<QTimer *>())
        timer->stop();
    m_lstProcess.remove(p);
    p->deleteLater();
    call->failed = call->failed || !ok;
    if (--call->remaining > 0)
        return;
    // The password goes with the last program of the call, before anyone is told of its end.
    call->passwordFile.reset();
    switch (call->kind) {
    case Kind::Cmd:
        emit signalFinishedCmd(!call->failed);
        break;
    case Kind::Upload:
        emit signalFinishedUploadFile(!call->failed);
        break;
    case Kind::Download:
        emit signalFinishedDownloadFile(!call->failed);
        break;
    }
}

void PlinkCmd::kill()
{
    for (QProcess *p : qAsConst(m_lstProcess)) {
        // The end of a killed program is not told: it would pass for the end of a later call.
        p->disconnect(this);
        p->kill();
        p->deleteLater();
    }
    m_lstProcess.clear();
}
